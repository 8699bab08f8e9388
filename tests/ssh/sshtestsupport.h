#pragma once
// Helpers of the SSH tests: the event server's settings, logged-in sessions,
// and small TCP servers on loopback that the forward can lead to.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ssh/ssh2session.h"
#include "support/linkrelay.h"

namespace sshtest {

QString address();
int sshPort();
int keyboardPort();
QString account();
QString password();

// The event server's sshds that the link tests run against: OpenSSH as
// installed, and one that keeps only the algorithms hardening guides leave.
struct Server {
  const char* name;
  const char* portKey;  // in server.env
  const char* logKey;
  int port() const;
  QString log() const;  // its log file
};
const Server& defaultServer();
const Server& hardenedServer();
const Server& keyboardServer();  // keyboard-interactive only
inline std::ostream& operator<<(std::ostream& out, const Server& s) { return out << s.name; }
inline std::string serverName(const ::testing::TestParamInfo<Server>& info) {
  return info.param.name;
}

// The lines of a server's log that name the client port of a connection.
QStringList logLinesOfPort(const Server& server, int clientPort, qint64 from = 0);
using linktest::localPortOf;
// The server's processes that hold the connection from clientPort.
QList<int> serverProcessesOf(const Server& server, int clientPort);

// A session on the event server's sshd, handshake done and logged in with the
// password; the test fails when any step does.
std::unique_ptr<SSH2Session> loggedInSession(int port = sshPort(), int timeOutSeconds = 10);

// A port on 127.0.0.1 that nobody listens on right now.
int freePort();
// A blocking client socket connected to 127.0.0.1:port, or -1.
int connectLocal(int port);
bool sendAll(int fd, const QByteArray& data);
// Reads until EOF (or an error, or timeoutMs without a byte).
QByteArray readToEnd(int fd, int timeoutMs = 20000);
// True when the peer ended the connection (EOF or reset) within timeoutMs.
bool seesEnd(int fd, int timeoutMs);
// Deterministic bytes that differ from one offset to the next.
QByteArray pattern(qsizetype size, quint32 seed);

// A TCP server on loopback, one thread per connection. Echo sends every byte
// back and, after the client's EOF, ends the connection; Greet sends a line and
// closes at once.
class LocalServer {
 public:
  enum class Mode { Echo, Greet };
  explicit LocalServer(Mode mode);
  ~LocalServer();
  int port() const { return m_port; }
  int ended() const { return m_ended; }  // connections finished so far

 private:
  void acceptLoop();
  void serve(int fd);
  Mode m_mode;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_ended{0};
  std::mutex m_mutex;
  std::vector<int> m_fds;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

// A loopback port whose listener's queue is full: it drops further SYNs, so
// a connect to it gets no answer at all.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int port() const { return m_port; }

 private:
  int m_listen = -1;
  int m_port = 0;
  std::vector<int> m_fillers;
};

// Between the client and sshd: cuts or holds the link.
using Relay = linktest::Relay;

}  // namespace sshtest
