#include "sshlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ssh2session.h"

using Clock = std::chrono::steady_clock;

namespace {

// Sizes chosen with the forward's benchmark. The receive window is twice
// libssh2's default: larger ones only make libssh2 decrypt longer batches
// before the client sees the first byte. The local buffers are large enough
// that the client, not the forward, sets the pace.
constexpr unsigned kWindow = 4u << 20;
constexpr unsigned kPacket = 32768;  // libssh2 cannot take larger packets
constexpr size_t kReadChunk = 256 * 1024;
constexpr size_t kToLocalCap = 2u << 20;
constexpr size_t kToRemoteCap = 512 * 1024;
constexpr int kMaxBadUse = 1000;

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

void setNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A peer that vanishes without closing is noticed within about the time-out.
void setDeadPeerDetection(int fd, int timeoutMs) {
  int on = 1;
  const int idle = std::max(1, timeoutMs / 1000);
  const int interval = std::max(1, idle / 3);
  const int count = 3;
  const unsigned userTimeout = static_cast<unsigned>(timeoutMs);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// Non-blocking connect bounded by the time-out; -1 with a libssh2 code on failure.
int connectSocket(const QString& host, int port, int timeoutMs, int* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const QByteArray name = host.trimmed().toUtf8();
  const QByteArray service = QByteArray::number(port);
  if (name.isEmpty() || port <= 0 || port > 65535 ||
      getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0) {
    *error = LIBSSH2_ERROR_SOCKET_NONE;
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int result = -1;
  *error = LIBSSH2_ERROR_SOCKET_NONE;
  for (addrinfo* ai = found; ai && result < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (fd == 0) {  // 0 means "no session" to our callers
      int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
      ::close(fd);
      if (moved < 0) continue;
      fd = moved;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd, POLLOUT, 0};
      do {
        rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
      } while (rc < 0 && errno == EINTR);
      if (rc == 0) {
        ::close(fd);
        *error = LIBSSH2_ERROR_TIMEOUT;
        break;
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      rc = (rc > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) ? 0 : -1;
    }
    if (rc == 0) {
      result = fd;
    } else {
      ::close(fd);
      if (*error != LIBSSH2_ERROR_TIMEOUT) *error = LIBSSH2_ERROR_SOCKET_DISCONNECT;
    }
  }
  freeaddrinfo(found);
  if (result >= 0) {
    setNoDelay(result);
    setDeadPeerDetection(result, timeoutMs);
    *error = 0;
  }
  return result;
}

bool isChannelError(int rc) {
  switch (rc) {
    case LIBSSH2_ERROR_CHANNEL_OUTOFORDER:
    case LIBSSH2_ERROR_CHANNEL_FAILURE:
    case LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED:
    case LIBSSH2_ERROR_CHANNEL_UNKNOWN:
    case LIBSSH2_ERROR_CHANNEL_WINDOW_EXCEEDED:
    case LIBSSH2_ERROR_CHANNEL_PACKET_EXCEEDED:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_CHANNEL_WINDOW_FULL:
    case LIBSSH2_ERROR_REQUEST_DENIED:
    case LIBSSH2_ERROR_INVAL:
      return true;
    default:
      return false;
  }
}

void appendString(QByteArray& out, const QByteArray& s) {
  const quint32 n = qToBigEndian<quint32>(static_cast<quint32>(s.size()));
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(s);
}

void appendU32(QByteArray& out, quint32 v) {
  const quint32 n = qToBigEndian<quint32>(v);
  out.append(reinterpret_cast<const char*>(&n), 4);
}

// The originator part of a direct-tcpip request: who connected locally.
void peerOf(const sockaddr_storage& addr, QByteArray* host, int* port) {
  char text[INET6_ADDRSTRLEN] = "127.0.0.1";
  *port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    *port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    *port = ntohs(a->sin6_port);
  }
  *host = QByteArray(text);
}

}  // namespace

// A byte queue that keeps its contents at stable addresses until consumed, as
// a libssh2 write that must be repeated needs.
struct SshLink::Buffer {
  std::vector<char> bytes;
  size_t head = 0, tail = 0;
  size_t size() const { return tail - head; }
  const char* data() const { return bytes.data() + head; }
  void consume(size_t n) {
    head += n;
    if (head == tail) head = tail = 0;
  }
  char* prepare(size_t n) {
    if (bytes.size() - tail < n) {
      if (head > 0) {
        std::memmove(bytes.data(), bytes.data() + head, size());
        tail -= head;
        head = 0;
      }
      if (bytes.size() - tail < n) bytes.resize(tail + n);
    }
    return bytes.data() + tail;
  }
  void commit(size_t n) { tail += n; }
  void clear() {
    head = tail = 0;
    std::vector<char>().swap(bytes);
  }
};

struct SshLink::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  bool cancelled = false;
  QString error;
  void finish(bool success, const QString& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return;
    done = true;
    ok = success;
    error = text;
    cv.notify_all();
  }
};

