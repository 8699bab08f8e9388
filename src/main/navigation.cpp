// The one unit that knows every window: how one window opens another, and
// which grid window is the open one.
#include "app/navigation.h"

#include "admin/admin.h"
#include "admin/cambianombre.h"
#include "admin/clusterconfig.h"
#include "admin/fechaborra.h"
#include "admin/listadousuarios.h"
#include "admin/log.h"
#include "admin/usuarios.h"
#include "app/module1.h"
#include "app/opengrid.h"
#include "editor/editabandas.h"
#include "grid/cuadrante.h"
#include "login/entrada.h"
#include "login/progreso.h"
#include "spot/cluster.h"
#include "spot/vlchat.h"
#include "stats/stats.h"
#include "ui/program.h"

namespace Navigation {

void showLogin() { Windows::show<Entrada>(); }
void showSplash() { Windows::showModal<progreso>(); }
void closeSplash() { Windows::closeAll<progreso>(); }
void showGrid() {
  // Comes after the splash: a splash that the program's end cut short opens nothing.
  if (!Program::ending()) Windows::show<Cuadrante>();
}
void showAdminMenu() { Windows::show<Admin>(); }
void showChat() { vlchat::show(); }
void showStats() { Windows::show<Stats>(); }
void showSpotWindow() { Windows::showModal<cluster>(); }

void showUsers() { Windows::show<Usuarios>(); }
void showUserList() { Windows::show<listadousuarios>(); }
void showTitleEditor() { Windows::show<Cambianombre>(); }
void showMessageEditor() { Windows::show<QTCAdmin>(); }
void showClusterSettings() { Windows::show<Clusterconfig>(); }
void showLog() {
  if (Log* open = Windows::find<Log>()) open->loadAgainIfFailed();
  Windows::show<Log>();
}
void closeLog() { Windows::closeAll<Log>(); }
void showPurge() { Windows::showModal<fechaborra>(); }
void showEditor() { Windows::show<Editabandas>(); }

void closeSession() {
  Windows::closeAll<Admin, Usuarios, listadousuarios, Cambianombre, QTCAdmin, Clusterconfig,
                    Editabandas, Log, Cuadrante, Stats>();
  if (vlchat* chat = vlchat::find()) chat->Close();
  Module1::clearUser();
}

}  // namespace Navigation

OpenGrid* OpenGrid::find() { return Windows::find<Cuadrante>(); }
