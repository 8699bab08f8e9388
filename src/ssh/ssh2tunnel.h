#pragma once

#include <QString>
#include <memory>

class SSH2Session;
class SshLink;

// A local port forward over a session: every connection accepted on
// LocalAddress:LocalPort is carried to RemoteAddress:RemotePort as the server
// sees it. Forwarding goes on in the session's worker thread until the
// tunnel or its session is destroyed.
class SSH2Tunnel {
 public:
  explicit SSH2Tunnel(SSH2Session& session);
  ~SSH2Tunnel();

  SSH2Tunnel(const SSH2Tunnel&) = delete;
  SSH2Tunnel& operator=(const SSH2Tunnel&) = delete;

  QString LocalAddress = QStringLiteral("127.0.0.1");
  int LocalPort = 0;
  QString RemoteAddress = QStringLiteral("127.0.0.1");
  int RemotePort = 0;

  // Binds the local address and starts forwarding. False (with the reason,
  // a text for the user) when the port cannot be bound, for instance because
  // another program listens on it, or the session cannot carry a forward.
  bool Run(QString* error = nullptr);

 private:
  SSH2Session& session_;
  std::shared_ptr<SshLink> link_;
  int listenerId_ = 0;
};