struct SshLink::Listener {
  int id = 0;
  int fd = -1;
  QByteArray remoteHost;
  int remotePort = 0;
  bool ready = true;
};

struct SshLink::Chan {
  enum class Kind { Forward, Command } kind = Kind::Forward;
  enum class State { WaitOpen, Live, Freeing, Done } state = State::WaitOpen;
  LIBSSH2_CHANNEL* ch = nullptr;
  bool aborted = false;

  // Forward: one accepted local connection.
  int fd = -1;
  int listenerId = 0;
  QByteArray openMessage;
  Buffer toRemote, toLocal;
  bool readable = true, writable = true;
  bool localEof = false, eofSent = false, remoteEof = false, localShut = false;

  // Command: one exec request whose caller waits for the server's answer.
  QByteArray command;
  std::shared_ptr<Waiter> waiter;
  bool started = false;
  bool execTried = false;
};

struct SshLink::Request {
  enum class Type { AddListener, RemoveListener, Exec } type;
  int id = 0;
  int fd = -1;
  QByteArray host;
  int port = 0;
  QByteArray command;
  std::shared_ptr<Waiter> waiter;
};

// ---------------------------------------------------------------------------
// Caller's thread: connection and the blocking phase.

std::shared_ptr<SshLink> SshLink::open(const QString& host, int port, int timeoutMs,
                                       SSH2Session* owner, int* error) {
  initLibrary();
  const int fd = connectSocket(host, port, timeoutMs, error);
  if (fd < 0) return nullptr;
  std::shared_ptr<SshLink> link(new SshLink);
  link->m_sock = fd;
  link->m_owner = owner;
  link->m_timeoutMs = timeoutMs;
  link->m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, link.get());
  if (!link->m_session) {
    *error = LIBSSH2_ERROR_ALLOC;
    return nullptr;  // the destructor closes the socket
  }
  libssh2_session_callback_set(link->m_session, LIBSSH2_CALLBACK_RECV,
                               reinterpret_cast<void*>(&SshLink::recvHook));
  libssh2_session_set_blocking(link->m_session, 1);
  libssh2_session_set_timeout(link->m_session, timeoutMs);
  *error = 0;
  return link;
}

SshLink::~SshLink() { shutdown(); }

LIBSSH2_SESSION* SshLink::blockingSession() const {
  return m_workerStarted ? nullptr : m_session;
}

ssize_t SshLink::recvHook(libssh2_socket_t sock, void* buffer, size_t length, int flags,
                          void** abstract) {
  const ssize_t rc = ::recv(sock, buffer, length, flags);
  if (rc < 0) {
    const int e = errno;
    return -((e == EWOULDBLOCK || e == ENOENT) ? EAGAIN : e);
  }
  static_cast<SshLink*>(*abstract)->m_received += static_cast<quint64>(rc);
  return rc;
}

