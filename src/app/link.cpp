#include "app/link.h"

#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "ui/dialogs.h"

namespace Link {

namespace {
// What the user was last told of the loss going on: the restart message
// still follows a promise to reconnect once the session itself dies.
enum class Told { Nothing, Database, Session };
Told told = Told::Nothing;
}  // namespace

bool isConnectionError(const DatabaseException& e) {
  return e.IsConnectionLoss() || (Module1::DB && !Module1::DB->IsConnected());
}

bool sshAlive() {
  // The forward's port belongs to the program only while its session lives.
  // The session asks the server, so a stalled link is not taken for a live one.
  return Module1::session && Module1::session->IsAlive();
}

bool reconnect() {
  if (!Module1::DB || !Module1::DB->TryConnect()) return false;
  told = Told::Nothing;
  return true;
}

QString message(const DatabaseException& e, Reopen when) {
  if (!isConnectionError(e)) return e.Message;
  if (told == Told::Session) return {};
  if (sshAlive()) {
    if (told == Told::Database) return {};
    told = Told::Database;
    return QStringLiteral("Se ha perdido la conexión con la base de datos del evento. ") +
           (when == Reopen::AtNextPoll
                ? QStringLiteral("Se volverá a conectar en el próximo refresco.")
                : QStringLiteral("Se volverá a conectar cuando lo vuelvas a intentar."));
  }
  told = Told::Session;
  return QStringLiteral(
      "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a "
      "abrirlo.");
}

void tell(const DatabaseException& e, Reopen when) {
  if (const QString text = message(e, when); !text.isEmpty()) Dialogs::MsgBox(text);
}

void reconnectIfLost() {
  if (told != Told::Nothing) reconnect();
}

void forget() { told = Told::Nothing; }

}  // namespace Link
