#pragma once
// Inside the SSH layer only: the thread that owns the libssh session once the
// forward or a remote command starts. Other threads post requests to it; it
// alone calls libssh, so the forward's channels and the commands never meet
// inside the library at the same time. It also keeps asking the server
// whether it still answers, and ends the link when it does not.

#include <libssh/libssh.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ssh/ssherror.h"
#include "ssh/sshjob.h"

class Reply;

class SshWorker : private JobContext {
 public:
  SshWorker(ssh_session session, int sock, int timeoutMs);
  ~SshWorker();
  SshWorker(const SshWorker&) = delete;
  SshWorker& operator=(const SshWorker&) = delete;

  sshlayer::Error start();
  // Ends every job and the thread; the session is the caller's again.
  void stop();
  bool dead() const { return dead_; }
  // Whether the server answers: a keepalive is sent unless one is on its way
  // already, and the caller waits for the server's next word or for the
  // verdict, which comes once the link has been silent for the time-out.
  bool alive();

  // Runs a command; returns once the server accepted or refused it, or after
  // timeoutMs.
  sshlayer::Error execute(const QByteArray& command, int timeoutMs);
  // Takes a listening socket and forwards what it accepts; returns its id.
  int addForward(int fd, const QByteArray& remoteHost, int remotePort);
  // Closes the listener at once and its connections once they are done:
  // one whose client has ended still carries its last bytes to the server,
  // within a short bound. Returns when that is over.
  void removeForward(int id);

 private:
  using Clock = std::chrono::steady_clock;
  using Request = std::function<void()>;
  bool post(Request request);
  void wake();
  void run();
  void runRequests();
  bool sweep();
  bool pump();
  int pollTimeout() const;
  std::chrono::milliseconds timeout() const;
  Clock::time_point verdictDue() const;
  void keepalive();
  void probe();
  void noteHeard();
  void answerWaiters(sshlayer::Error code);
  void settleDrains();
  void answerDrains();
  void fail();

  ssh_session session() const override { return session_; }
  bool linkBroken() override;
  void add(std::unique_ptr<ChannelJob> job) override { jobs_.push_back(std::move(job)); }

  ssh_session session_;
  int sock_;
  int timeoutMs_;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> dead_{false};
  std::atomic<int> nextId_{1};

  std::mutex mutex_;  // guards requests_ and stopping_
  std::deque<Request> requests_;
  bool stopping_ = false;

  // Worker thread only.
  ssh_event event_ = nullptr;
  std::vector<std::unique_ptr<ChannelJob>> jobs_;
  bool sockReady_ = false;
  bool busy_ = false;  // the last sweeps ended with work left

  // Whether the server still answers (worker thread only). libssh counts the
  // packets it receives: any packet from the server is a sign of life.
  ssh_counter_struct packets_{};
  uint64_t heardSeen_ = 0;
  Clock::time_point lastHeard_;
  std::optional<Clock::time_point> probedAt_;    // a keepalive awaits its answer
  std::vector<std::shared_ptr<Reply>> waiters_;  // callers of alive()

  // Forwards being removed whose connections still finish (worker thread only).
  struct Drain {
    int group;
    Clock::time_point due;
    std::shared_ptr<Reply> reply;
  };
  std::vector<Drain> drains_;
};
