#pragma once
// Inside the SSH layer only: one remote command on its own channel. The
// caller waits for the server to accept or refuse it, not for it to end; its
// output is read and dropped until the server closes the channel.

#include <QByteArray>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "sshjob.h"

// The answer a caller in another thread waits for.
class Reply {
 public:
  void finish(int code);
  // The code, or TimedOut (and the job is told to give up) after timeoutMs.
  int wait(int timeoutMs);
  bool cancelled();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  bool m_cancelled = false;
  int m_code = 0;
};

class RemoteCommand : public ChannelJob, private SshChannel::Events {
 public:
  RemoteCommand(ssh_session session, QByteArray command, std::shared_ptr<Reply> reply);

  bool step(JobContext& ctx) override;
  bool awaitsServer(Clock::time_point* since) const override;
  bool finished() const override { return m_state == State::Done; }
  void linkLost() override;
  void cancel() override;

 private:
  enum class State { Opening, Requesting, Draining, Done };
  int onData(const char*, size_t size, bool) override { return static_cast<int>(size); }
  void onEof() override { m_ended = true; }
  void onClose() override { m_ended = true; }
  bool fail(JobContext& ctx, int code);
  void end();

  SshChannel m_channel;
  QByteArray m_command;
  std::shared_ptr<Reply> m_reply;
  State m_state = State::Opening;
  Clock::time_point m_since = Clock::now();
  bool m_ended = false;
};
