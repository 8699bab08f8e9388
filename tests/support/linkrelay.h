#pragma once
// What a bad line does to the program's SSH link, on loopback: a relay
// between the client and sshd that can cut every connection or hold every
// byte (TCP stays up, as when a router or the far host stops answering), and
// the sshd processes serving one client, which can be stopped and continued.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace linktest {

// Passes bytes between a loopback port and a target port. cut() ends every
// connection through it at once, as when the link dies; hold() keeps every
// byte back (the connections stay up) until release(); holdAfter(n) lets n
// more bytes reach the client first, so a stall can start in the middle of a
// reply. clientClosed() tells whether a client ended its side, held or not.
class Relay {
 public:
  explicit Relay(int targetPort) : m_target(targetPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::listen(m_listen, 64) == 0 &&
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      m_port = ntohs(a.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread(&Relay::run, this);
  }
  ~Relay() {
    cut();
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return m_port; }
  void cut() { set(m_cut, true); }
  void hold() { set(m_held, true); }
  void holdAfter(size_t bytes) {
    m_budget = static_cast<long long>(bytes);
    set(m_held, bytes == 0);
  }
  // Passes what the client sends but keeps back every reply, as a link that
  // dies once a request has reached the server.
  void holdReplies() { set(m_repliesHeld, true); }
  // Keeps back whatever the client sends from now on, while what the server
  // sent still reaches it: a line that takes nothing more from the client,
  // whatever it was still receiving.
  void holdRequests() { set(m_requestsHeld, true); }
  void release() {
    m_budget = -1;
    m_repliesHeld = false;
    m_requestsHeld = false;
    set(m_held, false);
  }
  bool clientClosed() const { return m_clientClosed; }
  // Bytes the clients have sent that the relay has not passed on yet: what a
  // hold keeps back.
  size_t requestsWaiting() {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    size_t total = 0;
    for (int fd : m_clients) {
      int n = 0;
      if (::ioctl(fd, FIONREAD, &n) == 0 && n > 0) total += static_cast<size_t>(n);
    }
    return total;
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void set(std::atomic<bool>& flag, bool value) {
    flag = value;
    (void)!::write(m_wake[1], "x", 1);
  }

  static bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void run() {
    struct Pair {
      int fd[2];  // client side, server side
      bool eof[2] = {false, false};
      bool endSeen = false;  // the client's end, seen while held
    };
    std::vector<Pair> pairs;
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, int>> owners;
    while (!m_cut) {
      fds.clear();
      owners.clear();
      fds.push_back({m_wake[0], POLLIN, 0});
      fds.push_back({m_listen, POLLIN, 0});
      // While held nothing is read, so the bytes wait in the kernels' buffers;
      // a client's end of its side is still seen (POLLRDHUP needs no read).
      for (size_t i = 0; i < pairs.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
          if (pairs[i].eof[side] || (side == 1 && m_repliesHeld) || (side == 0 && m_requestsHeld))
            continue;
          if (m_held && (side == 1 || pairs[i].endSeen)) continue;
          fds.push_back({pairs[i].fd[side], static_cast<short>(m_held ? POLLRDHUP : POLLIN), 0});
          owners.emplace_back(i, side);
        }
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (m_cut) break;
      if (fds[0].revents) {
        char drain[64];
        (void)!::read(m_wake[0], drain, sizeof drain);
        continue;
      }
      if (fds[1].revents & POLLIN) {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        const sockaddr_in target = loopback(m_target);
        if (server >= 0 &&
            ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
          pairs.push_back(Pair{{client, server}});
          std::lock_guard<std::mutex> lock(m_clientsMutex);
          m_clients.push_back(client);
        } else {
          if (server >= 0) ::close(server);
          if (client >= 0) ::close(client);
        }
        continue;
      }
      char buffer[65536];
      for (size_t k = 0; k < owners.size(); ++k) {
        const short revents = fds[2 + k].revents;
        if (!revents) continue;
        Pair& p = pairs[owners[k].first];
        const int side = owners[k].second;
        if (m_held) {
          if (revents & (POLLRDHUP | POLLHUP | POLLERR)) m_clientClosed = p.endSeen = true;
          continue;
        }
        // Towards the client only what the budget of holdAfter() leaves.
        const long long budget = side == 1 ? m_budget.load() : -1;
        const size_t want =
            budget < 0 ? sizeof buffer : std::min(sizeof buffer, static_cast<size_t>(budget));
        const ssize_t n = want > 0 ? ::recv(p.fd[side], buffer, want, 0) : 0;
        if (n > 0) {
          sendAll(p.fd[1 - side], buffer, static_cast<size_t>(n));
          if (budget >= 0 && (m_budget -= n) <= 0) m_held = true;
        } else if (want > 0 && (n == 0 || errno != EINTR)) {
          if (side == 0) m_clientClosed = true;
          p.eof[side] = true;
          ::shutdown(p.fd[1 - side], SHUT_WR);
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_clientsMutex);
      m_clients.clear();
    }
    for (Pair& p : pairs) {
      // A reset on both sides: the link is gone, not politely closed.
      for (int fd : p.fd) {
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
      }
    }
  }

  int m_target;
  int m_listen = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_cut{false};
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_repliesHeld{false};
  std::atomic<bool> m_requestsHeld{false};
  std::atomic<long long> m_budget{-1};  // bytes the client may still get; -1: no limit
  std::atomic<bool> m_clientClosed{false};
  std::mutex m_clientsMutex;
  std::vector<int> m_clients;  // the client side of every pair, for requestsWaiting()
  std::thread m_thread;
};

// The local port of a connected socket.
inline int localPortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// The processes that hold the established connection between the server's
// port and a client's port (sshd's per-connection processes).
inline std::vector<int> processesServing(int serverPort, int clientPort) {
  QProcess ss;
  ss.start(QStringLiteral("ss"),
           {QStringLiteral("-Htnp"), QStringLiteral("state"), QStringLiteral("established"),
            QStringLiteral("( sport = :%1 and dport = :%2 )").arg(serverPort).arg(clientPort)});
  ss.waitForFinished(10000);
  std::vector<int> pids;
  static const QRegularExpression pid(QStringLiteral("pid=(\\d+)"));
  for (auto it = pid.globalMatch(QString::fromUtf8(ss.readAllStandardOutput())); it.hasNext();) {
    const int p = it.next().captured(1).toInt();
    if (std::find(pids.begin(), pids.end(), p) == pids.end()) pids.push_back(p);
  }
  return pids;
}

// Stops processes for as long as it lives: a server that is there (its
// kernel acknowledges every byte) and says nothing.
class Stopped {
 public:
  explicit Stopped(std::vector<int> pids) : m_pids(std::move(pids)) {
    for (int p : m_pids) ::kill(p, SIGSTOP);
  }
  ~Stopped() {
    for (int p : m_pids) ::kill(p, SIGCONT);
  }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  std::vector<int> m_pids;
};

}  // namespace linktest
