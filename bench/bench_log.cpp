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
//   - mariadb --batch -e 'SELECT * FROM Log' through the same forward into a file.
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
  QProcessEnvironment clientEnv = QProcessEnvironment::systemEnvironment();
  clientEnv.insert(QStringLiteral("MYSQL_PWD"), settings.password);  // never on the command line

  std::vector<double> openMs, exportMs, clientMs;
  bool ok = true;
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
    QProcess client;
    client.setProcessEnvironment(clientEnv);
    client.setStandardOutputFile(theirs);
    t.start();
    client.start(
        QStringLiteral("mariadb"),
        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-P"),
         QStringLiteral("3307"), QStringLiteral("-u"), settings.account, QStringLiteral("--batch"),
         QStringLiteral("-e"), QStringLiteral("SELECT * FROM Log"), settings.database});
    ok = ok && client.waitForFinished(600000) && client.exitCode() == 0;
    clientMs.push_back(double(t.nsecsElapsed()) / 1e6);
    if (!ok) fprintf(stderr, "run %d failed: %s\n", run, client.readAllStandardError().constData());
  }
  const qint64 exportBytes = QFileInfo(ours).size();
  const qint64 clientBytes = QFileInfo(theirs).size();
  db.ExecuteSQL(QStringLiteral("DELETE FROM Log WHERE id > ?"), {before});
  if (!ok) {
    fprintf(stderr, "a run failed: %s\n", qPrintable(dialogs.messages().join(QLatin1Char('\n'))));
    link.close();
    return 1;
  }

  const double open = median(openMs), exported = median(exportMs), client = median(clientMs);
  printf("%lld records, medians of %d interleaved runs\n", total, runs);
  printf("  log window open (load + first draw)  %9.1f ms\n", open);
  printf("  Exportar CVS                         %9.1f ms  (%lld bytes)\n", exported, exportBytes);
  printf("  mariadb --batch > file               %9.1f ms  (%lld bytes)\n", client, clientBytes);
  printf("  window / client %.2fx, export / client %.2fx (target <= 1.5x) %s\n", open / client,
         exported / client, std::max(open, exported) <= 1.5 * client ? "met" : "MISSED");
  printf("  peak memory of the process %.0f MiB\n", peakMiB());
  link.close();
  return 0;
}
