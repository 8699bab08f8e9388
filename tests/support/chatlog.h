#pragma once
// What the local event server's chat service was asked for: it logs the
// request target of every page it serves, one per line.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include "support/testserver.h"

// The request targets logged since this object was made.
class ChatLog {
 public:
  ChatLog() : path_(testserver::value("VELMORA_CHAT_LOG")), start_(QFileInfo(path_).size()) {}

  QStringList targets() const {
    QStringList out;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return out;
    f.seek(start_);
    while (!f.atEnd()) {
      const QByteArray line = f.readLine();
      if (line.endsWith('\n')) out << QString::fromLatin1(line.chopped(1));
    }
    return out;
  }

  // Waits, bounded, until `count` targets asking for `call` (as sent) arrived.
  QStringList await(const QString& encodedCall, int count = 1) const {
    QElapsedTimer t;
    t.start();
    QStringList found;
    do {
      found.clear();
      for (const QString& target : targets())
        if (target.startsWith(QStringLiteral("/?call=") + encodedCall + QLatin1Char('&')))
          found << target;
      if (found.size() >= count) break;
      QTest::qWait(50);
    } while (t.elapsed() < 30000);
    return found;
  }

  // A callsign no other test asks the chat service for.
  static QString uniqueCall() {
    static int n = 0;
    return QStringLiteral("EA%1C%2").arg(QCoreApplication::applicationPid()).arg(++n);
  }

 private:
  QString path_;
  qint64 start_;
};
