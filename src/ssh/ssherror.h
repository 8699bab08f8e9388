#pragma once
// What went wrong in the SSH layer, as a code (LastError) and as a Spanish
// text for whoever shows it to the user.

#include <QString>

namespace sshlayer {

enum Error : int {
  Ok = 0,
  BadAddress,       // the address or port cannot be used
  Refused,          // nothing answers on the server's port
  TimedOut,         // the server stayed silent for the whole time-out
  NoSession,        // no connection was made
  Handshake,        // the key exchange failed
  NotLoggedIn,      // the operation needs a logged-in session
  LoginRefused,     // the server refused the login
  LoginFailed,      // the login broke off (protocol or link error)
  Forwarding,       // the session belongs to the forward; no more logins
  LinkLost,         // the link died after the login
  ChannelRefused,   // the server opened no channel for a command
  CommandRefused,   // the server refused to run the command
  Closed,           // the session is being closed
  AlreadyRunning,   // the forward runs already
  BadLocalAddress,  // the forward's local address or port is unusable
  LocalPortTaken,   // another socket listens on the forward's local port
  LocalListen,      // the forward's local port cannot be opened otherwise
  Internal,         // the machine ran out of something
};

// The user's text for a code (never the library's English).
QString describe(Error code);

}  // namespace sshlayer