void SshLink::keyboardHook(const char* name, int nameLen, const char* instruction,
                           int instructionLen, int count,
                           const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                           LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
  SshLink* link = static_cast<SshLink*>(*abstract);
  QStringList promptTexts, answers;
  for (int i = 0; i < count; ++i) {
    promptTexts << QString::fromUtf8(prompts[i].text, static_cast<qsizetype>(prompts[i].length));
    answers << QString();
  }
  if (link->m_owner) {
    try {
      link->m_owner->KeyboardCallback(QString::fromUtf8(name, nameLen),
                                      QString::fromUtf8(instruction, instructionLen),
                                      promptTexts, answers);
    } catch (...) {
      // An answer that could not be made is an empty one; the server decides.
    }
  }
  for (int i = 0; i < count; ++i) {
    QByteArray answer = i < answers.size() ? answers[i].toUtf8() : QByteArray();
    // libssh2 frees the answers with the C allocator it was given (none: malloc).
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(answer.size()) + 1));
    if (copy) {
      std::memcpy(copy, answer.constData(), static_cast<size_t>(answer.size()));
      copy[answer.size()] = '\0';
    }
    responses[i].text = copy;
    responses[i].length = copy ? static_cast<unsigned>(answer.size()) : 0;
    explicit_bzero(answer.data(), static_cast<size_t>(answer.size()));
  }
  for (QString& a : answers) a.fill(QLatin1Char('\0'));
}

bool SshLink::startWorker(QString* error) {
  std::lock_guard<std::mutex> lock(m_startMutex);
  if (m_workerStarted) {
    if (m_dead && error) *error = QStringLiteral("the SSH link is lost");
    return !m_dead;
  }
  if (!m_session || !m_authenticated) {
    if (error) *error = QStringLiteral("no logged-in SSH session");
    return false;
  }
  // Opened while still blocking, so a server that refuses channels is known now.
  m_pump = libssh2_channel_open_session(m_session);
  if (!m_pump) {
    if (error) {
      char* text = nullptr;
      libssh2_session_last_error(m_session, &text, nullptr, 0);
      *error = QStringLiteral("the server opens no channel: %1").arg(QString::fromUtf8(text));
    }
    return false;
  }
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    if (error) *error = QString::fromLocal8Bit(strerror(errno));
    return false;
  }
  m_scratch.resize(64 * 1024);
  libssh2_session_set_blocking(m_session, 0);
  m_workerStarted = true;
  m_thread = std::thread(&SshLink::run, this);
  return true;
}

bool SshLink::execute(const QByteArray& command, int timeoutMs, QString* error) {
  auto waiter = std::make_shared<Waiter>();
  auto request = std::make_unique<Request>();
  request->type = Request::Type::Exec;
  request->command = command;
  request->waiter = waiter;
  post(std::move(request));
  std::unique_lock<std::mutex> lock(waiter->mutex);
  if (!waiter->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiter->done; })) {
    // The worker drops the command if it has not been sent yet.
    waiter->cancelled = true;
    if (error) *error = QStringLiteral("the server did not answer in time");
    return false;
  }
  if (!waiter->ok && error) *error = waiter->error;
  return waiter->ok;
}

int SshLink::addListener(int fd, const QByteArray& remoteHost, int remotePort) {
  auto request = std::make_unique<Request>();
  request->type = Request::Type::AddListener;
  request->id = m_nextListenerId++;
  request->fd = fd;
  request->host = remoteHost;
  request->port = remotePort;
  const int id = request->id;
  post(std::move(request));
  return id;
}

void SshLink::removeListener(int id) {
  if (!m_thread.joinable()) return;
  auto waiter = std::make_shared<Waiter>();
  auto request = std::make_unique<Request>();
  request->type = Request::Type::RemoveListener;
  request->id = id;
  request->waiter = waiter;
  post(std::move(request));
  std::unique_lock<std::mutex> lock(waiter->mutex);
  waiter->cv.wait_for(lock, std::chrono::milliseconds(m_timeoutMs), [&] { return waiter->done; });
}

