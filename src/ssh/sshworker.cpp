#include "ssh/sshworker.h"

#include <libssh/server.h>  // ssh_send_keepalive, which a client may send too
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ssh/forwardpump.h"
#include "ssh/remotecommand.h"
#include "ssh/ssherror.h"

using namespace sshlayer;

namespace {

constexpr int kMaxSweeps = 64;  // then poll once, so local clients get their turn
constexpr int kMaxPumps = 64;
// How long a removed forward's connections may take to finish: a round trip
// on any line that still answers, and a quit on a stalled one that the user
// hardly waits for.
constexpr auto kDrainBound = std::chrono::milliseconds(500);

}  // namespace

SshWorker::SshWorker(ssh_session session, int sock, int timeoutMs)
    : session_(session), sock_(sock), timeoutMs_(timeoutMs) {}

SshWorker::~SshWorker() {
  stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

Error SshWorker::start() {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  event_ = ssh_event_new();
  if (wakeFd_ < 0 || !event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
    dead_ = true;
    return Internal;
  }
  ssh_set_blocking(session_, 0);
  ssh_set_counters(session_, nullptr, &packets_);
  lastHeard_ = Clock::now();
  thread_ = std::thread(&SshWorker::run, this);
  return Ok;
}

void SshWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    wake();
    thread_.join();
  }
  // Requests posted while the thread was ending are run here: they only
  // create jobs or answer, and every job is ended below.
  runRequests();
  for (auto& job : jobs_) job->linkLost();
  jobs_.clear();
  answerDrains();
  answerWaiters(Closed);
  ssh_set_counters(session_, nullptr, nullptr);
  if (event_) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    event_ = nullptr;
  }
}

bool SshWorker::post(Request request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    requests_.push_back(std::move(request));
  }
  wake();
  return true;
}

void SshWorker::wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

Error SshWorker::execute(const QByteArray& command, int timeoutMs) {
  auto reply = std::make_shared<Reply>();
  const bool posted = post([this, command, reply] {
    if (dead_) {
      reply->finish(LinkLost);
      return;
    }
    add(std::make_unique<RemoteCommand>(session_, command, reply));
  });
  if (!posted) return Closed;
  return reply->wait(timeoutMs);
}

int SshWorker::addForward(int fd, const QByteArray& remoteHost, int remotePort) {
  const int id = nextId_++;
  auto listener = std::make_shared<std::unique_ptr<ForwardListener>>(
      std::make_unique<ForwardListener>(fd, remoteHost, remotePort, id));
  // A dead link takes no new clients: the listener closes at once.
  post([this, listener] {
    if (!dead_) add(std::move(*listener));
  });
  return id;
}

bool SshWorker::alive() {
  if (dead_) return false;
  auto reply = std::make_shared<Reply>();
  const bool posted = post([this, reply] {
    if (!dead_ && !probedAt_) probe();
    if (dead_) return reply->finish(LinkLost);
    waiters_.push_back(reply);
  });
  // The worker gives its verdict once the link has been silent for the
  // time-out; the margin only covers a worker slow to get there.
  return posted && reply->wait(timeoutMs_ + 1000) == Ok;
}

void SshWorker::removeForward(int id) {
  auto reply = std::make_shared<Reply>();
  const bool posted = post([this, id, reply] {
    bool draining = false;
    for (auto& job : jobs_)
      if (job->group() == id && !job->finished()) draining |= job->drain();
    if (draining)
      drains_.push_back({id, Clock::now() + kDrainBound, reply});
    else
      reply->finish(Ok);
  });
  if (posted) reply->wait(timeoutMs_);
}

// Each removed forward is answered once its connections are done, or at its
// bound, when those left are cut.
void SshWorker::settleDrains() {
  const auto now = Clock::now();
  std::erase_if(drains_, [&](const Drain& d) {
    bool left = false;
    for (auto& job : jobs_) {
      if (job->group() != d.group || job->finished()) continue;
      if (now < d.due)
        left = true;
      else
        job->cancel();
    }
    if (!left) d.reply->finish(Ok);
    return !left;
  });
}

void SshWorker::answerDrains() {
  for (auto& d : drains_) d.reply->finish(Ok);
  drains_.clear();
}

void SshWorker::runRequests() {
  std::deque<Request> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.swap(requests_);
  }
  for (auto& r : requests) r();
}

// Everything libssh and the local sockets can do without waiting is done
// before the thread sleeps: libssh may have read the socket for one channel
// while stepping another, so the loop goes on until a sweep moves nothing.
void SshWorker::run() {
  std::vector<pollfd> fds;
  std::vector<ChannelJob*> watched;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    runRequests();
    if (dead_) jobs_.clear();
    busy_ = false;
    for (int i = 0; !dead_ && i < kMaxSweeps; ++i) {
      if (!sweep()) break;
      busy_ = i + 1 == kMaxSweeps;
    }
    if (!dead_) keepalive();
    settleDrains();
    fds.clear();
    watched.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    if (!dead_) {
      const bool writePending = ssh_get_poll_flags(session_) & SSH_WRITE_PENDING;
      fds.push_back({sock_, static_cast<short>(POLLIN | (writePending ? POLLOUT : 0)), 0});
      for (auto& job : jobs_) {
        const pollfd p = job->watch();
        if (p.fd < 0) continue;
        fds.push_back(p);
        watched.push_back(job.get());
      }
    }
    int n;
    do {
      n = ::poll(fds.data(), fds.size(), pollTimeout());
    } while (n < 0 && errno == EINTR);
    if (fds[0].revents) {
      uint64_t count;
      (void)!::read(wakeFd_, &count, sizeof count);
    }
    if (dead_) continue;
    if (fds[1].revents) sockReady_ = true;
    for (size_t i = 0; i < watched.size(); ++i) watched[i]->polled(fds[i + 2].revents);
  }
}

