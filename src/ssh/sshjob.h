#pragma once
// Inside the SSH layer only: what the worker thread runs. Each job is one
// channel (a forwarded connection or a remote command) or one listening
// socket; the worker steps every job until nothing moves, then sleeps in poll.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <poll.h>

#include <memory>

class ChannelJob;

// What a job may ask of the worker while it steps.
class JobContext {
 public:
  virtual ssh_session session() const = 0;
  // After a libssh call failed: true when the whole link is gone. The worker
  // then ends every job; the caller only returns.
  virtual bool linkBroken() = 0;
  virtual void add(std::unique_ptr<ChannelJob> job) = 0;

 protected:
  ~JobContext() = default;
};

class ChannelJob {
 public:
  explicit ChannelJob(int group = 0) : group_(group) {}
  virtual ~ChannelJob() = default;
  ChannelJob(const ChannelJob&) = delete;
  ChannelJob& operator=(const ChannelJob&) = delete;

  // One pass over what can move without waiting; true when anything did.
  virtual bool step(JobContext& ctx) = 0;
  // The local descriptor to watch (fd -1: none) and what poll said of it.
  virtual pollfd watch() const { return {-1, 0, 0}; }
  virtual void polled(short revents) { (void)revents; }
  virtual bool finished() const = 0;
  // The link died: end the local side and tell whoever waits; no libssh call.
  virtual void linkLost() = 0;
  // Ends the job early (its forward stopped); its channel is closed politely.
  virtual void cancel() = 0;
  // Its forward stops: a job that can end by itself soon goes on to do so
  // (true), any other ends as at cancel(). The worker cancels it at a bound.
  virtual bool drain() {
    cancel();
    return false;
  }

  int group() const { return group_; }

 private:
  int group_;
};

// A channel with this job's callbacks. libssh calls them from inside any call
// on the session, so they only record; the job acts in its next step.
class SshChannel {
 public:
  struct Events {
    virtual int onData(const char* data, size_t size, bool isStderr) = 0;
    virtual void onEof() = 0;
    virtual void onClose() = 0;

   protected:
    ~Events() = default;
  };

  SshChannel(ssh_session session, Events* events);
  ~SshChannel();  // forgets the channel without a libssh call (the session frees it)
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  ssh_channel get() const { return channel_; }
  // Closes and frees the channel (libssh ends it when the server's close
  // arrives); no callback reaches the job afterwards.
  void release();
  // The link died: stop the callbacks and leave the channel to the session.
  void forget();

 private:
  ssh_channel channel_ = nullptr;
  ssh_channel_callbacks_struct callbacks_{};
};