void SshLink::post(std::unique_ptr<Request> request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stop) {
      m_requests.push_back(std::move(request));
      request = nullptr;
    }
  }
  if (request) {  // nobody will take it any more
    if (request->fd >= 0) ::close(request->fd);
    if (request->waiter) request->waiter->finish(false, QStringLiteral("the SSH session is closed"));
    return;
  }
  wake();
}

void SshLink::wake() {
  const uint64_t one = 1;
  if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

void SshLink::shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  if (m_thread.joinable()) {
    wake();
    m_thread.join();
  }
  for (auto& r : m_requests) {
    if (r->fd >= 0) ::close(r->fd);
    if (r->waiter) r->waiter->finish(false, QStringLiteral("the SSH session is closed"));
  }
  m_requests.clear();
  if (m_session) {
    // Bounded goodbye: the server may be gone already.
    libssh2_session_set_blocking(m_session, 1);
    libssh2_session_set_timeout(m_session, std::min(m_timeoutMs, 2000));
    if (!m_dead) libssh2_session_disconnect(m_session, "closing");
    if (m_sock >= 0) ::shutdown(m_sock, SHUT_RDWR);
    libssh2_session_free(m_session);
    m_session = nullptr;
    m_pump = nullptr;
  }
  if (m_sock >= 0) ::close(m_sock);
  m_sock = -1;
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  m_wakeFd = -1;
}

// ---------------------------------------------------------------------------
// Worker thread. libssh2 is non-blocking here and every call goes through
// this thread. Two rules of libssh2 shape the loop:
//  - a call that returned EAGAIN after sending part of a packet must be made
//    again, with the same arguments, before any other call (m_stuck);
//  - any call may read the socket and queue packets for other channels, so
//    the loop polls only after a sweep in which nothing moved and libssh2
//    read no byte: then no channel has data waiting inside libssh2.

void SshLink::run() {
  std::vector<pollfd> fds;
  std::vector<Chan*> fdChans;
  std::vector<Listener*> fdListeners;
  while (!m_stop) {
    takeRequests();
    if (!m_dead) {
      for (;;) {
        const quint64 before = m_received;
        const bool moved = sweep();
        if (m_stop || blocked() || (!moved && m_received == before)) break;
      }
    }
    if (m_stop) break;

    fds.clear();
    fdChans.clear();
    fdListeners.clear();
    fds.push_back({m_wakeFd, POLLIN, 0});
    if (!m_dead) {
      // A half-sent packet waits for room to send; reading must wait for it.
      fds.push_back({m_sock, static_cast<short>(m_stuck.op != Op::None ? POLLOUT : POLLIN | (m_waitRoom ? POLLOUT : 0)), 0});
      m_waitRoom = false;
      for (Listener& l : m_listeners) {
        fds.push_back({l.fd, POLLIN, 0});
        fdListeners.push_back(&l);
      }
      for (auto& c : m_chans) {
        if (c->fd < 0) continue;
        short events = 0;
        if (!c->readable && !c->localEof && c->toRemote.size() < kToRemoteCap) events |= POLLIN;
        if (!c->writable && c->toLocal.size() > 0) events |= POLLOUT;
        if (!events) continue;
        fds.push_back({c->fd, events, 0});
        fdChans.push_back(c.get());
      }
    }
    int timeout = pollTimeout();
    int n;
    do {
      n = ::poll(fds.data(), fds.size(), timeout);
    } while (n < 0 && errno == EINTR);
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      (void)!::read(m_wakeFd, &count, sizeof count);
    }
    if (m_dead) continue;
    const auto now = Clock::now();
    const auto limit = std::chrono::milliseconds(m_timeoutMs);
    if ((m_opening && now - m_openingSince > limit) ||
        (m_stuck.op != Op::None && now - m_stuckSince > limit)) {
      fail(LIBSSH2_ERROR_TIMEOUT);
      continue;
    }
    if (fds[1].revents) m_sshReadable = true;
    size_t i = 2;
    for (Listener* l : fdListeners) {
      if (fds[i++].revents) l->ready = true;
    }
    for (Chan* c : fdChans) {
      const short r = fds[i++].revents;
      if (r & (POLLIN | POLLHUP | POLLERR)) c->readable = true;
      if (r & (POLLOUT | POLLHUP | POLLERR)) c->writable = true;
    }
  }
  closeAll();
}