// One pass over the socket and every job; true when anything moved.
bool SshWorker::sweep() {
  bool moved = false;
  if (sockReady_ || (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)) {
    sockReady_ = false;
    moved = pump();
    if (dead_) return false;
  }
  // Jobs added while stepping (accepted clients) are stepped in this pass too.
  for (size_t i = 0; i < jobs_.size(); ++i) {
    moved |= jobs_[i]->step(*this);
    if (dead_) return false;
  }
  jobs_.erase(
      std::remove_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return j->finished(); }),
      jobs_.end());
  return moved;
}

// Lets libssh read and write the socket; what it reads reaches the jobs
// through their channel callbacks. libssh reads 4 KiB per poll, so it polls
// again at once while the socket has more. True when anything happened.
bool SshWorker::pump() {
  bool any = false;
  for (int i = 0; i < kMaxPumps; ++i) {
    const int rc = ssh_event_dopoll(event_, 0);
    if (linkBroken()) return true;
    if (rc != SSH_OK) break;
    any = true;
  }
  noteHeard();
  return any;
}

// TCP cannot tell a server that stopped answering (its host or a middlebox
// still acknowledges every byte) from one that has nothing to say, and the
// forward cannot tell a client waiting for the rest of a reply from an idle
// one. So the server is asked: a keepalive that it must answer goes out once
// it has been quiet for half the time-out, whatever the link carries. A link
// silent for the whole time-out is taken for dead, and with it every
// forwarded connection, so nothing waits on it any longer: a stall is told by
// the time-out of its start, even when it starts in the middle of a reply.
void SshWorker::keepalive() {
  noteHeard();
  const auto now = Clock::now();
  if (!probedAt_) {
    if (now >= lastHeard_ + timeout() / 2) probe();
  } else if (now >= verdictDue()) {
    fail();
  }
}

std::chrono::milliseconds SshWorker::timeout() const {
  return std::chrono::milliseconds(timeoutMs_);
}

// Silent for the time-out, and a keepalive unanswered for a moment at least:
// one sent late (asked for by alive()) still gets its chance.
SshWorker::Clock::time_point SshWorker::verdictDue() const {
  const auto grace = std::chrono::milliseconds(std::min(1000, timeoutMs_ / 4));
  return std::max(lastHeard_ + timeout(), *probedAt_ + grace);
}

void SshWorker::probe() {
  noteHeard();  // what came before the keepalive is no answer to it
  const uint64_t before = packets_.out_packets;
  // libssh keeps one global request at a time: a call while the last one's
  // answer is unread only collects it, so the second call sends. When both
  // send nothing a request is still unanswered, and its answer serves.
  ssh_send_keepalive(session_);
  if (packets_.out_packets == before) ssh_send_keepalive(session_);
  probedAt_ = Clock::now();
  linkBroken();
}

void SshWorker::noteHeard() {
  if (packets_.in_packets == heardSeen_) return;
  heardSeen_ = packets_.in_packets;
  lastHeard_ = Clock::now();
  probedAt_.reset();
  answerWaiters(Ok);
}

void SshWorker::answerWaiters(Error code) {
  for (auto& w : waiters_) w->finish(code);
  waiters_.clear();
}

bool SshWorker::linkBroken() {
  if (dead_) return true;
  if (ssh_is_connected(session_) && !(ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
    return false;
  fail();
  return true;
}

// The link is dead: every client's connection ends, every waiting caller is
// told, new clients are refused (the listeners close), and the socket is shut
// at once, so that the server ends the session as soon as the line lets it
// through: the forward's channels close and the database rolls back what they
// left open. The descriptor itself is closed only with the session, so its
// number cannot pass to another file meanwhile; one that libssh closed on
// the server's end is left alone.
// Jobs are only marked here (one of them may be stepping); the loop drops them.
void SshWorker::fail() {
  if (!dead_ && ssh_get_fd(session_) == sock_) ::shutdown(sock_, SHUT_RDWR);
  dead_ = true;
  for (auto& job : jobs_) job->linkLost();
  answerDrains();
  answerWaiters(LinkLost);
}

// Asleep until the next keepalive or verdict is due.
int SshWorker::pollTimeout() const {
  if (dead_) return -1;
  if (busy_) return 0;
  auto due = probedAt_ ? verdictDue() : lastHeard_ + timeout() / 2;
  for (const Drain& d : drains_) due = std::min(due, d.due);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
  return static_cast<int>(std::max<long long>(1, left.count() + 1));
}
