// The local port forward over the event server's sshd: real database traffic,
// exact bytes both ways, and the ends of connections on either side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QVariant>
#include <atomic>
#include <mutex>
#include <thread>

#include "ssh/ssh2session.h"
#include "ssh/ssh2tunnel.h"
#include "sshtestsupport.h"
#include "support/serverlog.h"
#include "support/testserver.h"

namespace {

using namespace sshtest;

// A database session through the forward, over either server.
class Forward : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    session = loggedInSession(GetParam().port());
    tunnel = std::make_unique<SSH2Tunnel>(*session);
    tunnel->LocalPort = freePort();
    tunnel->RemotePort = testserver::value("VELMORA_DB_PORT").toInt();
    QString error;
    ASSERT_TRUE(tunnel->Run(&error)) << error.toStdString();
  }

  // Opens a database connection through the forward under the given name.
  // No database is chosen: these tests need only the server, not the event
  // data that other tests reload.
  QSqlDatabase openDatabase(const QString& name) {
    // Qt's MySQL driver counts its connections without a lock.
    std::lock_guard<std::mutex> lock(driverMutex());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(tunnel->LocalPort);
    db.setUserName(account());
    db.setPassword(password());
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=30"));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
  }

  static void closeDatabase(const QString& name) {
    std::lock_guard<std::mutex> lock(driverMutex());
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }

  static std::mutex& driverMutex() {
    static std::mutex m;
    return m;
  }

  std::unique_ptr<SSH2Session> session;
  std::unique_ptr<SSH2Tunnel> tunnel;
};

// Rows 1..count, each with the MD5 of its number, checked one by one.
bool numberedRowsArrive(QSqlDatabase db, int count, QString* fault) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  const QString sql =
      QStringLiteral(
          "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %1) "
          "SELECT n, MD5(n) FROM seq")
          .arg(count);
  if (!q.exec(QStringLiteral("SET SESSION max_recursive_iterations = %1").arg(count + 1)) ||
      !q.exec(sql)) {
    *fault = q.lastError().text();
    return false;
  }
  int expected = 1;
  while (q.next()) {
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::number(expected), QCryptographicHash::Md5).toHex();
    if (q.value(0).toInt() != expected || q.value(1).toByteArray() != md5) {
      *fault = QStringLiteral("row %1 differs").arg(expected);
      return false;
    }
    ++expected;
  }
  if (expected != count + 1) *fault = QStringLiteral("%1 rows of %2").arg(expected - 1).arg(count);
  return expected == count + 1;
}

INSTANTIATE_TEST_SUITE_P(Servers, Forward, ::testing::Values(defaultServer(), hardenedServer()),
                         serverName);

TEST_P(Forward, SeveralDatabaseConnectionsAtOnce) {
  QStringList names;
  QSet<qlonglong> ids;
  for (int i = 0; i < 5; ++i) {
    names << QStringLiteral("forward-%1").arg(i);
    QSqlDatabase db = openDatabase(names.last());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next());
    ids << q.value(0).toLongLong();
  }
  EXPECT_EQ(ids.size(), 5);  // five separate server connections, all open now
  for (int round = 0; round < 3; ++round) {
    for (const QString& name : names) {
      QSqlQuery q(QSqlDatabase::database(name));
      EXPECT_TRUE(q.exec(QStringLiteral("SELECT 40 + %1").arg(round)) && q.next());
      EXPECT_EQ(q.value(0).toInt(), 40 + round);
    }
  }
  for (const QString& name : names) closeDatabase(name);
}

TEST_P(Forward, MultiMegabyteResultsArriveIntactSideBySide) {
  // Three connections stream about 4 MB each at the same time.
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  std::vector<QString> faults(3);
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&, i] {
      const QString name = QStringLiteral("bulk-%1").arg(i);
      if (numberedRowsArrive(openDatabase(name), 110000, &faults[i])) ++good;
      closeDatabase(name);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good, 3) << faults[0].toStdString() << " / " << faults[1].toStdString() << " / "
                     << faults[2].toStdString();
}

