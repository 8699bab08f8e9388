#include "app/link.h"

#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "ui/dialogs.h"

namespace Link {

namespace {
bool told = false;
}  // namespace

bool isConnectionError(const DatabaseException& e) {
  // The client library's codes for a server it cannot reach or lost.
  static constexpr int kCodes[] = {2002, 2003, 2006, 2013, 2055};
  for (int code : kCodes)
    if (e.ErrorNumber == code) return true;
  return Module1::DB && !Module1::DB->IsConnected();
}

bool sshAlive() {
  // The forward's port belongs to the program only while its session lives. The
  // session learns of a dead link itself (failed traffic, keepalive, an
  // unanswered request), so nothing is sent to find out.
  return Module1::session && Module1::session->IsAlive();
}

bool reconnect() {
  if (!Module1::DB || !Module1::DB->TryConnect()) return false;
  told = false;
  return true;
}

QString message(const DatabaseException& e) {
  if (!isConnectionError(e)) return e.Message;
  if (told) return {};
  told = true;
  if (sshAlive())
    return QStringLiteral(
        "Se ha perdido la conexión con la base de datos del evento. Se volverá a conectar "
        "en el próximo refresco.");
  return QStringLiteral(
      "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a "
      "abrirlo.");
}

void tell(const DatabaseException& e) {
  if (const QString text = message(e); !text.isEmpty()) Dialogs::MsgBox(text);
}

void reconnectIfLost() {
  if (told) reconnect();
}

}  // namespace Link
