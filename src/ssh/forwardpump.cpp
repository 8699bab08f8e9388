#include "ssh/forwardpump.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ssh/sshsocket.h"

namespace {

// Large enough that the client, not the forward, sets the pace; small enough
// that a stalled client holds back the server through the channel's window.
constexpr size_t kToLocalCap = 1u << 20;
constexpr size_t kToRemoteCap = 256 * 1024;
// One read from the client: a query's text rarely needs more.
constexpr size_t kReadChunk = 64 * 1024;

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

// --- Listener ------------------------------------------------------------------

ForwardListener::ForwardListener(int fd, QByteArray remoteHost, int remotePort, int group)
    : ChannelJob(group), fd_(fd), remoteHost_(std::move(remoteHost)), remotePort_(remotePort) {}

ForwardListener::~ForwardListener() { cancel(); }

bool ForwardListener::step(JobContext& ctx) {
  bool moved = false;
  while (ready_ && fd_ >= 0) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR && errno != ECONNABORTED) ready_ = false;
      continue;
    }
    sshlayer::setNoDelay(fd);
    ctx.add(std::make_unique<ForwardConn>(ctx.session(), fd, remoteHost_, remotePort_, group()));
    moved = true;
  }
  return moved;
}

void ForwardListener::cancel() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- Buffer ------------------------------------------------------------------------

void ForwardConn::Buffer::consume(size_t n) {
  head += n;
  if (head == tail) head = tail = 0;
}

char* ForwardConn::Buffer::prepare(size_t n) {
  if (capacity - tail < n) {
    if (head > 0) {
      std::memmove(bytes.get(), bytes.get() + head, size());
      tail -= head;
      head = 0;
    }
    if (capacity - tail < n) {
      const size_t grown = std::max(tail + n, 2 * capacity);
      std::unique_ptr<char[]> more(new char[grown]);
      if (tail > 0) std::memcpy(more.get(), bytes.get(), tail);
      bytes = std::move(more);
      capacity = grown;
    }
  }
  return bytes.get() + tail;
}

// --- One forwarded connection ------------------------------------------------------

ForwardConn::ForwardConn(ssh_session session, int fd, QByteArray remoteHost, int remotePort,
                         int group)
    : ChannelJob(group),
      channel_(session, this),
      fd_(fd),
      remoteHost_(std::move(remoteHost)),
      remotePort_(remotePort) {
  sshlayer::peerOf(fd, &peerHost_, &peerPort_);
}

ForwardConn::~ForwardConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool ForwardConn::step(JobContext& ctx) {
  if (state_ == State::Opening) return open(ctx);
  if (state_ != State::Live) return false;
  bool moved = readLocal();
  moved |= writeRemote(ctx);
  if (state_ != State::Live) return true;
  moved |= sendEof(ctx);
  if (state_ != State::Live) return true;
  moved |= pullHeld();
  moved |= writeLocal();
  if (localBroken_) {  // the client is gone: nothing more to carry
    end();
    return true;
  }
  const bool remoteDone = remoteEof_ && toLocal_.size() == 0 && !held_;
  if (remoteDone && !localShut_) {
    ::shutdown(fd_, SHUT_WR);
    localShut_ = true;
    moved = true;
  }
  // Both ways finished, or the server closed the channel and all it sent is out.
  if (remoteDone && ((localEof_ && eofSent_) || remoteClosed_)) {
    end();
    moved = true;
  }
  return moved;
}

bool ForwardConn::open(JobContext& ctx) {
  if (!channel_.get()) return failed(ctx);
  const int rc = ssh_channel_open_forward(channel_.get(), remoteHost_.constData(), remotePort_,
                                          peerHost_.constData(), peerPort_);
  if (rc == SSH_AGAIN) return false;
  if (rc != SSH_OK) return failed(ctx);  // refused: the client sees its connection end
  state_ = State::Live;
  return true;
}

// A libssh call failed: the link, or only this channel.
bool ForwardConn::failed(JobContext& ctx) {
  if (!ctx.linkBroken()) end();
  return true;
}

bool ForwardConn::readLocal() {
  bool moved = false;
  while (readable_ && !localEof_ && toRemote_.size() < kToRemoteCap) {
    const size_t room = std::min(kReadChunk, kToRemoteCap - toRemote_.size());
    const ssize_t n = ::recv(fd_, toRemote_.prepare(room), room, 0);
    if (n > 0) {
      toRemote_.commit(static_cast<size_t>(n));
      moved = true;
      // A short read emptied the socket: poll tells when there is more.
      if (static_cast<size_t>(n) < room) readable_ = false;
    } else if (n == 0) {
      localEof_ = true;
      moved = true;
    } else if (wouldBlock()) {
      readable_ = false;
    } else if (errno != EINTR) {
      localBroken_ = true;
      return true;
    }
  }
  return moved;
}

