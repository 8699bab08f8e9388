/*
 * Supplies the SSH tests with server settings read through testserver::value, logged-in
 * SSH2Session objects, sshd log lines filtered by client port, and raw loopback socket helpers.
 * LocalServer runs an accept thread that polls every 50 ms and starts one serving thread per
 * accepted connection, recording both under a mutex. Its destructor first stops and joins the
 * acceptor, then shuts down every accepted descriptor so blocked workers return, then joins them.
 * UnansweredPort fills a backlog-zero listener with pending connects so that later connects get no
 * answer.
 */
#include "sshtestsupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <utility>

#include "support/testserver.h"

namespace sshtest {

QString address() { return testserver::value("VELMORA_ADDRESS"); }
// toInt yields 0 when the key is missing or not numeric.
int sshPort() { return testserver::value("VELMORA_SSH_PORT").toInt(); }
int keyboardPort() { return testserver::value("VELMORA_SSH_KBD_PORT").toInt(); }
QString account() { return testserver::value("VELMORA_ACCOUNT"); }
QString password() { return testserver::value("VELMORA_PASSWORD"); }

int Server::port() const { return testserver::value(portKey).toInt(); }
QString Server::log() const { return testserver::value(logKey); }

const Server& defaultServer() {
  // A function-local static, built once on first call; the returned reference stays valid for the
  // rest of the run.
  static const Server s{"Default", "VELMORA_SSH_PORT", "VELMORA_SSHD_LOG"};
  return s;
}

const Server& hardenedServer() {
  static const Server s{"Hardened", "VELMORA_SSH_HARDENED_PORT", "VELMORA_SSHD_HARDENED_LOG"};
  return s;
}

const Server& keyboardServer() {
  static const Server s{"KeyboardOnly", "VELMORA_SSH_KBD_PORT", "VELMORA_SSHD_KBD_LOG"};
  return s;
}

QStringList logLinesOfPort(const Server& server, int clientPort, qint64 from) {
  QFile file(server.log());
  // An unreadable log gives an empty list, so the caller sees no lines rather than a failure here.
  if (!file.open(QIODevice::ReadOnly)) return {};
  // from is a byte offset, letting a caller skip what the log held before a recorded size.
  file.seek(from);
  // The word boundaries keep clientPort 22 from matching "port 2222", while "port 22 ssh2" still
  // matches.
  const QRegularExpression port(QStringLiteral("\\bport %1\\b").arg(clientPort));
  QStringList lines;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    if (port.match(line).hasMatch()) lines << line;
  return lines;
}

QList<int> serverProcessesOf(const Server& server, int clientPort) {
  const std::vector<int> pids = linktest::processesServing(server.port(), clientPort);
  return QList<int>(pids.begin(), pids.end());
}

std::unique_ptr<SSH2Session> loggedInSession(int port, int timeOutSeconds) {
  // EXPECT rather than ASSERT: a failed step is recorded, but the session is still returned to the
  // caller.
  auto session = std::make_unique<SSH2Session>(address(), port, timeOutSeconds);
  EXPECT_NE(session->Handle(), 0);
  session->SessionHandshake();
  EXPECT_EQ(session->LastError(), 0);
  session->UserAuthPassword(account(), password());
  EXPECT_EQ(session->LastError(), 0);
  return session;
}

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listening socket on a port the kernel picks; returns the port.
int listenAnywhere(int* fd) {
  *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
  sockaddr_in a = loopback(0);
  int on = 1;
  setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // On failure the result is 0 and *fd is left open.
  if (::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(*fd, 64) < 0) return 0;
  socklen_t len = sizeof a;
  getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// EINTR is retried so a signal is not taken for a timeout; POLLHUP and POLLERR also count in n, so
// a hung-up socket reports true.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

// The port is only known to be free at the moment of the close.
int freePort() {
  int fd;
  const int port = listenAnywhere(&fd);
  ::close(fd);
  return port;
}

int connectLocal(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const QByteArray& data) {
  qsizetype sent = 0;
  while (sent < data.size()) {
    const ssize_t n =
        ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

QByteArray readToEnd(int fd, int timeoutMs) {
  QByteArray all;
  char buffer[65536];
  // The timeout applies to each wait, not to the whole read: a peer sending a byte every few
  // seconds keeps the loop going.
  while (waitFor(fd, POLLIN, timeoutMs)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, n);
  }
  return all;
}

bool seesEnd(int fd, int timeoutMs) {
  char buffer[4096];
  for (;;) {
    if (!waitFor(fd, POLLIN, timeoutMs)) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // n <= 0 covers both EOF (0) and errors such as a reset.
    if (n <= 0) return true;
  }
}

QByteArray pattern(qsizetype size, quint32 seed) {
  QByteArray out(size, Qt::Uninitialized);
  // For seed 0 the state starts at 1; xorshift never leaves a nonzero state, so the output does
  // not collapse to zeros.
  quint32 x = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

// --- UnansweredPort -----------------------------------------------------------

UnansweredPort::UnansweredPort() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  // Backlog 0 lets only a minimal number of connections queue before further SYNs go unanswered.
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 0) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "no listener for an unanswered port";
    return;
  }
  m_port = ntohs(a.sin_port);
  // Non-blocking, so the constructor does not wait for handshakes; the connect results are not
  // checked.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    m_fillers.push_back(fd);
  }
}

UnansweredPort::~UnansweredPort() {
  for (int fd : m_fillers) ::close(fd);
  ::close(m_listen);
}

// --- LocalServer -------------------------------------------------------------

LocalServer::LocalServer(Mode mode) : m_mode(mode) {
  m_port = listenAnywhere(&m_listen);
  // Started only after m_listen and m_port are set, which acceptLoop reads.
  m_acceptor = std::thread(&LocalServer::acceptLoop, this);
}

LocalServer::~LocalServer() {
  // acceptLoop sees the flag within one 50 ms poll, so the join waits at most about that long plus
  // one accept.
  m_stop = true;
  m_acceptor.join();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // shutdown rather than close makes a worker's blocked recv return 0 and its sends fail, so
    // each serve ends.
    for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : m_threads) t.join();
  ::close(m_listen);
}

void LocalServer::acceptLoop() {
  while (!m_stop) {
    // The short poll is what lets the loop notice m_stop.
    if (!waitFor(m_listen, POLLIN, 50)) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fds.push_back(fd);
    m_threads.emplace_back(&LocalServer::serve, this, fd);
  }
}

void LocalServer::serve(int fd) {
  if (m_mode == Mode::Greet) {
    sendAll(fd, QByteArrayLiteral("hello from the far side\n"));
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // Echo repeats until EOF, an error, or a failed send; fromRawData wraps the buffer without
      // copying it.
      if (n <= 0 || !sendAll(fd, QByteArray::fromRawData(buffer, n))) break;
    }
  }
  ::shutdown(fd, SHUT_WR);
  // The descriptor stays open (and listed) until the destructor, so a reused
  // number never receives a shutdown meant for this one.
  ++m_ended;
}

}  // namespace sshtest
