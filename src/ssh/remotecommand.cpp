#include "remotecommand.h"

#include "ssherror.h"

using namespace sshlayer;

void Reply::finish(int code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_done) return;
  m_done = true;
  m_code = code;
  m_cv.notify_all();
}

int Reply::wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] { return m_done; })) {
    m_cancelled = true;
    return TimedOut;
  }
  return m_code;
}

bool Reply::cancelled() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cancelled;
}

RemoteCommand::RemoteCommand(ssh_session session, QByteArray command, std::shared_ptr<Reply> reply)
    : m_channel(session, this), m_command(std::move(command)), m_reply(std::move(reply)) {}

bool RemoteCommand::step(JobContext& ctx) {
  switch (m_state) {
    case State::Opening: {
      // A caller that gave up before the command went out gets nothing run.
      if (m_reply->cancelled()) {
        end();
        return true;
      }
      if (!m_channel.get()) return fail(ctx, ChannelRefused);
      const int rc = ssh_channel_open_session(m_channel.get());
      if (rc == SSH_AGAIN) return false;
      if (rc != SSH_OK) return fail(ctx, ChannelRefused);
      m_state = State::Requesting;
      m_since = Clock::now();
      return true;
    }
    case State::Requesting: {
      const int rc = ssh_channel_request_exec(m_channel.get(), m_command.constData());
      if (rc == SSH_AGAIN) return false;
      if (rc != SSH_OK) return fail(ctx, CommandRefused);
      m_reply->finish(Ok);
      m_state = State::Draining;
      return true;
    }
    case State::Draining:
      if (!m_ended) return false;
      end();
      return true;
    case State::Done:
      break;
  }
  return false;
}

bool RemoteCommand::fail(JobContext& ctx, int code) {
  if (ctx.linkBroken()) return true;  // the worker tells the caller
  m_reply->finish(code);
  end();
  return true;
}

void RemoteCommand::end() {
  m_channel.release();
  m_state = State::Done;
}

bool RemoteCommand::awaitsServer(Clock::time_point* since) const {
  if (m_state != State::Opening && m_state != State::Requesting) return false;
  *since = m_since;
  return true;
}

void RemoteCommand::linkLost() {
  m_channel.forget();
  m_reply->finish(LinkLost);
  m_state = State::Done;
}

void RemoteCommand::cancel() {
  m_reply->finish(Closed);
  end();
}
