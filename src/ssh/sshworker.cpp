#include "sshworker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "forwardpump.h"
#include "remotecommand.h"
#include "ssherror.h"

using namespace sshlayer;

namespace {

constexpr int kMaxSweeps = 64;  // then poll once, so local clients get their turn
constexpr int kMaxPumps = 64;

}  // namespace

SshWorker::SshWorker(ssh_session session, int sock, int timeoutMs)
    : m_session(session), m_sock(sock), m_timeoutMs(timeoutMs) {}

SshWorker::~SshWorker() {
  stop();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

int SshWorker::start() {
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_event = ssh_event_new();
  if (m_wakeFd < 0 || !m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
    m_dead = true;
    return Internal;
  }
  ssh_set_blocking(m_session, 0);
  m_thread = std::thread(&SshWorker::run, this);
  return Ok;
}

void SshWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  if (m_thread.joinable()) {
    wake();
    m_thread.join();
  }
  // Requests posted while the thread was ending are run here: they only
  // create jobs or answer, and every job is ended below.
  runRequests();
  for (auto& job : m_jobs) job->linkLost();
  m_jobs.clear();
  if (m_event) {
    ssh_event_remove_session(m_event, m_session);
    ssh_event_free(m_event);
    m_event = nullptr;
  }
}

bool SshWorker::post(Request request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return false;
    m_requests.push_back(std::move(request));
  }
  wake();
  return true;
}

void SshWorker::wake() {
  const uint64_t one = 1;
  if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

int SshWorker::execute(const QByteArray& command, int timeoutMs) {
  auto reply = std::make_shared<Reply>();
  const bool posted = post([this, command, reply] {
    if (m_dead) {
      reply->finish(LinkLost);
      return;
    }
    add(std::make_unique<RemoteCommand>(m_session, command, reply));
  });
  if (!posted) return Closed;
  return reply->wait(timeoutMs);
}

int SshWorker::addForward(int fd, const QByteArray& remoteHost, int remotePort) {
  const int id = m_nextId++;
  auto listener = std::make_shared<std::unique_ptr<ForwardListener>>(
      std::make_unique<ForwardListener>(fd, remoteHost, remotePort, id));
  // A dead link takes no new clients: the listener closes at once.
  post([this, listener] {
    if (!m_dead) add(std::move(*listener));
  });
  return id;
}

void SshWorker::removeForward(int id) {
  auto reply = std::make_shared<Reply>();
  const bool posted = post([this, id, reply] {
    for (auto& job : m_jobs)
      if (job->group() == id) job->cancel();
    reply->finish(Ok);
  });
  if (posted) reply->wait(m_timeoutMs);
}

void SshWorker::runRequests() {
  std::deque<Request> requests;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    requests.swap(m_requests);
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
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) break;
    }
    runRequests();
    if (m_dead) m_jobs.clear();
    m_busy = false;
    for (int i = 0; !m_dead && i < kMaxSweeps; ++i) {
      if (!sweep()) break;
      m_busy = i + 1 == kMaxSweeps;
    }
    fds.clear();
    watched.clear();
    fds.push_back({m_wakeFd, POLLIN, 0});
    if (!m_dead) {
      const bool writePending = ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING;
      fds.push_back({m_sock, static_cast<short>(POLLIN | (writePending ? POLLOUT : 0)), 0});
      for (auto& job : m_jobs) {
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
      (void)!::read(m_wakeFd, &count, sizeof count);
    }
    if (m_dead) continue;
    if (fds[1].revents) m_sockReady = true;
    for (size_t i = 0; i < watched.size(); ++i) watched[i]->polled(fds[i + 2].revents);
    // A server that owes an answer past the time-out is taken for gone.
    if (overdue()) fail();
  }
}

// One pass over the socket and every job; true when anything moved.
bool SshWorker::sweep() {
  bool moved = false;
  if (m_sockReady || (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING)) {
    m_sockReady = false;
    moved = pump();
    if (m_dead) return false;
  }
  // Jobs added while stepping (accepted clients) are stepped in this pass too.
  for (size_t i = 0; i < m_jobs.size(); ++i) {
    moved |= m_jobs[i]->step(*this);
    if (m_dead) return false;
  }
  m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->finished(); }),
               m_jobs.end());
  return moved;
}

// Lets libssh read and write the socket; what it reads reaches the jobs
// through their channel callbacks. libssh reads 4 KiB per poll, so it polls
// again at once while the socket has more. True when anything happened.
bool SshWorker::pump() {
  bool any = false;
  for (int i = 0; i < kMaxPumps; ++i) {
    const int rc = ssh_event_dopoll(m_event, 0);
    if (linkBroken()) return true;
    if (rc != SSH_OK) break;
    any = true;
  }
  return any;
}

bool SshWorker::linkBroken() {
  if (m_dead) return true;
  if (ssh_is_connected(m_session) && !(ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR))) return false;
  fail();
  return true;
}

// The link is dead: every client's connection ends, every waiting caller is
// told, new clients are refused (the listeners close).
// Jobs are only marked here (one of them may be stepping); the loop drops them.
void SshWorker::fail() {
  m_dead = true;
  for (auto& job : m_jobs) job->linkLost();
}

int SshWorker::pollTimeout() const {
  if (m_dead) return -1;
  if (m_busy) return 0;
  bool any = false;
  ChannelJob::Clock::time_point earliest;
  for (const auto& job : m_jobs) {
    ChannelJob::Clock::time_point since;
    if (!job->awaitsServer(&since)) continue;
    if (!any || since < earliest) earliest = since;
    any = true;
  }
  if (!any) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      earliest + std::chrono::milliseconds(m_timeoutMs) - ChannelJob::Clock::now());
  return static_cast<int>(std::max<long long>(1, left.count() + 1));
}

bool SshWorker::overdue() const {
  const auto now = ChannelJob::Clock::now();
  for (const auto& job : m_jobs) {
    ChannelJob::Clock::time_point since;
    if (job->awaitsServer(&since) && now - since > std::chrono::milliseconds(m_timeoutMs)) return true;
  }
  return false;
}
