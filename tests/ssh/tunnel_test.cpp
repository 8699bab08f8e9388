// The local port forward over the event server's sshd: real database traffic,
// exact bytes both ways, and the ends of connections on either side.
#include <gtest/gtest.h>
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
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("killed"));
  db.setHostName(QStringLiteral("127.0.0.1"));
  db.setPort(toDatabase.LocalPort);
  db.setUserName(account());
  db.setPassword(password());
  db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=30"));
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
