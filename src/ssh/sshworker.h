#pragma once
// Inside the SSH layer only: the thread that owns the libssh session once the
// forward or a remote command starts. Other threads post requests to it; it
// alone calls libssh, so the forward's channels and the commands never meet
// inside the library at the same time.

#include <libssh/libssh.h>

#include <QByteArray>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sshjob.h"

class SshWorker : private JobContext {
 public:
  SshWorker(ssh_session session, int sock, int timeoutMs);
  ~SshWorker();
  SshWorker(const SshWorker&) = delete;
  SshWorker& operator=(const SshWorker&) = delete;

  int start();  // a code (sshlayer::Error)
  // Ends every job and the thread; the session is the caller's again.
  void stop();
  bool dead() const { return m_dead; }

  // Runs a command; returns once the server accepted or refused it, or after
  // timeoutMs. A code.
  int execute(const QByteArray& command, int timeoutMs);
  // Takes a listening socket and forwards what it accepts; returns its id.
  int addForward(int fd, const QByteArray& remoteHost, int remotePort);
  // Closes the listener and its connections; waits until that is done.
  void removeForward(int id);

 private:
  using Request = std::function<void()>;
  bool post(Request request);
  void wake();
  void run();
  void runRequests();
  bool sweep();
  bool pump();
  int pollTimeout() const;
  bool overdue() const;
  void fail();

  ssh_session session() const override { return m_session; }
  bool linkBroken() override;
  void add(std::unique_ptr<ChannelJob> job) override { m_jobs.push_back(std::move(job)); }

  ssh_session m_session;
  int m_sock;
  int m_timeoutMs;
  int m_wakeFd = -1;
  std::thread m_thread;
  std::atomic<bool> m_dead{false};
  std::atomic<int> m_nextId{1};

  std::mutex m_mutex;  // guards m_requests and m_stopping
  std::deque<Request> m_requests;
  bool m_stopping = false;

  // Worker thread only.
  ssh_event m_event = nullptr;
  std::vector<std::unique_ptr<ChannelJob>> m_jobs;
  bool m_sockReady = false;
  bool m_busy = false;  // the last sweeps ended with work left
};
