// The activity log window with a big log, beside the command-line client, in one run.
//
//   scripts/event-server.sh start
//   <build>/bin/velmora_bench_log [rows] [runs]
//
// Starts the program's own link (SSH session and forward to 127.0.0.1:3307)
// from the settings file the event server wrote, adds `rows` records to Log
// (100000 by default) and measures, interleaved:
//   - opening the log window: created, loaded and first drawn;
//   - "Exportar CVS" to a file;
//   - SELECT * FROM Log sent to `mariadb --batch`, writing a file, through the
//     same forward.
// Like for like: neither side pays a process start or a new connection. The
// program's connection is open before the first run, and the client is
// started and connected once, before the runs; each of its runs is the query
// and the rows written, until a mark it prints after them.
// Prints the medians and the ratios (target: the window and the export each
// within 1.5x of the client) and the process's peak memory. The added records
// are deleted at the end.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "admin/log.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "db/database.h"
#include "ui/dialogs.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double peakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// The command-line client, connected through the forward and kept running;
// what it writes goes to `file`.
class Client {
 public:
  Client(const LocalSettings& settings, const QString& file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), settings.password);  // never on the command line
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(file);
    process_.setReadChannel(QProcess::StandardError);
    // --unbuffered: every result is in the file before the next command runs.
    process_.start(QStringLiteral("mariadb"),
                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-P"),
                    QString::number(Link::kLocalPort), QStringLiteral("-u"), settings.account,
                    QStringLiteral("--batch"), QStringLiteral("--unbuffered"), settings.database});
  }
  // Runs `sql` and waits until its rows are written; false when the client failed.
  bool run(const QString& sql) {
    process_.write((sql + QStringLiteral(";\n") + kMark).toUtf8());
    QByteArray said;
    while (!said.endsWith(kMarkSeen)) {
      if (!process_.waitForReadyRead(600000)) return false;
      said += process_.readAll();
    }
    return said == kMarkSeen;
  }
  // Ends it; false with the reason when it failed.
  bool finish(QByteArray* reason) {
    process_.closeWriteChannel();
    const bool ok = process_.waitForFinished(60000) && process_.exitCode() == 0;
    *reason = process_.readAll();
    return ok;
  }

 private:
  // The client's own shell command: printed on its standard error once the
  // command before it has finished.
  static inline const QString kMark = QStringLiteral("\\! echo fin >&2\n");
  static inline const QByteArray kMarkSeen = QByteArrayLiteral("fin\n");
  QProcess process_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int rows = argc > 1 ? atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? atoi(argv[2]) : 5;

  const LocalSettings settings = LocalSettings::load();
  if (!settings.complete()) {
    fprintf(stderr, "no settings file: run scripts/event-server.sh start first\n");
    return 1;
  }
  Dialogs::Recorder dialogs;  // the link's messages and the save dialog answer here
  Velmora::ServerLink link;
  if (!Velmora::Event_Open(settings, link)) {
    fprintf(stderr, "start-up failed: %s\n",
            qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
    return 1;
  }
  Database& db = *Module1::DB;
  const qint64 before = db.SelectSQL(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM Log"))
                            .ColumnAt(0)
                            .IntegerValue();
  db.ExecuteSQL(QStringLiteral("SET SESSION max_recursive_iterations = 10000000"));
  db.ExecuteSQL(
      QStringLiteral(
          "INSERT INTO Log (`date`, hora, callsign, band, mode, flag) "
          "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < ?) "
          "SELECT DATE_FORMAT(DATE_ADD('2027-01-01', INTERVAL n MOD 30 DAY), '%Y%m%d'), "
          "LPAD(n MOD 2400, 4, '0'), CONCAT('EA', n MOD 9, 'Ñ', n), "
          "ELT(1 + n MOD 4, '1.8', '14', '144', 'QO100'), "
          "ELT(1 + n MOD 4, 'SSB', 'CW', 'PSK31', 'ECHOLINK'), n MOD 2 FROM seq"),
      {rows});
  const qint64 total =
      db.SelectSQL(QStringLiteral("SELECT COUNT(*) FROM Log")).ColumnAt(0).IntegerValue();

  QTemporaryDir dir;
  const QString ours = dir.filePath(QStringLiteral("velmora.csv"));
  const QString theirs = dir.filePath(QStringLiteral("mariadb.tsv"));
  Client client(settings, theirs);
  bool ok = client.run(QStringLiteral("DO 0"));  // started and connected

  std::vector<double> openMs, exportMs, clientMs;
  for (int run = 0; run < runs && ok; ++run) {
    QElapsedTimer t;
    // The window: created, filled and drawn once.
    t.start();
    Navigation::showLog();
    Log* w = Windows::find<Log>();
    w->repaint();
    QApplication::processEvents();
    openMs.push_back(double(t.nsecsElapsed()) / 1e6);
    ok = w->findChild<QTableView*>(QStringLiteral("Listbox1"))->model()->rowCount() == total;

    // The export, each run to a new file.
    QFile::remove(ours);
    dialogs.clear();
    dialogs.setNextFileName(ours);
    t.start();
    w->PushButton2_Action();
    exportMs.push_back(double(t.nsecsElapsed()) / 1e6);
    ok = ok && dialogs.messages().size() == 1 &&
         dialogs.messages()[0].startsWith(QStringLiteral("Exportación LOG a CSV realizada en "));
    w->PushButton1_Action();
    settle();

    // The command-line client through the same forward.
    t.start();
    ok = ok && client.run(QStringLiteral("SELECT * FROM Log"));
    clientMs.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  QByteArray reason;
  if (!client.finish(&reason) || !ok) {
    fprintf(stderr, "the client failed: %s\n", reason.constData());
    ok = false;
  }
  const qint64 exportBytes = QFileInfo(ours).size();
  const qint64 clientBytes = QFileInfo(theirs).size() / std::max(runs, 1);  // each run's rows
  db.ExecuteSQL(QStringLiteral("DELETE FROM Log WHERE id > ?"), {before});
  if (!ok) {
    fprintf(stderr, "a run failed: %s\n", qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
    link.close();
    return 1;
  }

  const double open = median(openMs), exported = median(exportMs), query = median(clientMs);
  printf("%lld records, medians of %d interleaved runs\n", total, runs);
  printf("  log window open (load + first draw)  %9.1f ms\n", open);
  printf("  Exportar CVS                         %9.1f ms  (%lld bytes)\n", exported, exportBytes);
  printf("  mariadb --batch > file, connected    %9.1f ms  (%lld bytes)\n", query, clientBytes);
  printf("  window / client %.2fx, export / client %.2fx (target <= 1.5x) %s\n", open / query,
         exported / query, std::max(open, exported) <= 1.5 * query ? "met" : "MISSED");
  printf("  peak memory of the process %.0f MiB\n", peakMiB());
  link.close();
  return 0;
}
