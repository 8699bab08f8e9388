/*
 * Reads the event server's settings once into a cached table, hands them out by key, and builds
 * MariaDB connections from them. db() keeps one shared connection and reopens it when it is
 * missing or has dropped; connect() makes extra connections that the caller owns. Resets and raw
 * SQL go through the mariadb command-line client over the server's socket, with the SQL fed on
 * standard input. resetDatabase drops the shared connection before restoring, so the next db()
 * call reconnects to the restored database. A missing settings file or key aborts the whole test
 * program instead of failing a single case.
 */
#include "support/testserver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QProcess>
#include <cstdlib>
#include <memory>

#include "db/database.h"
#include "support/serverenv.h"

namespace testserver {

namespace {

// The static initializer builds the table once, on first use. With VELMORA_TEST_DB_SUFFIX set to
// "7", a database named "demo" becomes "demo_t_7", and every later value() and reset uses that
// name.
const QHash<QString, QString>& env() {
  static const QHash<QString, QString> values = [] {
    QHash<QString, QString> h = serverSettings();
    if (h.isEmpty()) {
      fprintf(stderr,
              "cannot read %s: start the local event server first "
              "(scripts/event-server.sh start)\n",
              qPrintable(serverSettingsPath()));
      std::abort();
    }
    // A test program works on a database of its own, so programs can run at once.
    if (const QString own = qEnvironmentVariable("VELMORA_TEST_DB_SUFFIX"); !own.isEmpty())
      h.insert(QStringLiteral("VELMORA_DATABASE"),
               h.value(QStringLiteral("VELMORA_DATABASE")) + QStringLiteral("_t_") + own);
    return h;
  }();
  return values;
}

}  // namespace

QString value(const char* key) {
  const QString k = QString::fromLatin1(key);
  if (!env().contains(k)) {
    fprintf(stderr, "server.env has no %s\n", key);
    std::abort();
  }
  return env().value(k);
}

// The shared connection lives in this function-local static, so db(), disconnect() and
// resetDatabase() all act on the same pointer.
std::unique_ptr<Database>& connection() {
  static std::unique_ptr<Database> d;
  return d;
}

// A port of 0 or less falls back to VELMORA_DB_PORT, and a timeOut of 0 or less keeps Database's
// own default. Whether Connect succeeded is not checked here.
std::unique_ptr<Database> connect(int port, int timeOut) {
  auto d = std::make_unique<Database>();
  d->Host = value("VELMORA_ADDRESS");
  d->Port = port > 0 ? port : value("VELMORA_DB_PORT").toInt();
  if (timeOut > 0) d->TimeOut = timeOut;
  d->DatabaseName = value("VELMORA_DATABASE");
  d->UserName = value("VELMORA_ACCOUNT");
  d->Password = value("VELMORA_PASSWORD");
  d->Connect();
  return d;
}

Database& db() {
  std::unique_ptr<Database>& d = connection();
  // Reconnects both when there is no connection and when the old one has dropped, so a call after
  // resetDatabase or disconnect gets a fresh connection.
  if (!d || !d->IsConnected()) d = connect();
  return *d;
}

void disconnect() { connection().reset(); }

namespace {

// Runs one of the event server's SQL files as root, for this program's database.
bool runAsRoot(const char* fileKey) {
  QFile f(env().value(QString::fromLatin1(fileKey)));
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Every "@DB@" in the file becomes this program's database name, so the suffixed database is the
  // one restored. The function returns false when the file cannot be opened, or when the client
  // does not finish within 60 s, crashes or exits nonzero.
  const QByteArray sql = f.readAll().replace("@DB@", value("VELMORA_DATABASE").toUtf8());
  QProcess p;
  p.start(QStringLiteral("mariadb"), {QStringLiteral("--socket=") + value("VELMORA_DB_SOCKET"),
                                      QStringLiteral("-u"), QStringLiteral("root")});
  p.waitForStarted();
  p.write(sql);
  p.closeWriteChannel();
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

void resetDatabase() {
  // The open connection goes first: a transaction or lock a case left open
  // would hold up the restore.
  connection().reset();
  // The seed's rows put back; when a case changed the schema itself, the
  // database is made anew.
  if (!runAsRoot("VELMORA_RESET_SQL") && !runAsRoot("VELMORA_REBUILD_SQL"))
    ADD_FAILURE() << "the test database could not be reset to the demo data";
}

namespace {
// Runs as the account, with its password passed through MYSQL_PWD, or as root with no password. A
// failure or a 30 s timeout is only a non-fatal test failure, and whatever output the client
// produced is still returned.
QString runClient(const QString& statements, bool asRoot) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  if (!asRoot) e.insert(QStringLiteral("MYSQL_PWD"), value("VELMORA_PASSWORD"));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral("mariadb"),
          {QStringLiteral("--socket=") + value("VELMORA_DB_SOCKET"),
           QStringLiteral("--skip-column-names"), QStringLiteral("-u"),
           asRoot ? QStringLiteral("root") : value("VELMORA_ACCOUNT"), value("VELMORA_DATABASE")});
  p.waitForStarted();
  p.write(statements.toUtf8());
  p.closeWriteChannel();
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    ADD_FAILURE() << "sql failed: " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

QString sql(const QString& statements) { return runClient(statements, false); }
QString rootSql(const QString& statements) { return runClient(statements, true); }

}  // namespace testserver