TEST_P(Forward, OneLargeValueArrivesWhole) {
  {
    QSqlQuery q(openDatabase(QStringLiteral("large")));
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT REPEAT('x', 4 << 20), REPEAT('yz', 1 << 20)")) &&
                q.next())
        << q.lastError().text().toStdString();
    EXPECT_EQ(q.value(0).toByteArray(), QByteArray(4 << 20, 'x'));
    EXPECT_EQ(q.value(1).toByteArray(), QByteArray("yz").repeated(1 << 20));
  }
  closeDatabase(QStringLiteral("large"));
}

// Forwards to an echo server that the sshd reaches on loopback.
class EchoForward : public ::testing::Test {
 protected:
  void SetUp() override {
    session = loggedInSession();
    tunnel = std::make_unique<SSH2Tunnel>(*session);
    tunnel->LocalPort = freePort();
    tunnel->RemotePort = echo.port();
    ASSERT_TRUE(tunnel->Run());
  }
  LocalServer echo{LocalServer::Mode::Echo};
  std::unique_ptr<SSH2Session> session;
  std::unique_ptr<SSH2Tunnel> tunnel;
};

TEST_F(EchoForward, EveryByteBothWaysOnSeveralConnections) {
  // Each client writes while it reads, then ends its side; the echo server
  // ends its side after the last byte, which the client sees as EOF.
  constexpr int kClients = 4;
  std::vector<QByteArray> sent(kClients), received(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    sent[i] = pattern((6 << 20) + i * 12345, static_cast<quint32>(i + 1));
    clients.emplace_back([&, i] {
      const int fd = connectLocal(tunnel->LocalPort);
      std::thread writer([&] {
        sendAll(fd, sent[i]);
        ::shutdown(fd, SHUT_WR);
      });
      received[i] = readToEnd(fd);
      writer.join();
      ::close(fd);
    });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i)
    EXPECT_TRUE(received[i] == sent[i])
        << "client " << i << ": " << received[i].size() << " of " << sent[i].size() << " bytes";
}

TEST_F(EchoForward, ClosedClientEndsTheFarConnection) {
  const int fd = connectLocal(tunnel->LocalPort);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "ping"));
  char reply[4];
  ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 4);
  ::close(fd);
  for (int i = 0; i < 200 && echo.ended() == 0; ++i) ::usleep(50000);
  EXPECT_EQ(echo.ended(), 1);
}

TEST(ForwardEnds, FarEndClosingEndsTheLocalConnection) {
  LocalServer greeter(LocalServer::Mode::Greet);
  auto session = loggedInSession();
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = greeter.port();
  ASSERT_TRUE(tunnel.Run());
  const int fd = connectLocal(tunnel.LocalPort);
  EXPECT_EQ(readToEnd(fd), QByteArray("hello from the far side\n"));  // then EOF
  ::close(fd);
}

TEST(ForwardEnds, UnreachableTargetClosesTheLocalConnection) {
  auto session = loggedInSession();
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = freePort();  // the server's connect is refused
  ASSERT_TRUE(tunnel.Run());
  const int fd = connectLocal(tunnel.LocalPort);
  EXPECT_TRUE(seesEnd(fd, 20000));
  ::close(fd);
  // The session goes on serving.
  EXPECT_TRUE(session->Execute(QStringLiteral("true")));
}

TEST(ForwardEnds, DeadLinkEndsEveryConnection) {
  LocalServer echo(LocalServer::Mode::Echo);
  Relay link(sshPort());
  auto session = loggedInSession(link.port());
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = echo.port();
  ASSERT_TRUE(tunnel.Run());
  int fds[2];
  for (int& fd : fds) {
    fd = connectLocal(tunnel.LocalPort);
    ASSERT_TRUE(sendAll(fd, "ping"));
    char reply[4];
    ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 4);
  }
  link.cut();
  for (int fd : fds) {
    EXPECT_TRUE(seesEnd(fd, 20000));
    ::close(fd);
  }
  QString error;
  EXPECT_FALSE(session->Execute(QStringLiteral("true"), &error));
  EXPECT_FALSE(error.isEmpty());
  // Nothing listens any more: a new client is refused or sees an immediate end.
  const int late = connectLocal(tunnel.LocalPort);
  if (late >= 0) {
    EXPECT_TRUE(seesEnd(late, 20000));
    ::close(late);
  }
}

