#pragma once
// Inside the SSH layer only: the connection (socket + libssh2 session) and the
// worker thread that owns it once forwarding or remote commands begin.

#include <libssh2.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SSH2Session;

class SshLink {
 public:
  // Connects to host:port within the time-out and prepares a libssh2 session
  // on the socket. Null (with a libssh2 error code) when that fails.
  static std::shared_ptr<SshLink> open(const QString& host, int port, int timeoutMs,
                                       SSH2Session* owner, int* error);
  ~SshLink();

  int socket() const { return m_sock; }
  // For the blocking calls of the caller's thread; null once the worker owns it.
  LIBSSH2_SESSION* blockingSession() const;
  void setAuthenticated() { m_authenticated = true; }
  bool authenticated() const { return m_authenticated; }
  bool dead() const { return m_dead; }
  void detachOwner() { m_owner = nullptr; }

  // Hands the session to the worker thread (once); false with a reason when
  // the session cannot carry channels.
  bool startWorker(QString* error);
  bool execute(const QByteArray& command, int timeoutMs, QString* error);
  // Takes ownership of a listening socket; returns its id.
  int addListener(int fd, const QByteArray& remoteHost, int remotePort);
  void removeListener(int id);
  // Stops the worker, says goodbye to the server when possible, frees everything.
  void shutdown();

 private:
  SshLink() = default;

  struct Buffer;
  struct Chan;
  struct Listener;
  struct Waiter;
  struct Request;
  enum class Op { None, Open, Write, SendEof, Read, Exec, Drain, Free, Pump };
  enum class Res { Done, Again, ChannelError, Fatal };

  static ssize_t recvHook(libssh2_socket_t sock, void* buffer, size_t length, int flags,
                          void** abstract);
  static void keyboardHook(const char* name, int nameLen, const char* instruction,
                           int instructionLen, int count,
                           const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                           LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract);
  friend class SSH2Session;

  void post(std::unique_ptr<Request> request);
  void wake();
  void run();
  void takeRequests();
  bool sweep();
  bool runOp(Chan* c, Op op);
  Res classify(int rc, Chan* c, Op op);
  bool pump();
  bool accept(Listener& l);
  bool localIo(Chan& c);
  bool advanceOpener();
  bool openChannel(Chan& c);
  bool advance(Chan& c);
  bool forwardData(Chan& c);
  bool writeRemote(Chan& c);
  bool sendEof(Chan& c);
  bool readRemote(Chan& c);
  bool runCommand(Chan& c);
  bool drain(Chan& c);
  bool freeChannel(Chan& c);
  bool roomToSend();
  void abort(Chan& c);
  void fail(int rc);
  void dropEverything();
  void closeAll();
  int pollTimeout() const;
  bool blocked() const { return m_stuck.op != Op::None || m_dead; }

  int m_sock = -1;
  LIBSSH2_SESSION* m_session = nullptr;
  SSH2Session* m_owner = nullptr;
  int m_timeoutMs = 30000;
  bool m_authenticated = false;
  quint64 m_received = 0;  // bytes libssh2 has read from the socket

  std::mutex m_startMutex;
  bool m_workerStarted = false;
  std::thread m_thread;
  int m_wakeFd = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_dead{false};
  std::atomic<int> m_nextListenerId{1};

  std::mutex m_mutex;  // guards m_requests
  std::deque<std::unique_ptr<Request>> m_requests;

  // Worker thread only from here on.
  LIBSSH2_CHANNEL* m_pump = nullptr;  // an idle channel, to let libssh2 read the socket
  bool m_sshReadable = false;
  bool m_needPump = false;       // a reply libssh2 half sent is finished by reading
  bool m_waitRoom = false;        // a message waits for room in the socket's send buffer
  bool m_retrying = false;        // the half-sent call is being made again
  bool m_transportRead = false;   // a channel read of this sweep has read the socket
  std::list<Listener> m_listeners;
  std::list<std::unique_ptr<Chan>> m_chans;
  std::deque<Chan*> m_openQueue;
  Chan* m_opening = nullptr;  // libssh2 opens one channel at a time
  std::chrono::steady_clock::time_point m_openingSince;
  struct {
    Chan* chan = nullptr;
    Op op = Op::None;
  } m_stuck;  // the call that left a half-sent packet: it must be called again first
  std::chrono::steady_clock::time_point m_stuckSince;
  int m_badUse = 0;
  std::vector<char> m_scratch;
};