int SshLink::pollTimeout() const {
  if (m_dead) return -1;
  Clock::time_point since;
  if (m_stuck.op != Op::None)
    since = m_stuckSince;
  else if (m_needPump)
    return 0;  // a packet of another call waits to be finished
  else if (m_opening)
    since = m_openingSince;
  else
    return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      since + std::chrono::milliseconds(m_timeoutMs) - Clock::now());
  return static_cast<int>(std::max<long long>(1, left.count() + 1));
}

void SshLink::takeRequests() {
  std::deque<std::unique_ptr<Request>> requests;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    requests.swap(m_requests);
  }
  for (auto& r : requests) {
    switch (r->type) {
      case Request::Type::AddListener:
        if (m_dead) {
          ::close(r->fd);
          break;
        }
        m_listeners.push_back({r->id, r->fd, r->host, r->port, true});
        break;
      case Request::Type::RemoveListener:
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
          if (it->id != r->id) continue;
          ::close(it->fd);
          m_listeners.erase(it);
          break;
        }
        for (auto& c : m_chans) {
          if (c->kind == Chan::Kind::Forward && c->listenerId == r->id) abort(*c);
        }
        r->waiter->finish(true, {});
        break;
      case Request::Type::Exec: {
        if (m_dead) {
          r->waiter->finish(false, QStringLiteral("the SSH link is lost"));
          break;
        }
        auto c = std::make_unique<Chan>();
        c->kind = Chan::Kind::Command;
        c->command = r->command;
        c->waiter = r->waiter;
        m_openQueue.push_back(c.get());
        m_chans.push_back(std::move(c));
        break;
      }
    }
  }
}

// One pass over everything; true when anything moved.
bool SshLink::sweep() {
  bool moved = false;
  if (m_stuck.op != Op::None) {
    const auto stuck = m_stuck;
    m_stuck = {};
    m_retrying = true;
    moved = runOp(stuck.chan, stuck.op);
    m_retrying = false;
    if (blocked()) return moved;
  }
  if (m_needPump) {
    m_needPump = false;
    moved |= pump();
    if (blocked()) return moved;
  }
  const bool sshReadable = m_sshReadable;
  m_sshReadable = false;
  m_transportRead = false;
  for (Listener& l : m_listeners) moved |= accept(l);
  for (auto& c : m_chans) moved |= localIo(*c);
  moved |= advanceOpener();
  for (auto& c : m_chans) {
    if (blocked()) break;
    moved |= advance(*c);
  }
  // Channel reads read the socket too; the pump is for when none did.
  if (sshReadable && !m_transportRead && !blocked()) moved |= pump();
  for (auto it = m_chans.begin(); it != m_chans.end();) {
    if ((*it)->state == Chan::State::Done && it->get() != m_stuck.chan)
      it = m_chans.erase(it);
    else
      ++it;
  }
  return moved;
}

bool SshLink::runOp(Chan* c, Op op) {
  switch (op) {
    case Op::Pump:
      return pump();
    case Op::Open:
      return advanceOpener();
    case Op::Free:
      return freeChannel(*c);
    case Op::Exec:
      return runCommand(*c);
    case Op::Drain:
      return drain(*c);
    case Op::Write:
      return writeRemote(*c);
    case Op::SendEof:
      return sendEof(*c);
    case Op::Read:
      return readRemote(*c);
    case Op::None:
      break;
  }
  return false;
}

