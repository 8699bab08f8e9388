#include "forwardpump.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sshsocket.h"

namespace {

// Large enough that the client, not the forward, sets the pace; small enough
// that a stalled client holds back the server through the channel's window.
constexpr size_t kToLocalCap = 1u << 20;
constexpr size_t kToRemoteCap = 256 * 1024;

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

// --- Listener ------------------------------------------------------------------

ForwardListener::ForwardListener(int fd, QByteArray remoteHost, int remotePort, int group)
    : ChannelJob(group), m_fd(fd), m_remoteHost(std::move(remoteHost)), m_remotePort(remotePort) {}

ForwardListener::~ForwardListener() { cancel(); }

bool ForwardListener::step(JobContext& ctx) {
  bool moved = false;
  while (m_ready && m_fd >= 0) {
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && errno != ECONNABORTED) m_ready = false;
      continue;
    }
    sshlayer::setNoDelay(fd);
    ctx.add(std::make_unique<ForwardConn>(ctx.session(), fd, m_remoteHost, m_remotePort, group()));
    moved = true;
  }
  return moved;
}

void ForwardListener::cancel() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// --- Buffer ------------------------------------------------------------------------

void ForwardConn::Buffer::consume(size_t n) {
  head += n;
  if (head == tail) head = tail = 0;
}

char* ForwardConn::Buffer::prepare(size_t n) {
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

// --- One forwarded connection ------------------------------------------------------

ForwardConn::ForwardConn(ssh_session session, int fd, QByteArray remoteHost, int remotePort, int group)
    : ChannelJob(group), m_channel(session, this), m_fd(fd), m_remoteHost(std::move(remoteHost)),
      m_remotePort(remotePort) {
  sshlayer::peerOf(fd, &m_peerHost, &m_peerPort);
}

ForwardConn::~ForwardConn() {
  if (m_fd >= 0) ::close(m_fd);
}

bool ForwardConn::step(JobContext& ctx) {
  if (m_state == State::Opening) return open(ctx);
  if (m_state != State::Live) return false;
  bool moved = readLocal();
  moved |= writeRemote(ctx);
  if (m_state != State::Live) return true;
  moved |= sendEof(ctx);
  if (m_state != State::Live) return true;
  moved |= pullHeld();
  moved |= writeLocal();
  if (m_localBroken) {  // the client is gone: nothing more to carry
    end();
    return true;
  }
  const bool remoteDone = m_remoteEof && m_toLocal.size() == 0 && !m_held;
  if (remoteDone && !m_localShut) {
    ::shutdown(m_fd, SHUT_WR);
    m_localShut = true;
    moved = true;
  }
  // Both ways finished, or the server closed the channel and all it sent is out.
  if (remoteDone && ((m_localEof && m_eofSent) || m_remoteClosed)) {
    end();
    moved = true;
  }
  return moved;
}

bool ForwardConn::open(JobContext& ctx) {
  if (!m_channel.get()) return failed(ctx);
  const int rc = ssh_channel_open_forward(m_channel.get(), m_remoteHost.constData(), m_remotePort,
                                          m_peerHost.constData(), m_peerPort);
  if (rc == SSH_AGAIN) return false;
  if (rc != SSH_OK) return failed(ctx);  // refused: the client sees its connection end
  m_state = State::Live;
  return true;
}

// A libssh call failed: the link, or only this channel.
bool ForwardConn::failed(JobContext& ctx) {
  if (!ctx.linkBroken()) end();
  return true;
}

bool ForwardConn::readLocal() {
  bool moved = false;
  while (m_readable && !m_localEof && m_toRemote.size() < kToRemoteCap) {
    const size_t room = kToRemoteCap - m_toRemote.size();
    const ssize_t n = ::recv(m_fd, m_toRemote.prepare(room), room, 0);
    if (n > 0) {
      m_toRemote.commit(static_cast<size_t>(n));
      moved = true;
      // A short read emptied the socket: poll tells when there is more.
      if (static_cast<size_t>(n) < room) m_readable = false;
    } else if (n == 0) {
      m_localEof = true;
      moved = true;
    } else if (wouldBlock()) {
      m_readable = false;
    } else if (errno != EINTR) {
      m_localBroken = true;
      return true;
    }
  }
  return moved;
}

bool ForwardConn::writeLocal() {
  bool moved = false;
  while (m_writable && m_toLocal.size() > 0) {
    const ssize_t n = ::send(m_fd, m_toLocal.data(), m_toLocal.size(), MSG_NOSIGNAL);
    if (n > 0) {
      m_toLocal.consume(static_cast<size_t>(n));
      moved = true;
    } else if (n < 0 && wouldBlock()) {
      m_writable = false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      m_localBroken = true;
      return true;
    }
  }
  return moved;
}

bool ForwardConn::writeRemote(JobContext& ctx) {
  bool moved = false;
  while (m_toRemote.size() > 0 && !m_remoteClosed) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(m_toRemote.size(), 1u << 20));
    const int n = ssh_channel_write(m_channel.get(), m_toRemote.data(), chunk);
    if (n > 0) {
      m_toRemote.consume(static_cast<size_t>(n));
      moved = true;
      continue;
    }
    if (n == 0) break;  // the server's window is full; its adjust comes by the socket
    return failed(ctx);
  }
  return moved;
}

