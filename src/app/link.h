#pragma once
// A lost server link, told in Spanish: once to the polls, at every action of
// the user that needs the server. The database connection is reopened through
// the program's own forward while the SSH session is up; when the session
// itself is gone the program has to be restarted.

#include <QString>
#include <functional>

#include "db/database.h"

namespace Link {

// The forward: the database connection goes to this local port, and the
// session carries it to the database's port on the server itself.
inline constexpr int kLocalPort = 3307;
inline constexpr int kServerPort = 3306;

// True when the failure is the connection's, not the statement's.
bool isConnectionError(const DatabaseException& e);

// True while the program's SSH session answers (and so its forward holds
// kLocalPort). Asks the server; waits at most the SSH time-out.
bool sshAlive();

// After a connection error: reopens the database connection when the SSH
// session is up. True when the database answers again.
bool reconnect();

// Runs `work`; when it fails because the connection was lost and reconnect()
// reopens it, calls `reopened` and runs `work` once more. Any failure that
// remains (a failed statement, a connection not reopened, the second run's)
// is thrown to the caller.
template <typename Work>
auto retryOnce(Work work, const std::function<void()>& reopened = {}) -> decltype(work()) {
  try {
    return work();
  } catch (const DatabaseException& e) {
    if (!isConnectionError(e) || !reconnect()) throw;
  }
  if (reopened) reopened();
  return work();
}

// When a lost database connection is opened again, as the user is promised:
// at the grid's next poll, or, in a window where no poll runs, at the user's
// next action there.
enum class Reopen { AtNextPoll, AtNextAction };

// What to tell the user of a failure met by one of the user's own actions:
// the database's own text for a failed statement; for a lost connection, in
// Spanish, what was lost and what to do, every time (an action that needs the
// server is always answered).
QString message(const DatabaseException& e, Reopen when = Reopen::AtNextPoll);

// The same for a failure met by a poll, which nobody asked for: a loss is told
// once (empty text afterwards, until reconnect() succeeds), except that a
// session that dies after the database's loss was told is told too.
QString pollMessage(const DatabaseException& e);

// What message() tells of a lost connection, for an action whose reconnect()
// has just failed.
QString lostMessage(Reopen when = Reopen::AtNextAction);

// A failure of a user's action in a message box, as message() words it; by
// default for a window whose next action reconnects.
void tell(const DatabaseException& e, Reopen when = Reopen::AtNextAction);

// True once the SSH session is known to be gone: only a restart of the
// program reaches the server again.
bool sessionLost();

// Before a window's statements: reopens a connection whose loss was told and
// not yet repaired, so a window's next action works again once the database
// is back, without waiting for a grid's poll.
void reconnectIfLost();

// Nothing told yet: for a new link (the program makes one per run; its tests
// make several).
void forget();

}  // namespace Link
