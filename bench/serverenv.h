#pragma once
// The local event server's settings (server.env) as the benchmarks read them.

#include <QFile>
#include <QHash>
#include <QString>

// $VELMORA_SERVER_ENV, else the default state directory's file; empty when
// the server was not started.
inline QHash<QString, QString> serverSettings() {
  QHash<QString, QString> values;
  QString path = qEnvironmentVariable("VELMORA_SERVER_ENV");
  if (path.isEmpty()) path = QStringLiteral("/var/tmp/velmora-server/server.env");
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const int eq = line.indexOf('=');
    if (eq > 0)
      values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  return values;
}
