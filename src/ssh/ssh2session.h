#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "ssh/ssherror.h"

class SshLink;

// One SSH connection to the event server. Connecting, the handshake and the
// logins block the calling thread, each bounded by the time-out. From the
// first forward (SSH2Tunnel::Run) or remote command on, one worker thread owns
// the connection and the blocking calls above are refused.
class SSH2Session {
 public:
  // The kinds of HostKeyHash.
  enum HashType : int { HashSha1 = 2, HashSha256 = 3 };

  // Connects over TCP; Handle() stays 0 when that fails or times out. A
  // constructor cannot reach a subclass's log(): a failed connect is logged
  // by the next blocking call instead.
  SSH2Session(const QString& ip, int port, int timeOutSeconds);
  virtual ~SSH2Session();

  SSH2Session(const SSH2Session&) = delete;
  SSH2Session& operator=(const SSH2Session&) = delete;

  int Handle() const;  // 0 when no session was made
  void SessionHandshake();
  sshlayer::Error LastError() const;  // Ok (0) when the last operation succeeded

  // The raw hash of the server's host key of a HashType (SHA-1 or SHA-256);
  // empty before a successful handshake or for another number.
  QByteArray HostKeyHash(int hashType) const;

  // The methods the server offers this account, comma-separated.
  QString UserAuthList(const QString& username);
  void UserAuthPassword(const QString& username, const QString& password);
  // Each round of questions goes to KeyboardCallback.
  void UserAuthKeyboardInteractive(const QString& username);

  // Runs one command on the server: returns once the server has accepted
  // (true) or refused it, without waiting for the command to end. Its output
  // is read and dropped in the background. Bounded by the time-out. The
  // reason of a failure is a text for the user.
  bool Execute(const QString& command, QString* error = nullptr);
  // After a failed Execute: the request may have reached the server before the
  // link went silent or died, so the command may have run.
  bool LastCommandMayHaveRun() const;
  // Logged in and answering: once the session forwards or runs commands, the
  // server is asked (a keepalive it must answer, unless one is on its way
  // already) and the call waits for its answer, at most until the link has
  // been silent for the time-out. A server silent that long is taken for
  // gone, for good: the forward resets its connections and closes its local
  // port, and the socket is shut so that the server ends the session.
  bool IsAlive() const;

 protected:
  // One call per keyboard-interactive round; responses holds one (empty)
  // entry per prompt, and whatever is set at i answers prompts[i].
  virtual void KeyboardCallback(const QString& name, const QString& instruction,
                                const QStringList& prompts, QStringList& responses);
  // Why a blocking call failed, as a text for the user (never a secret); by
  // default nothing is kept.
  virtual void log(const QString& text);

 private:
  friend class SSH2Tunnel;
  void note(sshlayer::Error code, const char* step);

  std::shared_ptr<SshLink> link_;
  sshlayer::Error lastError_ = sshlayer::Ok;
  sshlayer::Error connectError_ = sshlayer::Ok;  // not logged yet
  int timeOutMs_ = 30000;
  QByteArray sha1_, sha256_;
};
