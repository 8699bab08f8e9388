#pragma once
// Inside the SSH layer only: one remote command on its own channel. The
// caller waits for the server to accept or refuse it, not for it to end; its
// output is read and dropped until the server closes the channel.

#include <QByteArray>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ssh/ssherror.h"
#include "ssh/sshjob.h"

// The answer a caller in another thread waits for.
class Reply {
 public:
  void finish(sshlayer::Error code);
  // The code, or TimedOut (and the job is told to give up) after timeoutMs.
  sshlayer::Error wait(int timeoutMs);
  bool cancelled();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool cancelled_ = false;
  sshlayer::Error code_ = sshlayer::Ok;
};

class RemoteCommand : public ChannelJob, private SshChannel::Events {
 public:
  RemoteCommand(ssh_session session, QByteArray command, std::shared_ptr<Reply> reply);

  bool step(JobContext& ctx) override;
  bool finished() const override { return state_ == State::Done; }
  void linkLost() override;
  void cancel() override;

 private:
  enum class State { Opening, Requesting, Draining, Done };
  int onData(const char*, size_t size, bool) override { return static_cast<int>(size); }
  void onEof() override { ended_ = true; }
  void onClose() override { ended_ = true; }
  bool fail(JobContext& ctx, sshlayer::Error code);
  void end();

  SshChannel channel_;
  QByteArray command_;
  std::shared_ptr<Reply> reply_;
  State state_ = State::Opening;
  bool ended_ = false;
};
