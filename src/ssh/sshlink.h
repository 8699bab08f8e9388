#pragma once
// Inside the SSH layer only: one connection to the server (socket plus libssh
// session). Until the first forward or remote command its calls block the
// caller's thread; from then on the worker thread owns the session and every
// libssh call goes through it.

#include <libssh/libssh.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "ssh/ssherror.h"

class SshWorker;

class SshLink {
 public:
  // The answers to one keyboard-interactive round: (name, instruction,
  // prompts, responses with one empty entry per prompt).
  using Questions =
      std::function<void(const QString&, const QString&, const QStringList&, QStringList&)>;

  // Connects within the time-out and prepares a session on the socket; null
  // with a code when that fails.
  static std::shared_ptr<SshLink> open(const QString& host, int port, int timeoutMs,
                                       sshlayer::Error* error);
  ~SshLink();
  SshLink(const SshLink&) = delete;
  SshLink& operator=(const SshLink&) = delete;

  int socket() const { return sock_; }
  int timeoutMs() const { return timeoutMs_; }

  // The blocking phase.
  sshlayer::Error handshake(QByteArray* sha1, QByteArray* sha256);
  sshlayer::Error authList(const QByteArray& user, QString* methods);
  sshlayer::Error authPassword(const QByteArray& user, const QByteArray& password);
  sshlayer::Error authKeyboard(const QByteArray& user, const Questions& answer);
  bool authenticated() const { return authenticated_; }

  // The worker, started once by the first forward or command. Only the GUI
  // thread starts it (SSH2Tunnel::Run, SSH2Session::Execute), so no lock.
  sshlayer::Error startWorker();
  SshWorker* worker() const { return worker_.get(); }
  // Stops the worker, says goodbye to the server when possible, frees everything.
  void shutdown();

 private:
  SshLink() = default;
  sshlayer::Error blockingReady() const;
  sshlayer::Error authOutcome(int rc);

  int sock_ = -1;
  ssh_session session_ = nullptr;
  int timeoutMs_ = 30000;
  bool connectTried_ = false;  // libssh took the socket
  bool handshaken_ = false;
  bool authenticated_ = false;
  std::unique_ptr<SshWorker> worker_;
};