bool ForwardConn::writeLocal() {
  bool moved = false;
  while (writable_ && toLocal_.size() > 0) {
    const ssize_t n = ::send(fd_, toLocal_.data(), toLocal_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      toLocal_.consume(static_cast<size_t>(n));
      moved = true;
    } else if (n < 0 && wouldBlock()) {
      writable_ = false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      localBroken_ = true;
      return true;
    }
  }
  return moved;
}

bool ForwardConn::writeRemote(JobContext& ctx) {
  bool moved = false;
  while (toRemote_.size() > 0 && !remoteClosed_) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(toRemote_.size(), 1u << 20));
    const int n = ssh_channel_write(channel_.get(), toRemote_.data(), chunk);
    if (n > 0) {
      toRemote_.consume(static_cast<size_t>(n));
      moved = true;
      continue;
    }
    if (n == 0) break;  // the server's window is full; its adjust comes by the socket
    return failed(ctx);
  }
  return moved;
}

bool ForwardConn::sendEof(JobContext& ctx) {
  if (!localEof_ || eofSent_ || toRemote_.size() > 0) return false;
  eofSent_ = true;
  if (remoteClosed_) return true;
  // SSH_AGAIN only says the message still waits in libssh's output buffer.
  if (ssh_channel_send_eof(channel_.get()) == SSH_ERROR) return failed(ctx);
  return true;
}

// Data arrives here from inside libssh; it goes straight to the client when
// nothing waits before it, else into the buffer while there is room.
int ForwardConn::onData(const char* data, size_t size, bool) {
  if (fd_ < 0 || localBroken_) return static_cast<int>(size);  // nobody to give it to
  size_t taken = 0;
  if (toLocal_.size() == 0 && writable_) {
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      taken = static_cast<size_t>(n);
    } else if (n < 0 && !wouldBlock() && errno != EINTR) {
      localBroken_ = true;
      return static_cast<int>(size);
    }
    if (taken < size) writable_ = false;
  }
  const size_t room = kToLocalCap - std::min(kToLocalCap, toLocal_.size());
  const size_t more = std::min(size - taken, room);
  if (more > 0) {
    std::memcpy(toLocal_.prepare(more), data + taken, more);
    toLocal_.commit(more);
    taken += more;
  }
  held_ = taken < size;
  return static_cast<int>(taken);
}

// What libssh kept for lack of room, taken as room appears. Only called when
// libssh holds data, so the read takes it from there without reading the link.
bool ForwardConn::pullHeld() {
  if (!held_ || toLocal_.size() >= kToLocalCap) return false;
  const int available = ssh_channel_poll(channel_.get(), 0);
  if (available <= 0) {
    held_ = false;
    return false;
  }
  const size_t want = std::min(kToLocalCap - toLocal_.size(), static_cast<size_t>(available));
  const int n = ssh_channel_read_nonblocking(channel_.get(), toLocal_.prepare(want),
                                             static_cast<uint32_t>(want), 0);
  if (n > 0) toLocal_.commit(static_cast<size_t>(n));
  held_ = n > 0 && static_cast<size_t>(n) < static_cast<size_t>(available);
  return n > 0;
}

pollfd ForwardConn::watch() const {
  if (fd_ < 0 || state_ == State::Done) return {-1, 0, 0};
  short events = 0;
  if (!readable_ && !localEof_ && toRemote_.size() < kToRemoteCap) events |= POLLIN;
  if (!writable_ && toLocal_.size() > 0) events |= POLLOUT;
  return {events ? fd_ : -1, events, 0};
}

void ForwardConn::polled(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) readable_ = true;
  if (revents & (POLLOUT | POLLHUP | POLLERR)) writable_ = true;
}

// Ends the local side at once and closes the channel.
void ForwardConn::end() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  channel_.release();
  state_ = State::Done;
}

void ForwardConn::linkLost() {
  // A reset, not a polite end: the client must not take a cut stream for a
  // complete one.
  if (fd_ >= 0) {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
  }
  fd_ = -1;
  channel_.forget();
  state_ = State::Done;
}

void ForwardConn::cancel() { end(); }

// A client that ended its side (a database connection that said goodbye and
// closed) still has its last bytes carried: they go out, then the channel's
// EOF, and the job ends once the far side has closed too, so the server has
// read them before the session goes. A client still connected is cut.
bool ForwardConn::drain() {
  if (state_ == State::Live && clientEnded()) return true;
  cancel();
  return false;
}

// Its end may wait behind bytes not read yet; the kernel knows of it already.
bool ForwardConn::clientEnded() const {
  if (localEof_) return true;
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}