SshLink::Res SshLink::classify(int rc, Chan* c, Op op) {
  if (rc >= 0) return Res::Done;
  if (rc == LIBSSH2_ERROR_EAGAIN) {
    if (libssh2_session_block_directions(m_session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) {
      if (m_stuck.op == Op::None) m_stuckSince = Clock::now();
      m_stuck = {c, op};
    }
    return Res::Again;
  }
  if (rc == LIBSSH2_ERROR_BAD_USE) {
    // Another call's packet is still half sent; reading the socket finishes it.
    if (++m_badUse > kMaxBadUse) {
      fail(rc);
      return Res::Fatal;
    }
    m_needPump = true;
    return Res::Again;
  }
  m_badUse = 0;
  if (isChannelError(rc)) return Res::ChannelError;
  fail(rc);
  return Res::Fatal;
}

// Lets libssh2 read what the server sent, whether or not a channel wants it.
bool SshLink::pump() {
  char none[1];
  const ssize_t rc = libssh2_channel_read(m_pump, none, 0);
  if (rc >= 0) return false;
  classify(static_cast<int>(rc), nullptr, Op::Pump);
  return false;
}

bool SshLink::accept(Listener& l) {
  bool moved = false;
  while (l.ready) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && errno != ECONNABORTED) l.ready = false;
      continue;
    }
    setNoDelay(fd);
    QByteArray peerHost;
    int peerPort = 0;
    peerOf(peer, &peerHost, &peerPort);
    auto c = std::make_unique<Chan>();
    c->fd = fd;
    c->listenerId = l.id;
    appendString(c->openMessage, l.remoteHost);
    appendU32(c->openMessage, static_cast<quint32>(l.remotePort));
    appendString(c->openMessage, peerHost);
    appendU32(c->openMessage, static_cast<quint32>(peerPort));
    m_openQueue.push_back(c.get());
    m_chans.push_back(std::move(c));
    moved = true;
  }
  return moved;
}

// The local side of a forwarded connection; no libssh2 call here.
bool SshLink::localIo(Chan& c) {
  if (c.fd < 0) return false;
  bool moved = false;
  while (c.readable && !c.localEof && c.toRemote.size() < kToRemoteCap) {
    const size_t room = kToRemoteCap - c.toRemote.size();
    const ssize_t n = ::recv(c.fd, c.toRemote.prepare(room), room, 0);
    if (n > 0) {
      c.toRemote.commit(static_cast<size_t>(n));
      moved = true;
      // A short read emptied the socket: poll says when there is more, and
      // the bytes go to the server one system call sooner.
      if (static_cast<size_t>(n) < room) c.readable = false;
    } else if (n == 0) {
      c.localEof = true;
      moved = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      c.readable = false;
    } else if (errno != EINTR) {
      abort(c);
      return true;
    }
  }
  while (c.writable && c.toLocal.size() > 0) {
    const ssize_t n = ::send(c.fd, c.toLocal.data(), c.toLocal.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.toLocal.consume(static_cast<size_t>(n));
      moved = true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.writable = false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      abort(c);  // the client is gone
      return true;
    }
  }
  if (c.remoteEof && c.toLocal.size() == 0 && !c.localShut) {
    ::shutdown(c.fd, SHUT_WR);
    c.localShut = true;
    moved = true;
  }
  return moved;
}

bool SshLink::advanceOpener() {
  bool moved = false;
  while (!blocked()) {
    if (!m_opening) {
      while (!m_openQueue.empty() && m_openQueue.front()->aborted) {
        m_openQueue.front()->state = Chan::State::Done;
        m_openQueue.pop_front();
      }
      if (m_openQueue.empty()) break;
      m_opening = m_openQueue.front();
      m_openQueue.pop_front();
      m_openingSince = Clock::now();
    }
    if (!openChannel(*m_opening)) break;
    moved = true;
  }
  return moved;
}

