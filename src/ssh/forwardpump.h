#pragma once
// Inside the SSH layer only: the local port forward. A listener accepts local
// clients; each client gets a direct-tcpip channel to the remote address, and
// the pump moves bytes both ways with bounded buffers on each side.

#include <QByteArray>
#include <cstddef>
#include <vector>

#include "sshjob.h"

class ForwardListener : public ChannelJob {
 public:
  ForwardListener(int fd, QByteArray remoteHost, int remotePort, int group);
  ~ForwardListener() override;

  bool step(JobContext& ctx) override;
  pollfd watch() const override { return {m_fd, POLLIN, 0}; }
  void polled(short revents) override { m_ready = revents != 0; }
  bool finished() const override { return m_fd < 0; }
  void linkLost() override { cancel(); }
  void cancel() override;

 private:
  int m_fd;
  QByteArray m_remoteHost;
  int m_remotePort;
  bool m_ready = true;
};

class ForwardConn : public ChannelJob, private SshChannel::Events {
 public:
  ForwardConn(ssh_session session, int fd, QByteArray remoteHost, int remotePort, int group);
  ~ForwardConn() override;

  bool step(JobContext& ctx) override;
  pollfd watch() const override;
  void polled(short revents) override;
  bool awaitsServer(Clock::time_point* since) const override;
  bool finished() const override { return m_state == State::Done; }
  void linkLost() override;
  void cancel() override;

 private:
  // Bytes waiting for one side, at stable addresses until consumed.
  struct Buffer {
    std::vector<char> bytes;
    size_t head = 0, tail = 0;
    size_t size() const { return tail - head; }
    const char* data() const { return bytes.data() + head; }
    void consume(size_t n);
    char* prepare(size_t n);
    void commit(size_t n) { tail += n; }
  };
  enum class State { Opening, Live, Done };

  int onData(const char* data, size_t size, bool isStderr) override;
  void onEof() override { m_remoteEof = true; }
  void onClose() override { m_remoteEof = m_remoteClosed = true; }

  bool open(JobContext& ctx);
  bool readLocal();
  bool writeLocal();
  bool writeRemote(JobContext& ctx);
  bool sendEof(JobContext& ctx);
  bool pullHeld();
  bool failed(JobContext& ctx);
  void end();

  SshChannel m_channel;
  int m_fd;
  QByteArray m_remoteHost, m_peerHost;
  int m_remotePort, m_peerPort = 0;
  State m_state = State::Opening;
  Clock::time_point m_since = Clock::now();
  Buffer m_toRemote, m_toLocal;
  bool m_readable = true, m_writable = true;
  bool m_localEof = false, m_eofSent = false, m_localShut = false, m_localBroken = false;
  bool m_remoteEof = false, m_remoteClosed = false;
  bool m_held = false;  // libssh keeps data the local buffer had no room for
};
