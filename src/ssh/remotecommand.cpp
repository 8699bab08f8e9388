/*
 * Runs one remote command as a job driven by repeated step calls, and reports to a waiting thread
 * through a shared Reply. step opens a session channel, requests the exec and finishes the Reply
 * with Ok once the server accepts. It then keeps the channel until the server's EOF or close
 * before releasing it. Reply guards its flags and code with a mutex so only the first finish
 * counts, and a timed-out wait marks it cancelled, which step checks before opening.
 */
#include "ssh/remotecommand.h"

#include "ssh/ssherror.h"

using namespace sshlayer;

void Reply::finish(Error code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later finishes are ignored, so a cancel or a lost link after Ok leaves Ok.
  if (done_) return;
  done_ = true;
  code_ = code;
  cv_.notify_all();
}

Error Reply::wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                    [&] { return done_; })) {
    cancelled_ = true;
    // cancelled_ is set only on a timeout, and the job looks at it only while Opening.
    return TimedOut;
  }
  return code_;
}

bool Reply::cancelled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

RemoteCommand::RemoteCommand(ssh_session session, QByteArray command, std::shared_ptr<Reply> reply)
    : channel_(session, this), command_(std::move(command)), reply_(std::move(reply)) {}

bool RemoteCommand::step(JobContext& ctx) {
  switch (state_) {
    case State::Opening: {
      // A caller that gave up before the command went out gets nothing run.
      if (reply_->cancelled()) {
        end();
        return true;
      }
      if (!channel_.get()) return fail(ctx, ChannelRefused);
      const int rc = ssh_channel_open_session(channel_.get());
      if (rc == SSH_AGAIN) return false;
      if (rc != SSH_OK) return fail(ctx, ChannelRefused);
      state_ = State::Requesting;
      return true;
    }
    case State::Requesting: {
      const int rc = ssh_channel_request_exec(channel_.get(), command_.constData());
      if (rc == SSH_AGAIN) return false;
      if (rc != SSH_OK) return fail(ctx, CommandRefused);
      reply_->finish(Ok);
      state_ = State::Draining;
      return true;
    }
    case State::Draining:
      if (!ended_) return false;
      end();
      return true;
    case State::Done:
      break;
  }
  return false;
}

bool RemoteCommand::fail(JobContext& ctx, Error code) {
  if (ctx.linkBroken()) return true;  // the worker tells the caller
  reply_->finish(code);
  end();
  return true;
}

void RemoteCommand::end() {
  channel_.release();
  state_ = State::Done;
}

void RemoteCommand::linkLost() {
  channel_.forget();
  reply_->finish(LinkLost);
  state_ = State::Done;
}

void RemoteCommand::cancel() {
  reply_->finish(Closed);
  end();
}