// A link the server ended is closed inside libssh, and the socket's number is
// free again: the session's end must not close whatever file has it now.
TEST(ForwardEnds, TheEndOfADeadSessionClosesNoOtherFile) {
  Relay link(sshPort());
  auto session = loggedInSession(link.port());
  ASSERT_TRUE(session->Execute(QStringLiteral("true")));  // the worker owns the link
  const int sock = session->Handle();
  link.cut();
  EXPECT_FALSE(session->IsAlive());
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  if (::fcntl(sock, F_GETFD) == -1) ASSERT_EQ(::dup2(other[0], sock), sock);
  session.reset();
  EXPECT_NE(::fcntl(sock, F_GETFD), -1);
  if (sock != other[0]) ::close(sock);
  ::close(other[0]);
  ::close(other[1]);
}

// A database connection (not yet opened) to the server through a forward's
// local port, waiting at most readTimeoutS for an answer.
QSqlDatabase databaseThrough(const QString& name, int port, int readTimeoutS) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
  db.setHostName(QStringLiteral("127.0.0.1"));
  db.setPort(port);
  db.setUserName(account());
  db.setPassword(password());
  db.setConnectOptions(
      QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=%1").arg(readTimeoutS));
  return db;
}

// A database connection that says goodbye and closes right before its forward
// and the session end, as at the program's quit: the goodbye reaches the
// server first, so the server does not count the connection as aborted. One
// still open when the forward ends is cut, and counted so. A race lost most
// times when the forward cut the first: some rounds show it.
TEST(ForwardEnds, AClosedClientsGoodbyeReachesTheServerBeforeTheSessionEnds) {
  const QString direct = QStringLiteral("direct");
  QSqlDatabase watcher = databaseThrough(direct, testserver::value("VELMORA_DB_PORT").toInt(), 10);
  ASSERT_TRUE(watcher.open()) << watcher.lastError().text().toStdString();
  testserver::ServerLog log([&watcher](const QString& sql) {
    QSqlQuery q(watcher);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
  });
  ASSERT_TRUE(log.tellsAborts());
  const auto connectionThrough = [](SSH2Tunnel& tunnel, const QString& name) {
    QSqlDatabase db = databaseThrough(name, tunnel.LocalPort, 30);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next() ? q.value(0).toLongLong()
                                                                        : 0;
  };
  const QString closed = QStringLiteral("closed"), open = QStringLiteral("open");
  struct Round {
    qlonglong closed, open;
  };
  std::vector<Round> rounds;
  for (int i = 0; i < 12; ++i) {
    auto session = loggedInSession();
    auto tunnel = std::make_unique<SSH2Tunnel>(*session);
    tunnel->LocalPort = freePort();
    tunnel->RemotePort = testserver::value("VELMORA_DB_PORT").toInt();
    ASSERT_TRUE(tunnel->Run());
    Round r{connectionThrough(*tunnel, closed), connectionThrough(*tunnel, open)};
    ASSERT_TRUE(r.closed && r.open);
    QSqlDatabase::database(closed, false).close();
    tunnel.reset();
    session.reset();
    QSqlDatabase::database(open, false).close();
    QSqlDatabase::removeDatabase(closed);
    QSqlDatabase::removeDatabase(open);
    rounds.push_back(r);
  }
  for (const Round& r : rounds) {
    ASSERT_FALSE(log.stillThere(r.closed) || log.stillThere(r.open));
    EXPECT_FALSE(log.aborted(r.closed)) << "connection " << r.closed;
    EXPECT_TRUE(log.aborted(r.open)) << "connection " << r.open;
  }
  watcher.close();
  watcher = QSqlDatabase();
  QSqlDatabase::removeDatabase(direct);
}

// The server's process for the connection dies under open forwarded
// connections, one of them a database session: every client is told, none
// hangs, and the session says so in Spanish.
class KilledServerSession : public ::testing::TestWithParam<Server> {};
INSTANTIATE_TEST_SUITE_P(Servers, KilledServerSession,
                         ::testing::Values(defaultServer(), hardenedServer()), serverName);

