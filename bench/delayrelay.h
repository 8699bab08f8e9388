/*
 * Forwards each loopback connection to the target port through four threads, two per direction: a
 * reader stamps every received chunk with its due time and queues it, and a writer sleeps until
 * that time and sends it on. The acceptor starts the pumps and the destructor joins them, so the
 * relay can carry several connections in turn. One round-trip counter is shared by every
 * connection.
 */
#pragma once
// A TCP relay on its own loopback port that holds every chunk for a fixed time
// in each direction: a slow link for one program, nothing else on the machine
// slowed. It counts round trips as the client sees them: a client-to-server
// burst that starts after the server last spoke.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DelayRelay {
 public:
  DelayRelay(int targetPort, std::chrono::milliseconds delay)
      : targetPort_(targetPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(listener_, 4);
    // The port was left zero, so the kernel picked a free one; getsockname reads it back for
    // port().
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  // stop_ is set first so readers see it whenever their 200 ms poll times out; the acceptor is
  // joined before pumps_ is walked so the vector no longer grows, and each writer ends once its
  // reader marks the direction closed.
  ~DelayRelay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (std::thread& t : pumps_) t.join();
  }

  int port() const { return port_; }
  long roundTrips() const { return turns_.load(); }

 private:
  struct Chunk {
    std::chrono::steady_clock::time_point due;
    std::vector<char> bytes;
  };
  struct Direction {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Chunk> queue;
    bool closed = false;
  };

  void acceptLoop() {
    while (!stop_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(targetPort_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      int one = 1;
      // Without Nagle batching each chunk leaves as soon as its writer sends it, so the fixed
      // delay is the only one added.
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Each direction is shared by its reader and writer threads; the shared_ptr keeps it alive
      // until both have ended.
      auto up = std::make_shared<Direction>();
      auto down = std::make_shared<Direction>();
      pumps_.emplace_back([this, client, up] { read(client, *up, true); });
      pumps_.emplace_back([server, up] { write(server, *up); });
      pumps_.emplace_back([this, server, down] { read(server, *down, false); });
      pumps_.emplace_back([client, down] { write(client, *down); });
    }
  }

  void read(int fd, Direction& d, bool fromClient) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) == 0) {
        if (stop_) break;
        continue;
      }
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      if (fromClient) {
        // The flag starts true, so the first client chunk counts as a turn; the sequence client,
        // client, server, client counts 2.
        if (lastFromServer_.exchange(false)) ++turns_;
      } else {
        lastFromServer_ = true;
      }
      std::lock_guard lock(d.m);
      // Due times come from a monotonic clock in arrival order, so the writer's back-to-back
      // sleeps add nothing beyond delay_; at 200 ms a request and its reply take 400 ms more.
      d.queue.push_back(
          {std::chrono::steady_clock::now() + delay_, {buffer.begin(), buffer.begin() + n}});
      d.cv.notify_one();
    }
    std::lock_guard lock(d.m);
    d.closed = true;
    d.cv.notify_one();
  }

  static void write(int fd, Direction& d) {
    for (;;) {
      Chunk c;
      {
        std::unique_lock lock(d.m);
        d.cv.wait(lock, [&] { return d.closed || !d.queue.empty(); });
        // A closed direction is still drained; only closed and empty ends the loop, and then the
        // peer gets end of stream.
        if (d.queue.empty()) break;
        c = std::move(d.queue.front());
        d.queue.pop_front();
      }
      std::this_thread::sleep_until(c.due);
      for (std::size_t sent = 0; sent < c.bytes.size();) {
        const ssize_t n = ::send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
      }
    }
    ::shutdown(fd, SHUT_WR);
  }

  int targetPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lastFromServer_{true};
  std::atomic<long> turns_{0};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};
