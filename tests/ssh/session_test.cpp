// The session against the event server's sshds (as installed, and hardened):
// logins, the host-key hash, and the failures that must end quickly instead
// of hanging.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include "ssh/fingerprint.h"
#include "ssh/ssh2session.h"
#include "sshtestsupport.h"
#include "support/testserver.h"

namespace {

using namespace sshtest;

// These select which hash of the host key HostKeyHash returns.
constexpr int kSha1 = SSH2Session::HashSha1;
constexpr int kSha256 = SSH2Session::HashSha256;

class Session : public ::testing::TestWithParam<Server> {};
INSTANTIATE_TEST_SUITE_P(Servers, Session, ::testing::Values(defaultServer(), hardenedServer()),
                         serverName);

TEST_P(Session, PasswordLogin) {
  SSH2Session session(address(), GetParam().port(), 10);
  // A handle of 0 means the connection to the server failed.
  ASSERT_NE(session.Handle(), 0);
  session.SessionHandshake();
  ASSERT_EQ(session.LastError(), 0);
  // The methods arrive as one comma-separated text.
  const QStringList methods = session.UserAuthList(account()).split(QLatin1Char(','));
  EXPECT_EQ(session.LastError(), 0);
  EXPECT_TRUE(methods.contains(QStringLiteral("password")))
      << methods.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(methods.contains(QStringLiteral("keyboard-interactive")));
  session.UserAuthPassword(account(), password());
  EXPECT_EQ(session.LastError(), 0);
}

TEST_P(Session, WrongPasswordIsRefused) {
  SSH2Session session(address(), GetParam().port(), 10);
  session.SessionHandshake();
  ASSERT_EQ(session.LastError(), 0);
  session.UserAuthPassword(account(), password() + QStringLiteral("x"));
  EXPECT_NE(session.LastError(), 0);
  QString error;
  // After a refused login, Execute must fail and fill in the error text.
  EXPECT_FALSE(session.Execute(QStringLiteral("true"), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_P(Session, HostKeyHashIsTheServersFingerprint) {
  SSH2Session session(address(), GetParam().port(), 10);
  EXPECT_TRUE(session.HostKeyHash(kSha256).isEmpty());  // no handshake, no key
  session.SessionHandshake();
  ASSERT_EQ(session.LastError(), 0);
  const QByteArray sha256 = session.HostKeyHash(kSha256);
  // The sizes are 32 bytes for SHA-256 and 20 for SHA-1.
  ASSERT_EQ(sha256.size(), 32);
  EXPECT_EQ(session.HostKeyHash(kSha1).size(), 20);
  const QString fingerprint = testserver::value("VELMORA_FINGERPRINT");
  // The fingerprint as ssh-keygen prints it: "SHA256:" and then base64 with the trailing "=" left
  // out.
  EXPECT_EQ(QStringLiteral("SHA256:") +
                QString::fromLatin1(sha256.toBase64(QByteArray::OmitTrailingEquals)),
            fingerprint);
  EXPECT_TRUE(FingerprintMatches(fingerprint, session.HostKeyHash(kSha1), sha256));
}

// Waits until the server has logged the end of the connection from clientPort.
// Lines from `from` on (a client port may be reused by a later connection,
// and an earlier one's lines must not count).
QStringList linesOfEndedConnection(const Server& server, int clientPort, qint64 from = 0) {
  // Any of these texts in a connection's lines marks its end in the server's log.
  static const QRegularExpression ended(
      QStringLiteral("Connection closed|Disconnected from|Received disconnect"));
  QStringList lines;
  // Up to 200 tries 50 ms apart, about 10 s. On a time-out it returns whatever lines it found.
  for (int i = 0; i < 200; ++i) {
    lines = logLinesOfPort(server, clientPort, from);
    if (!lines.filter(ended).isEmpty()) break;
    QThread::msleep(50);
  }
  return lines;
}

TEST_P(Session, HostKeyMismatchStopsBeforeAnyLogin) {
  // The start-up's order: handshake, compare, and on a mismatch no login call.
  const QString fingerprint = testserver::value("VELMORA_FINGERPRINT");
  // mid(7) skips the seven characters of "SHA256:".
  QByteArray other = QByteArray::fromBase64(fingerprint.mid(7).toLatin1());
  ASSERT_EQ(other.size(), 32);
  // Flipping one bit of byte 5 keeps a well-formed 32-byte hash that differs from the server's.
  other[5] = static_cast<char>(other[5] ^ 0x40);
  const QString wrong = QStringLiteral("SHA256:") +
                        QString::fromLatin1(other.toBase64(QByteArray::OmitTrailingEquals));
  int refusedPort = 0;
  // The log's size before connecting. Only lines written after it belong to this connection.
  const qint64 refusedFrom = QFileInfo(GetParam().log()).size();
  {
    SSH2Session session(address(), GetParam().port(), 10);
    session.SessionHandshake();
    ASSERT_EQ(session.LastError(), 0);
    // The client's local port is what the server's log ties to this connection. The session's
    // scope ends right after, which closes the connection.
    refusedPort = localPortOf(session.Handle());
    EXPECT_FALSE(
        FingerprintMatches(wrong, session.HostKeyHash(kSha1), session.HostKeyHash(kSha256)));
  }
  // Control: a session that logs in leaves the account's name in the log.
  int acceptedPort = 0;
  const qint64 acceptedFrom = QFileInfo(GetParam().log()).size();
  {
    auto session = loggedInSession(GetParam().port());
    // The connection closes when the session leaves this scope, so the server logs its end.
    acceptedPort = localPortOf(session->Handle());
  }
  const QStringList accepted = linesOfEndedConnection(GetParam(), acceptedPort, acceptedFrom);
  // The server logs the account name on a login, so its presence shows that this kind of check
  // works.
  EXPECT_FALSE(accepted.filter(account()).isEmpty())
      << accepted.join(QLatin1Char('\n')).toStdString();
  const QStringList refused = linesOfEndedConnection(GetParam(), refusedPort, refusedFrom);
  ASSERT_FALSE(refused.isEmpty()) << "the server logged no connection from port " << refusedPort;
  // Neither the account name nor a "Failed" line appears for the refused port, so no login was
  // attempted there.
  EXPECT_TRUE(refused.filter(account()).isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(refused.filter(QStringLiteral("Failed")).isEmpty())
      << refused.join(QLatin1Char('\n')).toStdString();
}

TEST(Session, HardenedServerAcceptsNothingElse) {
  // The hardened server is what it claims: OpenSSH's own client, offering
  // only what libssh2 1.10 had, is turned away there and welcome here.
  const QStringList old = {
      QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
      QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
      QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
      QStringLiteral("-o"), QStringLiteral("MACs=hmac-sha2-256,hmac-sha2-512,hmac-sha1"),
      QStringLiteral("-c"), QStringLiteral("aes128-ctr,aes256-ctr")};
  auto tryServer = [&](const Server& server) {
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"),
              old + QStringList{QStringLiteral("-p"), QString::number(server.port()),
                                account() + QLatin1Char('@') + address(), QStringLiteral("true")});
    // stderr is read even if ssh does not finish within 20 s. ssh writes its refusal there.
    ssh.waitForFinished(20000);
    return QString::fromUtf8(ssh.readAllStandardError());
  };
  // The hardened server refuses these MACs.
  EXPECT_TRUE(tryServer(hardenedServer()).contains(QStringLiteral("no matching MAC")));
  // The default server agrees with the same offer.
  EXPECT_FALSE(tryServer(defaultServer()).contains(QStringLiteral("no matching")));
}

// Answers keyboard-interactive rounds as told and remembers what it was asked.
class AnsweringSession : public SSH2Session {
 public:
  // The answer to give: the password, nothing, or the password with an extra "x".
  enum class Answer { Password, Nothing, WrongPassword };
  AnsweringSession(int port, Answer answer) : SSH2Session(address(), port, 10), m_answer(answer) {}
  QList<QStringList> rounds;

 protected:
  // Records every round's prompts. It answers only a round with exactly one prompt. Rounds with no
  // prompts are recorded but left unanswered.
  void KeyboardCallback(const QString&, const QString&, const QStringList& prompts,
                        QStringList& responses) override {
    rounds << prompts;
    // The session hands in one response slot for each prompt.
    EXPECT_EQ(responses.size(), prompts.size());
    // With Nothing, the slot is left as it was handed in.
    if (prompts.size() != 1 || m_answer == Answer::Nothing) return;
    responses[0] = m_answer == Answer::Password ? password() : password() + QStringLiteral("x");
  }

 private:
  Answer m_answer;
};

class KeyboardInteractive : public ::testing::TestWithParam<Server> {};
// Keyboard-interactive is tried against the keyboard-only server and the hardened server.
INSTANTIATE_TEST_SUITE_P(Servers, KeyboardInteractive,
                         ::testing::Values(keyboardServer(), hardenedServer()), serverName);

TEST(KeyboardOnlyServer, OffersNoPasswordMethod) {
  SSH2Session session(address(), keyboardPort(), 10);
  session.SessionHandshake();
  ASSERT_EQ(session.LastError(), 0);
  const QStringList methods = session.UserAuthList(account()).split(QLatin1Char(','));
  EXPECT_EQ(session.LastError(), 0);
  EXPECT_TRUE(methods.contains(QStringLiteral("keyboard-interactive")));
  EXPECT_FALSE(methods.contains(QStringLiteral("password")));
}

TEST_P(KeyboardInteractive, OnePromptAnsweredWithThePasswordLogsIn) {
  AnsweringSession session(GetParam().port(), AnsweringSession::Answer::Password);
  session.SessionHandshake();
  ASSERT_EQ(session.LastError(), 0);
  session.UserAuthKeyboardInteractive(account());
  EXPECT_EQ(session.LastError(), 0);
  // One question, then (PAM's way of closing) possibly rounds with none.
  ASSERT_FALSE(session.rounds.isEmpty());
  EXPECT_EQ(session.rounds[0].size(), 1);
  // Only the first round may ask a question. Any later round must be empty.
  for (qsizetype i = 1; i < session.rounds.size(); ++i) EXPECT_TRUE(session.rounds[i].isEmpty());
  QString error;
  EXPECT_TRUE(session.Execute(QStringLiteral("true"), &error)) << error.toStdString();
}

TEST_P(KeyboardInteractive, UnansweredOrWronglyAnsweredPromptFails) {
  // Both kinds of failed answer run against the same server, each with a fresh session.
  for (auto answer : {AnsweringSession::Answer::Nothing, AnsweringSession::Answer::WrongPassword}) {
    AnsweringSession session(GetParam().port(), answer);
    session.SessionHandshake();
    ASSERT_EQ(session.LastError(), 0);
    session.UserAuthKeyboardInteractive(account());
    EXPECT_NE(session.LastError(), 0);
    ASSERT_FALSE(session.rounds.isEmpty());
    EXPECT_EQ(session.rounds[0].size(), 1);
    // After a failed login, Execute must fail.
    EXPECT_FALSE(session.Execute(QStringLiteral("true")));
  }
}

TEST(Connect, RefusedPortGivesNoSession) {
  QElapsedTimer clock;
  clock.start();
  // The 30 s time-out must not be reached. A refusal has to end the connect at once.
  SSH2Session session(address(), freePort(), 30);
  EXPECT_EQ(session.Handle(), 0);
  EXPECT_NE(session.LastError(), 0);
  // A refusal is an answer: nothing waits for the 30 s time-out.
  EXPECT_LT(clock.elapsed(), 10000);
  // Each later call must fail with an error instead of hanging.
  session.SessionHandshake();
  EXPECT_NE(session.LastError(), 0);
  EXPECT_TRUE(session.UserAuthList(account()).isEmpty());
  EXPECT_FALSE(session.Execute(QStringLiteral("true")));
}

// Keeps what the session logs: the reasons of its failures.
class LoggingSession : public SSH2Session {
 public:
  using SSH2Session::SSH2Session;
  // Keeps the messages passed to log(), in order.
  QStringList lines;

 protected:
  void log(const QString& text) override { lines << text; }
};

// A constructor cannot reach a subclass: its failed connect reaches log()
// with the next call, before that call's own failure.
TEST(Connect, ASubclassHearsOfAFailedConnect) {
  LoggingSession session(address(), freePort(), 30);
  // The constructor's failure shows at once in LastError, but log() has not been called yet.
  EXPECT_EQ(session.LastError(), sshlayer::Refused);
  session.SessionHandshake();
  session.UserAuthList(account());
  // The connect's message comes first, then one message for each later call, in the order they
  // were made.
  EXPECT_EQ(session.lines,
            (QStringList{"SSH, conexión: el servidor rechazó la conexión",
                         "SSH, negociación: no hay conexión con el servidor",
                         "SSH, métodos de acceso: no hay conexión con el servidor"}));
}

TEST(Connect, SilentServerEndsTheHandshakeAtTheTimeOut) {
  QTcpServer silent;  // accepts (the kernel does) and never says a word
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QElapsedTimer clock;
  clock.start();
  // A 2 s time-out. The lower bound of 1500 ms checks that the handshake really waited.
  LoggingSession session(address(), silent.serverPort(), 2);
  ASSERT_NE(session.Handle(), 0);
  session.SessionHandshake();
  EXPECT_NE(session.LastError(), 0);
  EXPECT_GE(clock.elapsed(), 1500);
  EXPECT_LT(clock.elapsed(), 20000);
  // The user reads why, in Spanish.
  EXPECT_TRUE(session.lines.join(QLatin1Char('\n'))
                  .contains(QStringLiteral("el servidor no respondió a tiempo")))
      << session.lines.join(QLatin1Char('\n')).toStdString();
}

TEST(Connect, UnansweredConnectEndsAtTheTimeOut) {
  UnansweredPort unanswered;
  QElapsedTimer clock;
  clock.start();
  // The connect itself waits for the 2 s time-out, and then gives no handle.
  SSH2Session session(address(), unanswered.port(), 2);
  EXPECT_EQ(session.Handle(), 0);
  EXPECT_NE(session.LastError(), 0);
  EXPECT_GE(clock.elapsed(), 1500);
  EXPECT_LT(clock.elapsed(), 20000);
}

}  // namespace