TEST_P(KilledServerSession, EveryClientIsToldAndNothingHangs) {
  LocalServer echo(LocalServer::Mode::Echo);
  auto session = loggedInSession(GetParam().port());
  SSH2Tunnel toEcho(*session);
  toEcho.LocalPort = freePort();
  toEcho.RemotePort = echo.port();
  ASSERT_TRUE(toEcho.Run());
  SSH2Tunnel toDatabase(*session);
  toDatabase.LocalPort = freePort();
  toDatabase.RemotePort = testserver::value("VELMORA_DB_PORT").toInt();
  ASSERT_TRUE(toDatabase.Run());

  const int fd = connectLocal(toEcho.LocalPort);
  ASSERT_TRUE(sendAll(fd, "ping"));
  char reply[4];
  ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 4);
  QSqlDatabase db = databaseThrough(QStringLiteral("killed"), toDatabase.LocalPort, 30);
  ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
  EXPECT_TRUE(session->IsAlive());

  const QList<int> pids = serverProcessesOf(GetParam(), localPortOf(session->Handle()));
  ASSERT_FALSE(pids.isEmpty());
  for (int pid : pids) ::kill(pid, SIGKILL);

  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(seesEnd(fd, 20000));
  ::close(fd);
  {
    QSqlQuery q(db);
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT 1")));
  }
  // Learnt from the link itself, without asking the server anything.
  EXPECT_FALSE(session->IsAlive());
  QString error;
  EXPECT_FALSE(session->Execute(QStringLiteral("true"), &error));
  EXPECT_EQ(error,
            QStringLiteral("se perdió la conexión SSH con el servidor; reinicia el programa"));
  EXPECT_LT(clock.elapsed(), 20000);
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("killed"));
}

// --- a link that stops answering ---------------------------------------------------

// A short time-out keeps these tests short; the margin covers a loaded machine
// and stays well below a second time-out.
constexpr int kTimeOutS = 3;
constexpr qint64 kTimeOutMs = kTimeOutS * 1000;
constexpr qint64 kMarginMs = 2000;

// True when the echo of `text` comes back within timeoutMs.
bool echoed(int fd, const QByteArray& text, int timeoutMs) {
  if (!sendAll(fd, text)) return false;
  QByteArray back;
  QElapsedTimer clock;
  clock.start();
  while (back.size() < text.size() && clock.elapsed() < timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    back.append(buffer, n);
  }
  return back == text;
}

// After the link was taken for dead: nothing of it is left to wait on.
void expectLinkGone(SSH2Session& session, SSH2Tunnel& tunnel) {
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(session.IsAlive());
  QString error;
  EXPECT_FALSE(session.Execute(QStringLiteral("true"), &error));
  EXPECT_EQ(error,
            QStringLiteral("se perdió la conexión SSH con el servidor; reinicia el programa"));
  const int late = connectLocal(tunnel.LocalPort);
  if (late >= 0) {
    EXPECT_TRUE(seesEnd(late, 1000));
    ::close(late);
  }
  EXPECT_LT(clock.elapsed(), kMarginMs);  // told at once, nothing asked again
}

// A session through a relay that can hold every byte, with a forward.
class RelayedForward : public ::testing::Test {
 protected:
  void forwardTo(int remotePort) {
    session = loggedInSession(relay.port(), kTimeOutS);
    tunnel = std::make_unique<SSH2Tunnel>(*session);
    tunnel->LocalPort = freePort();
    tunnel->RemotePort = remotePort;
    ASSERT_TRUE(tunnel->Run());
  }

  Relay relay{sshPort()};
  std::unique_ptr<SSH2Session> session;
  std::unique_ptr<SSH2Tunnel> tunnel;
};

// Forwarding to an echo server, with one client connected through the forward.
class HeldLink : public RelayedForward {
 protected:
  void SetUp() override {
    forwardTo(echo.port());
    if (HasFatalFailure()) return;
    client = connectLocal(tunnel->LocalPort);
    ASSERT_TRUE(echoed(client, "ping", 10000));
    // The server has just spoken: a stall starting now lasts as long as the
    // link's silence, which the verdict is measured against.
    ASSERT_TRUE(session->IsAlive());
  }
  void TearDown() override {
    if (client >= 0) ::close(client);
  }

  LocalServer echo{LocalServer::Mode::Echo};
  int client = -1;
};

