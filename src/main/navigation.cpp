// The one unit that knows every window: how one window opens another.
#include "app/navigation.h"

#include "admin/admin.h"
#include "admin/fechaborra.h"
#include "admin/log.h"
#include "grid/cuadrante.h"
#include "login/entrada.h"
#include "login/progreso.h"
#include "spot/cluster.h"
#include "spot/vlchat.h"

namespace Navigation {

void showLogin() { Windows::show<Entrada>(); }
void showSplash() { Windows::showModal<progreso>(); }
void closeSplash() { Windows::closeAll<progreso>(); }
void showGrid() { Windows::show<Cuadrante>(); }
void showAdminMenu() { Windows::show<Admin>(); }
void showChat() { Windows::show<vlchat>(); }
void showStats() {}  // no statistics window yet
void showSpotWindow() { Windows::showModal<cluster>(); }

void pauseGridPoll() {
  if (Cuadrante* grid = Windows::find<Cuadrante>()) grid->pausePoll();
}

void resumeGridPoll() {
  if (Cuadrante* grid = Windows::find<Cuadrante>()) grid->resumePoll();
}

// Windows still to come do nothing yet.
void showUsers() {}

void showUserList() {}

void showTitleEditor() {}

void showMessageEditor() {}

void showClusterSettings() {}

void showLog() { Windows::show<Log>(); }
void closeLog() { Windows::closeAll<Log>(); }

void showPurge() { Windows::showModal<fechaborra>(); }

void showEditor() {}

void closeAdministration() { Windows::closeAll<Admin>(); }

}  // namespace Navigation