// One step of the channel open in progress; true when it ended either way.
bool SshLink::openChannel(Chan& c) {
  if (c.kind == Chan::Kind::Command && !c.aborted) {
    std::lock_guard<std::mutex> lock(c.waiter->mutex);
    if (c.waiter->cancelled) c.aborted = true;
  }
  LIBSSH2_CHANNEL* ch;
  if (c.kind == Chan::Kind::Forward)
    ch = libssh2_channel_open_ex(m_session, "direct-tcpip", sizeof "direct-tcpip" - 1, kWindow, kPacket,
                                 c.openMessage.constData(), static_cast<unsigned>(c.openMessage.size()));
  else
    ch = libssh2_channel_open_ex(m_session, "session", sizeof "session" - 1, LIBSSH2_CHANNEL_WINDOW_DEFAULT,
                                 LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
  if (!ch) {
    const Res r = classify(libssh2_session_last_errno(m_session), &c, Op::Open);
    if (r == Res::Again) return false;
    m_opening = nullptr;
    if (r == Res::Fatal) return true;
    // The server refused: the local client sees its connection closed.
    if (c.kind == Chan::Kind::Command)
      c.waiter->finish(false, QStringLiteral("the server refused a channel for the command"));
    abort(c);
    c.state = Chan::State::Done;
    return true;
  }
  m_opening = nullptr;
  m_badUse = 0;
  c.ch = ch;
  if (c.kind == Chan::Kind::Command) libssh2_channel_handle_extended_data2(ch, LIBSSH2_CHANNEL_EXTENDED_DATA_MERGE);
  c.state = c.aborted ? Chan::State::Freeing : Chan::State::Live;
  return true;
}

bool SshLink::advance(Chan& c) {
  switch (c.state) {
    case Chan::State::Live:
      return c.kind == Chan::Kind::Forward ? forwardData(c) : runCommand(c);
    case Chan::State::Freeing:
      return freeChannel(c);
    default:
      return false;
  }
}

bool SshLink::forwardData(Chan& c) {
  bool moved = writeRemote(c);
  if (blocked() || c.state != Chan::State::Live) return moved;
  moved |= sendEof(c);
  if (blocked() || c.state != Chan::State::Live) return moved;
  moved |= readRemote(c);
  if (blocked() || c.state != Chan::State::Live) return moved;
  moved |= localIo(c);
  if (c.state == Chan::State::Live && c.localEof && c.eofSent && c.remoteEof && c.toLocal.size() == 0) {
    ::close(c.fd);
    c.fd = -1;
    c.state = Chan::State::Freeing;
    moved = true;
  }
  return moved;
}

bool SshLink::writeRemote(Chan& c) {
  bool moved = false;
  while (c.toRemote.size() > 0) {
    const ssize_t n = libssh2_channel_write(c.ch, c.toRemote.data(), c.toRemote.size());
    if (n > 0) {
      c.toRemote.consume(static_cast<size_t>(n));
      if (c.aborted) c.toRemote.clear();
      moved = true;
      continue;
    }
    if (n == 0) break;  // the server's window is full
    const Res r = classify(static_cast<int>(n), &c, Op::Write);
    if (r == Res::Again || r == Res::Fatal) return moved;
    abort(c);
    return true;
  }
  return moved;
}

bool SshLink::sendEof(Chan& c) {
  if (!c.localEof || c.eofSent || c.toRemote.size() > 0) return false;
  if (!roomToSend()) return false;
  const Res r = classify(libssh2_channel_send_eof(c.ch), &c, Op::SendEof);
  if (r == Res::Again || r == Res::Fatal) return false;
  c.eofSent = true;  // sent, or the channel is closing anyway
  return true;
}

bool SshLink::readRemote(Chan& c) {
  bool moved = false;
  while (!c.remoteEof && c.toLocal.size() < kToLocalCap) {
    m_transportRead = true;
    const ssize_t n = libssh2_channel_read(c.ch, c.toLocal.prepare(kReadChunk), kReadChunk);
    if (n > 0) {
      c.toLocal.commit(static_cast<size_t>(n));
      moved = true;
      localIo(c);  // the client starts on the first bytes while the rest is decrypted
      if (c.state != Chan::State::Live) return true;
      continue;
    }
    if (n == 0) {
      if (libssh2_channel_eof(c.ch) == 1) {
        c.remoteEof = true;
        moved = true;
      }
      break;
    }
    const Res r = classify(static_cast<int>(n), &c, Op::Read);
    if (r == Res::Again || r == Res::Fatal) return moved;
    abort(c);
    return true;
  }
  return moved;
}

bool SshLink::runCommand(Chan& c) {
  if (!c.started) {
    if (!c.execTried) {
      {
        std::lock_guard<std::mutex> lock(c.waiter->mutex);
        if (c.waiter->cancelled) c.aborted = true;
      }
      if (c.aborted) {
        c.state = Chan::State::Freeing;
        return true;
      }
      c.execTried = true;  // from here on the request must be completed
    }
    const int rc = libssh2_channel_exec(c.ch, c.command.constData());
    const Res r = classify(rc, &c, Op::Exec);
    if (r == Res::Again || r == Res::Fatal) return false;
    if (r == Res::ChannelError) {
      c.waiter->finish(false, QStringLiteral("the server refused the command"));
      c.state = Chan::State::Freeing;
      return true;
    }
    c.started = true;
    c.waiter->finish(true, {});
    return true;
  }
  return drain(c);
}

// The command's output is nobody's business: read and dropped until it ends.
bool SshLink::drain(Chan& c) {
  bool moved = false;
  for (;;) {
    m_transportRead = true;
    const ssize_t n = libssh2_channel_read(c.ch, m_scratch.data(), m_scratch.size());
    if (n > 0) {
      moved = true;
      continue;
    }
    if (n == 0) {
      if (libssh2_channel_eof(c.ch) == 1) {
        c.state = Chan::State::Freeing;
        moved = true;
      }
      return moved;
    }
    const Res r = classify(static_cast<int>(n), &c, Op::Drain);
    if (r == Res::ChannelError) {
      c.state = Chan::State::Freeing;
      return true;
    }
    return moved;
  }
}

// Closes (EOF, CLOSE, the server's CLOSE) and frees the channel.
bool SshLink::freeChannel(Chan& c) {
  if (!roomToSend()) return false;  // it may send EOF, see roomToSend
  const int rc = libssh2_channel_free(c.ch);
  const Res r = classify(rc, &c, Op::Free);
  if (r == Res::Again || r == Res::Fatal) return false;
  c.ch = nullptr;
  c.state = Chan::State::Done;
  return true;
}

// libssh2 builds the EOF message on its stack, so a half-sent EOF could never
// be finished (the repeated call passes another address). EOF goes out only
// when the socket has room for the whole message; else the loop waits for it.
bool SshLink::roomToSend() {
  if (m_retrying) return true;  // the half-sent message must be finished now
  pollfd p{m_sock, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) return true;
  m_waitRoom = true;
  return false;
}

// Ends the local side at once; the channel, if any, is closed next.
void SshLink::abort(Chan& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.aborted = true;
  // A half-sent write is finished first: libssh2 needs its bytes once more.
  if (!(m_stuck.chan == &c && m_stuck.op == Op::Write)) c.toRemote.clear();
  c.toLocal.clear();
  c.readable = c.writable = false;
  if (c.kind == Chan::Kind::Command && c.waiter) c.waiter->finish(false, QStringLiteral("the command was dropped"));
  if (c.state == Chan::State::Live) c.state = c.ch ? Chan::State::Freeing : Chan::State::Done;
}

// The link is dead: every forwarded connection ends (its client sees EOF),
// nothing waits for the server any more, new connections are refused.
void SshLink::fail(int rc) {
  (void)rc;
  m_dead = true;
  dropEverything();
}

void SshLink::dropEverything() {
  m_stuck = {};
  m_opening = nullptr;
  m_openQueue.clear();
  for (Listener& l : m_listeners) ::close(l.fd);
  m_listeners.clear();
  for (auto& c : m_chans) {
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
    if (c->waiter) c->waiter->finish(false, QStringLiteral("the SSH link is lost"));
    c->state = Chan::State::Done;  // the channels themselves go with the session
  }
}

void SshLink::closeAll() {
  dropEverything();
  m_chans.clear();
}
