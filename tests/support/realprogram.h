#pragma once
// The real program, started beside the test with the settings of a
// configuration folder of the test's, and found on the event server by its
// database connection.

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "db/database.h"
#include "support/testserver.h"

namespace realprogram {

// Starts the program with the settings of the configuration folder `configDir`.
inline void start(QProcess& program, const QString& configDir) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora"), {});
}

// The connection of a client other than this test on its database that meets
// `condition`, once there is one (0 when none came).
inline qint64 connectionWhere(const char* condition = "TRUE") {
  qint64 id = 0;
  (void)QTest::qWaitFor(
      [&] {
        id = testserver::db()
                 .SelectSQL(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM "
                                           "information_schema.PROCESSLIST WHERE DB = DATABASE() "
                                           "AND ID <> CONNECTION_ID() AND %1")
                                .arg(QLatin1String(condition)))
                 .ColumnAt(0)
                 .IntegerValue();
        return id != 0;
      },
      20000);
  return id;
}

// Starts the program as start() does; returns its connection once start-up
// has read the settings row, its last statement (held back meanwhile by a
// lock on the table): from then on it waits for the user and sends nothing.
inline qint64 startIdle(QProcess& program, const QString& configDir) {
  auto locker = testserver::connect();
  locker->ExecuteSQL(QStringLiteral("LOCK TABLES Preferencias WRITE"));
  start(program, configDir);
  if (!program.waitForStarted()) return 0;
  const qint64 id = connectionWhere("INFO LIKE '%Preferencias%'");
  locker.reset();
  if (id == 0) return 0;
  const auto idle = QStringLiteral("COMMAND = 'Sleep' AND ID = %1").arg(id).toLatin1();
  return connectionWhere(idle.constData());
}

}  // namespace realprogram
