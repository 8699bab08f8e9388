#include "app/link.h"

#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "ui/dialogs.h"
#include "ui/program.h"

namespace Link {

namespace {
// The loss going on, as far as it has been found and told: the restart
// message still follows a promise to reconnect once the session itself dies.
enum class Lost { Nothing, Database, Session };
Lost lost = Lost::Nothing;

// What is lost now. A session found gone stays gone: it is never rebuilt.
void findLoss() {
  if (lost != Lost::Session) lost = sshAlive() ? Lost::Database : Lost::Session;
}

QString lossText(Reopen when) {
  if (lost == Lost::Session)
    return QStringLiteral(
        "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a "
        "abrirlo.");
  return QStringLiteral("Se ha perdido la conexión con la base de datos del evento. ") +
         (when == Reopen::AtNextPoll
              ? QStringLiteral("Se volverá a conectar en el próximo refresco.")
              : QStringLiteral("Se volverá a conectar cuando lo vuelvas a intentar."));
}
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
  // A program that has begun to end opens nothing new.
  if (Program::ending() || !Module1::DB || !Module1::DB->TryConnect()) return false;
  lost = Lost::Nothing;
  return true;
}

QString lostMessage(Reopen when) {
  findLoss();
  return lossText(when);
}

QString message(const DatabaseException& e, Reopen when) {
  return isConnectionError(e) ? lostMessage(when) : e.Message;
}

QString pollMessage(const DatabaseException& e) {
  if (!isConnectionError(e)) return e.Message;
  const Lost before = lost;
  findLoss();
  return lost == before ? QString() : lossText(Reopen::AtNextPoll);
}

void tell(const DatabaseException& e, Reopen when) {
  if (const QString text = message(e, when); !text.isEmpty()) Dialogs::MsgBox(text);
}

bool sessionLost() { return lost == Lost::Session; }

void reconnectIfLost() {
  if (lost != Lost::Nothing) reconnect();
}

void forget() { lost = Lost::Nothing; }

}  // namespace Link
