/*
 * Opens the TCP sockets of the SSH layer. connectTcp resolves the host and tries each address with
 * a non-blocking connect, all under one shared deadline, then tunes the socket it gets. listenTcp
 * binds a numeric local address for a forward, and peerOf reads a connected socket's remote end.
 * Failures come back as -1 with an Error code through the out parameter.
 */
#include "ssh/sshsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "ssh/ssherror.h"

namespace sshlayer {

namespace {

using Clock = std::chrono::steady_clock;

// A peer that vanishes without closing is noticed within about the time-out:
// idle links are probed, and data the peer never acknowledges ends the socket.
void setDeadPeerDetection(int fd, int timeoutMs) {
  int on = 1;
  // For 30000 ms: idle 30 s, a probe every 10 s, 3 probes; for 999 ms both idle and interval clamp
  // to 1 s.
  const int idle = std::max(1, timeoutMs / 1000);
  const int interval = std::max(1, idle / 3);
  const int count = 3;
  // TCP_USER_TIMEOUT is in milliseconds: data left unacknowledged that long ends the connection.
  const unsigned userTimeout = static_cast<unsigned>(timeoutMs);
  // Return values are not checked; a refused option leaves the system default.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// Descriptor 0 would read as "no session" through Handle().
int notZero(int fd) {
  if (fd != 0) return fd;
  // F_DUPFD_CLOEXEC takes the lowest free descriptor from 1 up; on failure moved is -1 and the
  // caller treats it like a failed socket().
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  ::close(fd);
  return moved;
}

int connectOne(const addrinfo* ai, Clock::time_point deadline, Error* error) {
  // Non-blocking, so connect can return EINPROGRESS and the wait can be bounded by poll.
  const int fd = notZero(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd < 0) {
    *error = Internal;
    return -1;
  }
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  // A connect that succeeds at once skips the wait.
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Time left is clamped at 0, so past the deadline poll only checks once without waiting.
      rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      ::close(fd);
      *error = TimedOut;
      return -1;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    // A poll error or a nonzero SO_ERROR both count as refused.
    rc = (rc > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) ? 0
                                                                                               : -1;
  }
  if (rc != 0) {
    ::close(fd);
    *error = Refused;
    return -1;
  }
  return fd;
}

}  // namespace

int connectTcp(const QString& host, int port, int timeoutMs, Error* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const QByteArray name = host.trimmed().toUtf8();
  const QByteArray service = QByteArray::number(port);
  if (name.isEmpty() || port <= 0 || port > 65535 ||
      getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0) {
    *error = BadAddress;
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = -1;
  *error = Refused;
  // The first TimedOut ends the loop, because later addresses would share the spent deadline.
  for (addrinfo* ai = found; ai && fd < 0 && *error != TimedOut; ai = ai->ai_next)
    fd = connectOne(ai, deadline, error);
  freeaddrinfo(found);
  if (fd < 0) return -1;
  setNoDelay(fd);
  setDeadPeerDetection(fd, timeoutMs);
  *error = Ok;
  return fd;
}

int listenTcp(const QString& address, int port, Error* error) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  // inet_pton takes numeric addresses only, so a name such as localhost yields BadLocalAddress.
  const QByteArray text = address.trimmed().toLatin1();
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  // Port 0 passes, and the kernel then picks a free port.
  if (port < 0 || port > 65535) {
    *error = BadLocalAddress;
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
    *error = BadLocalAddress;
    return -1;
  }
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Internal;
    return -1;
  }
  // Lets a restarted program take its port back at once; a port that another
  // socket listens on still refuses the bind.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // errno comes from whichever of bind or listen failed.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    *error = errno == EADDRINUSE ? LocalPortTaken : LocalListen;
    ::close(fd);
    return -1;
  }
  return fd;
}

void setNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void peerOf(int fd, QByteArray* host, int* port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char text[INET6_ADDRSTRLEN] = "127.0.0.1";
  *port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    if (addr.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      *port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      *port = ntohs(a->sin6_port);
    }
  }
  *host = QByteArray(text);
}

}  // namespace sshlayer
