// One remote command per call: it runs on the server with its arguments, and
// the call returns once the server accepted it, not when it ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <thread>

#include "ssh/ssh2session.h"
#include "ssh/ssh2tunnel.h"
#include "sshtestsupport.h"
#include "support/testserver.h"

namespace {

using namespace sshtest;

// The server records every run of the script in the log named by VELMORA_SPOT_LOG.
const QString kScript = QStringLiteral("/home/kalvor/velmora2dxs");

// A fresh UUID for each test, so that records from other tests or earlier runs in the same log
// never match.
QString marker() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The spot scripts' records whose last argument is the marker.
QList<QJsonObject> recordsOf(const QString& mark) {
  // The whole log is read again on each call. A log that cannot be opened gives an empty list.
  QList<QJsonObject> found;
  QFile log(testserver::value("VELMORA_SPOT_LOG"));
  if (!log.open(QIODevice::ReadOnly)) return found;
  for (const QByteArray& line : log.readAll().split('\n')) {
    // A line that is not a JSON object, such as the empty text after the last newline, yields an
    // empty object with no args, and the check below skips it.
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    const QJsonArray args = record.value(QStringLiteral("args")).toArray();
    if (!args.isEmpty() && args.last().toString() == mark) found << record;
  }
  return found;
}

// Polls every 100 ms until count records are found or timeoutMs passes. It may return fewer, so
// callers check the size.
QList<QJsonObject> waitForRecords(const QString& mark, int count, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  QList<QJsonObject> found = recordsOf(mark);
  while (found.size() < count && clock.elapsed() < timeoutMs) {
    QThread::msleep(100);
    found = recordsOf(mark);
  }
  return found;
}

TEST(Execute, RunsTheCommandWithItsArguments) {
  auto session = loggedInSession();
  const QString mark = marker();
  QString error;
  ASSERT_TRUE(
      session->Execute(kScript + QStringLiteral(" 'EA1ABC' '14250.5' 'a b' ") + mark, &error))
      << error.toStdString();
  const QList<QJsonObject> records = waitForRecords(mark, 1);
  ASSERT_EQ(records.size(), 1);
  // The record holds the script's bare name, not its path.
  EXPECT_EQ(records[0].value(QStringLiteral("script")).toString(), QStringLiteral("velmora2dxs"));
  const QJsonArray expected{QStringLiteral("EA1ABC"), QStringLiteral("14250.5"),
                            QStringLiteral("a b"), mark};
  EXPECT_EQ(records[0].value(QStringLiteral("args")).toArray(), expected);
}

// One shell word that the server's shell hands over byte for byte.
QString shellWord(const QString& text) {
  // The same quoting as shellQuoted. Closing the quote, adding an escaped quote and reopening it
  // keeps every byte literal.
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Runs each test against both the default and the hardened server. serverName gives each instance
// its name.
class ExecuteOn : public ::testing::TestWithParam<Server> {};
INSTANTIATE_TEST_SUITE_P(Servers, ExecuteOn, ::testing::Values(defaultServer(), hardenedServer()),
                         serverName);

TEST_P(ExecuteOn, HostileTextArrivesByteExact) {
  auto session = loggedInSession(GetParam().port());
  const QString mark = marker();
  // The empty QString is last before the marker. As '' it must still arrive as an empty argument
  // in its place.
  const QStringList hostile = {
      QStringLiteral("it's \"quoted\" \\ back\\slash"),
      QStringLiteral("$(touch /tmp/velmora-pwned) `id` ${HOME} $PATH"),
      QStringLiteral("; rm -rf / | cat & wait && || > /tmp/x < /etc/passwd"),
      QStringLiteral("* ? [a-z] ~ # ! %s %n {a,b}"),
      QStringLiteral("  leading and trailing blanks  "),
      QStringLiteral("ñandú, pingüino, Ærø, 漢字, 🙂"),
      QStringLiteral("tab\there, line\nbreak, return\r."),
      QString(),
  };
  QString command = kScript;
  for (const QString& h : hostile) command += QLatin1Char(' ') + shellWord(h);
  // The marker goes unquoted and last, where recordsOf looks for it.
  command += QLatin1Char(' ') + mark;
  QString error;
  ASSERT_TRUE(session->Execute(command, &error)) << error.toStdString();
  const QList<QJsonObject> records = waitForRecords(mark, 1);
  ASSERT_EQ(records.size(), 1);
  QJsonArray expected;
  for (const QString& h : hostile) expected << h;
  expected << mark;
  EXPECT_EQ(records[0].value(QStringLiteral("args")).toArray(), expected);
  // The file would exist had the server's shell expanded the $( ) in the first argument.
  EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/velmora-pwned")));
}

TEST(Execute, ReturnsWithoutWaitingForTheCommandToEnd) {
  auto session = loggedInSession();
  const QString mark = marker();
  // The leading sleep holds the script back for 5 s on the server.
  ASSERT_TRUE(session->Execute(QStringLiteral("sleep 5; ") + kScript + QLatin1Char(' ') + mark));
  // Had the call waited for the command, its record would be there already.
  EXPECT_TRUE(recordsOf(mark).isEmpty());
  EXPECT_EQ(waitForRecords(mark, 1).size(), 1);
}

TEST(Execute, ManyCommandsEachGetAChannelThatIsClosedAfterwards) {
  // The server allows ten channels per connection at a time: commands whose
  // channels stayed open would soon be refused.
  auto session = loggedInSession();
  const QString mark = marker();
  // Fifteen commands on one connection are more than the ten channels the server allows at a time.
  for (int i = 0; i < 15; ++i) {
    QString error;
    ASSERT_TRUE(session->Execute(kScript + QStringLiteral(" %1 ").arg(i) + mark, &error))
        << i << ": " << error.toStdString();
    // Waits for each record before the next call. The result is ignored here, and the final check
    // counts them all.
    waitForRecords(mark, i + 1);
  }
  EXPECT_EQ(waitForRecords(mark, 15).size(), 15);
}

TEST(Execute, RunsWhileTheForwardCarriesTraffic) {
  auto session = loggedInSession();
  LocalServer echo(LocalServer::Mode::Echo);
  SSH2Tunnel tunnel(*session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = echo.port();
  ASSERT_TRUE(tunnel.Run());

  // 16 << 20 is 16777216 bytes, enough to keep the forward busy while the commands run.
  const QByteArray data = pattern(16 << 20, 7);
  QByteArray echoed;
  std::thread traffic([&] {
    const int fd = connectLocal(tunnel.LocalPort);
    // Writing runs on its own thread while this one reads the echo. Otherwise both directions'
    // buffers could fill and the transfer would stall.
    std::thread writer([&] {
      sendAll(fd, data);
      ::shutdown(fd, SHUT_WR);
    });
    echoed = readToEnd(fd);
    writer.join();
    ::close(fd);
  });
  const QString mark = marker();
  // The five commands share the session with the forward while it carries traffic.
  for (int i = 0; i < 5; ++i) {
    QString error;
    EXPECT_TRUE(session->Execute(kScript + QStringLiteral(" %1 ").arg(i) + mark, &error))
        << error.toStdString();
  }
  traffic.join();
  EXPECT_TRUE(echoed == data) << "echoed " << echoed.size() << " of " << data.size() << " bytes";
  EXPECT_EQ(waitForRecords(mark, 5).size(), 5);
}

TEST(Execute, NeedsALoggedInSession) {
  SSH2Session session(address(), sshPort(), 10);
  // The handshake succeeds, but no login follows.
  session.SessionHandshake();
  QString error;
  EXPECT_FALSE(session.Execute(kScript + QStringLiteral(" x"), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
