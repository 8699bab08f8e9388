#include "ssh2tunnel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ssh2session.h"
#include "sshlink.h"

namespace {

// A listening socket on address:port, or -1 with the reason.
int listenOn(const QString& address, int port, QString* error) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  const QByteArray text = address.trimmed().toLatin1();
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (port < 0 || port > 65535) {
    *error = QStringLiteral("invalid local port %1").arg(port);
    return -1;
  }
  if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    *error = QStringLiteral("invalid local address %1").arg(address);
    return -1;
  }
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = QString::fromLocal8Bit(strerror(errno));
    return -1;
  }
  // Lets a restarted program take its port back at once; a port that another
  // socket listens on still refuses the bind.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address)
                 .arg(port)
                 .arg(QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SSH2Tunnel::SSH2Tunnel(SSH2Session& session) : m_session(session) {}

SSH2Tunnel::~SSH2Tunnel() {
  if (m_link && m_listenerId) m_link->removeListener(m_listenerId);
}

bool SSH2Tunnel::Run(QString* error) {
  QString reason;
  bool ok = false;
  if (m_listenerId) {
    reason = QStringLiteral("the forward is already running");
  } else if (!m_session.m_link || !m_session.m_link->authenticated()) {
    reason = QStringLiteral("no logged-in SSH session");
  } else {
    const int fd = listenOn(LocalAddress, LocalPort, &reason);
    if (fd >= 0) {
      if (m_session.m_link->startWorker(&reason)) {
        m_link = m_session.m_link;
        m_listenerId = m_link->addListener(fd, RemoteAddress.trimmed().toUtf8(), RemotePort);
        ok = true;
      } else {
        ::close(fd);
      }
    }
  }
  if (!ok && error) *error = reason;
  return ok;
}