// Whatever notices it, a link held past the time-out (TCP up, nothing through)
// is dead once it has been silent for the time-out, and the forward's clients
// are reset instead of waiting. Idle, the keepalive finds it as soon.
enum class Notice { ClientData, AskedIfAlive, Idle };
class HeldForGood : public HeldLink, public ::testing::WithParamInterface<Notice> {};
std::string noticeName(const ::testing::TestParamInfo<Notice>& info) {
  static const char* const names[] = {"ClientData", "AskedIfAlive", "Idle"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Notices, HeldForGood,
                         ::testing::Values(Notice::ClientData, Notice::AskedIfAlive, Notice::Idle),
                         noticeName);

TEST_P(HeldForGood, TheLinkIsTakenForDeadWithinTheTimeOut) {
  relay.hold();
  QElapsedTimer clock;
  clock.start();
  const qint64 bound = kTimeOutMs + kMarginMs;
  switch (GetParam()) {
    case Notice::ClientData:
      ASSERT_TRUE(sendAll(client, "ping"));
      EXPECT_TRUE(seesEnd(client, static_cast<int>(bound)));
      break;
    case Notice::AskedIfAlive:
      EXPECT_FALSE(session->IsAlive());
      EXPECT_TRUE(seesEnd(client, 1000));
      break;
    case Notice::Idle:
      EXPECT_TRUE(seesEnd(client, static_cast<int>(bound)));
      break;
  }
  EXPECT_LT(clock.elapsed(), bound);
  // Not before the link had been silent for the whole time-out.
  EXPECT_GE(clock.elapsed(), kTimeOutMs - 100);
  expectLinkGone(*session, *tunnel);
}

TEST_F(HeldLink, AStallShorterThanTheTimeOutLosesNothing) {
  relay.hold();
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    relay.release();
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(session->IsAlive());  // answered once the bytes flow again
  later.join();
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_LT(clock.elapsed(), kTimeOutMs);
  EXPECT_TRUE(echoed(client, "pong", 10000));
  EXPECT_TRUE(session->Execute(QStringLiteral("true")));
}

// A database session through the program's forward over a relay that can
// hold the link, the database's own read time-out far longer than the link's.
class HeldDatabase : public RelayedForward {
 protected:
  void SetUp() override {
    forwardTo(testserver::value("VELMORA_DB_PORT").toInt());
    if (HasFatalFailure()) return;
    QSqlDatabase db = databaseThrough(kName, tunnel->LocalPort, 60);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  void TearDown() override {
    QSqlDatabase::database(kName, false).close();
    QSqlDatabase::removeDatabase(kName);
  }
  static QSqlDatabase db() { return QSqlDatabase::database(kName, false); }

  static constexpr const char* kName = "held";
};

// The link stalls after part of a large result has come: the query waiting
// for the rest fails once the link has been silent for the time-out, as when
// the stall starts between queries, and not a second time-out later.
TEST_F(HeldDatabase, AStallInTheMiddleOfAReplyIsToldWithinTheTimeOut) {
  constexpr int kRows = 110000;  // about 4.6 MB of rows
  QSqlQuery q(db());
  q.setForwardOnly(true);
  ASSERT_TRUE(q.exec(QStringLiteral("SET SESSION max_recursive_iterations = %1").arg(kRows + 1)));
  relay.holdAfter(512 * 1024);
  QElapsedTimer clock;
  clock.start();
  int rows = 0;
  if (q.exec(QStringLiteral("WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
                            "WHERE n < %1) SELECT n, MD5(n) FROM seq")
                 .arg(kRows)))
    while (q.next()) ++rows;
  const qint64 elapsed = clock.elapsed();
  EXPECT_LT(rows, kRows);
  EXPECT_LT(elapsed, kTimeOutMs + kMarginMs);
  EXPECT_GE(elapsed, kTimeOutMs - 100);
  expectLinkGone(*session, *tunnel);
}

// Once the session is taken for dead its socket is closed at once, while the
// program still runs: when the line comes back the server ends the session,
// and with it the database connection and its open transaction.
TEST_F(HeldDatabase, ADeadSessionClosesItsSocketAndTheServerLetsGo) {
  QSqlQuery q(db());
  ASSERT_TRUE(q.exec(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT")));
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next());
  const qlonglong id = q.value(0).toLongLong();
  relay.hold();
  EXPECT_FALSE(session->IsAlive());
  QElapsedTimer clock;
  clock.start();
  while (!relay.clientClosed() && clock.elapsed() < kMarginMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(relay.clientClosed());

  relay.release();
  const QString direct = QStringLiteral("direct");
  {
    QSqlDatabase watcher =
        databaseThrough(direct, testserver::value("VELMORA_DB_PORT").toInt(), 10);
    ASSERT_TRUE(watcher.open()) << watcher.lastError().text().toStdString();
    QSqlQuery count(watcher);
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id);
    bool gone = false;
    for (clock.start(); !gone && clock.elapsed() < 10000;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      gone = count.exec(sql) && count.next() && count.value(0).toInt() == 0;
    EXPECT_TRUE(gone) << "the held connection is still on the server";
    watcher.close();
  }
  QSqlDatabase::removeDatabase(direct);
}

// The program's end on a held link: the database's goodbye goes into the
// forward but cannot get through, and ending the forward and the session
// waits no longer than the goodbye's bound of half a second, never for the
// link's time-out.
TEST_F(HeldDatabase, TheEndDoesNotWaitForTheLink) {
  relay.hold();
  db().close();
  QElapsedTimer clock;
  clock.start();
  tunnel.reset();
  session.reset();
  // Half a second for the goodbye that cannot arrive; the rest is a loaded machine's.
  EXPECT_LT(clock.elapsed(), 2000);
}

// sshd's own process for the connection stops: its kernel still takes every
// byte, nothing answers. A database query waiting through the forward fails
// within the time-out, not after its own (much longer) read time-out.
TEST(StoppedServer, AWaitingQueryFailsWithinTheTimeOut) {
  auto session = loggedInSession(sshPort(), kTimeOutS);
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = testserver::value("VELMORA_DB_PORT").toInt();
  ASSERT_TRUE(tunnel.Run());
  const QString name = QStringLiteral("stopped");
  {
    QSqlDatabase db = databaseThrough(name, tunnel.LocalPort, 60);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    const std::vector<int> pids =
        linktest::processesServing(sshPort(), localPortOf(session->Handle()));
    ASSERT_FALSE(pids.empty());
    linktest::Stopped stopped(pids);  // continued when the test leaves
    QElapsedTimer clock;
    clock.start();
    QSqlQuery q(db);
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT 1")));
    EXPECT_LT(clock.elapsed(), kTimeOutMs + kMarginMs);
    expectLinkGone(*session, tunnel);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// A forwarded connection the server cannot open yet (its connect to the
// target hangs) is no sign of a dead link while the server answers.
TEST(SlowTarget, AnUnopenedChannelIsNoLoss) {
  UnansweredPort target;  // sshd's connect to it hangs
  auto session = loggedInSession(sshPort(), kTimeOutS);
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = target.port();
  ASSERT_TRUE(tunnel.Run());
  const int fd = connectLocal(tunnel.LocalPort);
  std::this_thread::sleep_for(std::chrono::milliseconds(kTimeOutMs + 1000));
  EXPECT_TRUE(session->IsAlive());
  QString error;
  EXPECT_TRUE(session->Execute(QStringLiteral("true"), &error)) << error.toStdString();
  ::close(fd);
}

TEST(ForwardStart, PortAlreadyBoundFails) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
  auto session = loggedInSession();
  SSH2Tunnel taken(*session);
  taken.LocalPort = holder.serverPort();
  taken.RemotePort = testserver::value("VELMORA_DB_PORT").toInt();
  QString error;
  EXPECT_FALSE(taken.Run(&error));
  EXPECT_EQ(error, QStringLiteral("otro programa ya usa el puerto local del reenvío"));
  // The session is not spoilt by it.
  SSH2Tunnel free(*session);
  free.LocalPort = freePort();
  free.RemotePort = taken.RemotePort;
  EXPECT_TRUE(free.Run(&error)) << error.toStdString();
}

TEST(ForwardStart, NeedsALoggedInSession) {
  SSH2Session session(address(), sshPort(), 10);
  session.SessionHandshake();
  SSH2Tunnel tunnel(session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = 3306;
  QString error;
  EXPECT_FALSE(tunnel.Run(&error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