bool ForwardConn::sendEof(JobContext& ctx) {
  if (!m_localEof || m_eofSent || m_toRemote.size() > 0) return false;
  m_eofSent = true;
  if (m_remoteClosed) return true;
  // SSH_AGAIN only says the message still waits in libssh's output buffer.
  if (ssh_channel_send_eof(m_channel.get()) == SSH_ERROR) return failed(ctx);
  return true;
}

// Data arrives here from inside libssh; it goes straight to the client when
// nothing waits before it, else into the buffer while there is room.
int ForwardConn::onData(const char* data, size_t size, bool) {
  if (m_fd < 0 || m_localBroken) return static_cast<int>(size);  // nobody to give it to
  size_t taken = 0;
  if (m_toLocal.size() == 0 && m_writable) {
    const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      taken = static_cast<size_t>(n);
    } else if (n < 0 && !wouldBlock() && errno != EINTR) {
      m_localBroken = true;
      return static_cast<int>(size);
    }
    if (taken < size) m_writable = false;
  }
  const size_t room = kToLocalCap - std::min(kToLocalCap, m_toLocal.size());
  const size_t more = std::min(size - taken, room);
  if (more > 0) {
    std::memcpy(m_toLocal.prepare(more), data + taken, more);
    m_toLocal.commit(more);
    taken += more;
  }
  m_held = taken < size;
  return static_cast<int>(taken);
}

// What libssh kept for lack of room, taken as room appears. Only called when
// libssh holds data, so the read takes it from there without reading the link.
bool ForwardConn::pullHeld() {
  if (!m_held || m_toLocal.size() >= kToLocalCap) return false;
  const int available = ssh_channel_poll(m_channel.get(), 0);
  if (available <= 0) {
    m_held = false;
    return false;
  }
  const size_t want = std::min(kToLocalCap - m_toLocal.size(), static_cast<size_t>(available));
  const int n = ssh_channel_read_nonblocking(m_channel.get(), m_toLocal.prepare(want), static_cast<uint32_t>(want), 0);
  if (n > 0) m_toLocal.commit(static_cast<size_t>(n));
  m_held = n > 0 && static_cast<size_t>(n) < static_cast<size_t>(available);
  return n > 0;
}

pollfd ForwardConn::watch() const {
  if (m_fd < 0 || m_state == State::Done) return {-1, 0, 0};
  short events = 0;
  if (!m_readable && !m_localEof && m_toRemote.size() < kToRemoteCap) events |= POLLIN;
  if (!m_writable && m_toLocal.size() > 0) events |= POLLOUT;
  return {events ? m_fd : -1, events, 0};
}

void ForwardConn::polled(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) m_readable = true;
  if (revents & (POLLOUT | POLLHUP | POLLERR)) m_writable = true;
}

bool ForwardConn::awaitsServer(Clock::time_point* since) const {
  if (m_state != State::Opening) return false;
  *since = m_since;
  return true;
}

// Ends the local side at once and closes the channel.
void ForwardConn::end() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_channel.release();
  m_state = State::Done;
}

void ForwardConn::linkLost() {
  // A reset, not a polite end: the client must not take a cut stream for a
  // complete one.
  if (m_fd >= 0) {
    linger hard{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(m_fd);
  }
  m_fd = -1;
  m_channel.forget();
  m_state = State::Done;
}

void ForwardConn::cancel() { end(); }
