#pragma once
// The database server's word on how its connections ended. With log_warnings
// at 2 or more (MariaDB's default) its error log has a warning of each
// connection that ended without its goodbye (the client's socket closed, or
// the SSH session carrying it ended, before the server had read the client's
// quit), in the connection's own language: "<date> <time> <id> [Warning]
// Aborted connection <id> to db: ...", or "Abortada conexión" for one that
// set lc_messages = es_ES as the program does.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <functional>

namespace testserver {

class ServerLog {
 public:
  // Runs one query on a connection straight to the server and gives the first
  // value of its first row as text.
  using Ask = std::function<QString(const QString& sql)>;

  explicit ServerLog(Ask ask) : ask_(std::move(ask)) {
    file_.setFileName(ask_(QStringLiteral("SELECT @@log_error")));
    warnings_ = ask_(QStringLiteral("SELECT @@log_warnings")).toInt();
    from_ = file_.size();  // only what is logged from here on
  }

  // Whether the log can tell an aborted connection at all.
  bool tellsAborts() const { return warnings_ >= 2 && file_.exists(); }

  // Whether the connection is on the server, after waiting up to withinMs for
  // it to be gone.
  bool stillThere(qint64 id, int withinMs = 10000) {
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id);
    QElapsedTimer clock;
    for (clock.start();; QThread::msleep(20)) {
      if (ask_(sql).toInt() == 0) return false;
      if (clock.elapsed() >= withinMs) return true;
      QCoreApplication::processEvents();
    }
  }

  // Whether the server counted the connection as aborted; told once the
  // connection has left the server (its end is logged before it leaves).
  bool aborted(qint64 id) {
    if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) return false;
    file_.seek(from_);
    // The hour is padded with a blank before ten: "2026-12-18  0:22:36".
    const QRegularExpression warning(QStringLiteral("^\\S+ +\\S+ %1 \\[Warning\\] Abort").arg(id),
                                     QRegularExpression::MultilineOption);
    return warning.match(QString::fromUtf8(file_.readAll())).hasMatch();
  }

 private:
  Ask ask_;
  QFile file_;
  int warnings_ = 0;
  qint64 from_ = 0;
};

}  // namespace testserver
