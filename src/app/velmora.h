#pragma once
// Start-up: the server link (SSH session, host-key check, login, port forward),
// the database connection, the settings row and the version check.

#include <QString>
#include <memory>

#include "app/settings.h"

class Database;
class MySSH2Session;
class SSH2Tunnel;

namespace Velmora {

// Owns the server link: the SSH session, its port forward and the database
// connection carried by the forward; the session and the connection are shown
// to the windows through Module1 while they live. They go in the reverse order
// of their making: the database says goodbye through the forward, the
// forward's channels through the session.
class ServerLink {
 public:
  ServerLink();
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Each takes the object (the session and the connection also into Module1).
  MySSH2Session& hold(std::unique_ptr<MySSH2Session> session);
  SSH2Tunnel& hold(std::unique_ptr<SSH2Tunnel> tunnel);
  Database& hold(std::unique_ptr<Database> db);

  // Frees whatever was made, in that order, and clears Module1's pointers to it.
  void close();

 private:
  std::unique_ptr<MySSH2Session> session_;
  std::unique_ptr<SSH2Tunnel> tunnel_;
  std::unique_ptr<Database> db_;
};

// Runs the start-up against `settings`, keeping what it makes in `link`. On a
// failed step it shows the reason in a message box and returns false; the
// program then cannot work and ends.
bool Event_Open(const LocalSettings& settings, ServerLink& link);

// From here on a SIGTERM (the desktop logging out) ends the program as "Salir"
// does: status 0, once control is back in the event loop, the link closed in order.
void endOnTerminate();

// The version message for a published version, or empty text when none is due.
QString versionMessage(const QString& published, const QString& own);
// "156" -> "1.5.6": the first three characters, dotted.
QString dotted(const QString& version);

}  // namespace Velmora
