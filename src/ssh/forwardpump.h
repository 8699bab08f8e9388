#pragma once
// Inside the SSH layer only: the local port forward. A listener accepts local
// clients; each client gets a direct-tcpip channel to the remote address, and
// the pump moves bytes both ways with bounded buffers on each side.

#include <QByteArray>
#include <cstddef>
#include <memory>

#include "ssh/sshjob.h"

class ForwardListener : public ChannelJob {
 public:
  ForwardListener(int fd, QByteArray remoteHost, int remotePort, int group);
  ~ForwardListener() override;

  bool step(JobContext& ctx) override;
  pollfd watch() const override { return {fd_, POLLIN, 0}; }
  void polled(short revents) override { ready_ = revents != 0; }
  bool finished() const override { return fd_ < 0; }
  void linkLost() override { cancel(); }
  void cancel() override;

 private:
  int fd_;
  QByteArray remoteHost_;
  int remotePort_;
  bool ready_ = true;
};

class ForwardConn : public ChannelJob, private SshChannel::Events {
 public:
  ForwardConn(ssh_session session, int fd, QByteArray remoteHost, int remotePort, int group);
  ~ForwardConn() override;

  bool step(JobContext& ctx) override;
  pollfd watch() const override;
  void polled(short revents) override;
  bool finished() const override { return state_ == State::Done; }
  void linkLost() override;
  void cancel() override;
  bool drain() override;

 private:
  // Bytes waiting for one side, at stable addresses until consumed. Grown as
  // the bytes need it, never zeroed: each connection pays only for what it
  // carries.
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0, head = 0, tail = 0;
    size_t size() const { return tail - head; }
    const char* data() const { return bytes.get() + head; }
    void consume(size_t n);
    char* prepare(size_t n);
    void commit(size_t n) { tail += n; }
  };
  enum class State { Opening, Live, Done };

  int onData(const char* data, size_t size, bool isStderr) override;
  void onEof() override { remoteEof_ = true; }
  void onClose() override { remoteEof_ = remoteClosed_ = true; }

  bool open(JobContext& ctx);
  bool readLocal();
  bool writeLocal();
  bool writeRemote(JobContext& ctx);
  bool sendEof(JobContext& ctx);
  bool pullHeld();
  bool clientEnded() const;
  bool failed(JobContext& ctx);
  void end();

  SshChannel channel_;
  int fd_;
  QByteArray remoteHost_, peerHost_;
  int remotePort_, peerPort_ = 0;
  State state_ = State::Opening;
  Buffer toRemote_, toLocal_;
  bool readable_ = true, writable_ = true;
  bool localEof_ = false, eofSent_ = false, localShut_ = false, localBroken_ = false;
  bool remoteEof_ = false, remoteClosed_ = false;
  bool held_ = false;  // libssh keeps data the local buffer had no room for
};
