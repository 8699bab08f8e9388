#pragma once
// The local event server's settings file, server.env (KEY=value lines), as
// scripts/event-server.sh writes it: the one reader of the tests and the
// benchmarks.

#include <QFile>
#include <QHash>
#include <QString>
#include <QTextStream>

// $VELMORA_SERVER_ENV, else the default state directory's file.
inline QString serverSettingsPath() {
  const QString path = qEnvironmentVariable("VELMORA_SERVER_ENV");
  return path.isEmpty() ? QStringLiteral("/var/tmp/velmora-server/server.env") : path;
}

// Its values; empty when it cannot be read (the server was not started).
inline QHash<QString, QString> serverSettings() {
  QHash<QString, QString> values;
  QFile f(serverSettingsPath());
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1));
  }
  return values;
}
