// The program's real operations over a slow link: how many round trips each
// takes, its wall time and how long the window thread was blocked at a stretch.
//
//   scripts/event-server.sh start
//   QT_QPA_PLATFORM=offscreen <build>/bin/velmora_bench_link [one-way-delay-ms]
//
// A small relay on its own loopback port stands between the program and sshd
// and holds every chunk for the given delay (25 ms each way by default, a
// 50 ms round trip, an operator on a home line). Nothing else on the machine
// is slowed. The relay counts round trips as the program sees them: a
// client-to-server burst that starts after the server last spoke.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/module1.h"
#include "app/navigation.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "db/database.h"
#include "db/eventstore.h"
#include "grid/cuadrante.h"
#include "login/entrada.h"
#include "spot/cluster.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

#include "delayrelay.h"
#include "support/serverenv.h"

namespace {

// The longest stretch the window thread went without running its event loop.
class BlockMeter {
 public:
  BlockMeter() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    timer_.start();
  }
  qint64 stop() {
    timer_.stop();
    return std::max(longest_, clock_.elapsed() - last_);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

struct Result {
  const char* name;
  long roundTrips;
  qint64 wallMs;
  qint64 blockedMs;
  int floor;
  const char* target;
};

// Runs `op` inside the event loop and measures it.
Result measure(DelayRelay& relay, const char* name, int floor, const char* target,
               const std::function<void()>& op) {
  BlockMeter meter;
  const long before = relay.roundTrips();
  QElapsedTimer wall;
  bool done = false;
  QTimer::singleShot(0, [&] {
    meter.start();
    wall.start();
    op();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const qint64 ms = wall.elapsed();
  const qint64 blocked = meter.stop();
  return {name, relay.roundTrips() - before, ms, blocked, floor, target};
}

// Answers the spot window once it is up: a frequency in the band, no spot.
void answerSpotWindow(const QString& frequency) {
  QTimer::singleShot(0, [frequency] {
    auto* w = Windows::find<cluster>();
    if (!w) return answerSpotWindow(frequency);
    w->control<QLineEdit>(QStringLiteral("TextField1"))->setText(frequency);
    w->control<QPushButton>(QStringLiteral("PushButton2"))->click();
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int oneWayMs = argc > 1 ? atoi(argv[1]) : 25;
  const QHash<QString, QString> env = serverSettings();
  if (env.isEmpty()) {
    fprintf(stderr, "velmora_bench_link: start the event server first\n");
    return 1;
  }
  DelayRelay relay(env.value(QStringLiteral("VELMORA_SSH_PORT")).toInt(),
                   std::chrono::milliseconds(oneWayMs));

  // Another client: straight to MariaDB, not through the slow link.
  QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("other"));
  other.setHostName(QStringLiteral("127.0.0.1"));
  other.setPort(env.value(QStringLiteral("VELMORA_DB_PORT"), QStringLiteral("3306")).toInt());
  other.setDatabaseName(env.value(QStringLiteral("VELMORA_DATABASE")));
  other.setUserName(env.value(QStringLiteral("VELMORA_ACCOUNT")));
  other.setPassword(env.value(QStringLiteral("VELMORA_PASSWORD")));
  if (!other.open()) {
    fprintf(stderr, "velmora_bench_link: no direct database connection\n");
    return 1;
  }
  QSqlQuery(other).exec(QStringLiteral("DELETE FROM `Busy`"));
  QSqlQuery(other).exec(QStringLiteral("UPDATE `SSB` SET `SSB14` = 'LIBRE' WHERE ID = 1"));

  LocalSettings settings;
  settings.address = QStringLiteral("127.0.0.1");
  settings.sshPort = relay.port();
  settings.account = env.value(QStringLiteral("VELMORA_ACCOUNT"));
  settings.password = env.value(QStringLiteral("VELMORA_PASSWORD"));
  settings.fingerprint = env.value(QStringLiteral("VELMORA_FINGERPRINT"));
  settings.database = env.value(QStringLiteral("VELMORA_DATABASE"));

  Dialogs::Recorder messages;  // nothing modal may wait for a person
  Velmora::ServerLink link;
  std::vector<Result> results;
  results.push_back(measure(relay, "start-up to login window", 0, "-", [&] {
    if (!Velmora::Event_Open(settings, link)) {
      fprintf(stderr, "velmora_bench_link: start-up failed\n");
      for (const QString& m : messages.messages()) fprintf(stderr, "  %s\n", qPrintable(m));
      exit(1);
    }
    Navigation::showLogin();
  }));

  results.push_back(measure(relay, "login to grid shown (2 s splash)", 3, "-", [&] {
    auto* login = Windows::find<Entrada>();
    login->control<QLineEdit>(QStringLiteral("qrz"))->setText(QStringLiteral("EA1AAA"));
    login->control<QLineEdit>(QStringLiteral("pass"))->setText(QStringLiteral("CLAVE1"));
    login->Button1_Action();
  }));
  Cuadrante* grid = Windows::find<Cuadrante>();
  if (!grid) {
    fprintf(stderr, "velmora_bench_link: no grid after login\n");
    return 1;
  }
  grid->pausePoll();  // only the bench decides when a poll runs

  results.push_back(measure(relay, "idle poll", 1, "1 round trip", [&] { grid->Timer1_Action(); }));
  QSqlQuery(other).exec(
      QStringLiteral("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1"));
  results.push_back(measure(relay, "poll + reload after another client's change", 2,
                            "1 + 1 round trips", [&] { grid->Timer1_Action(); }));

  BevelButton* slot = grid->control<BevelButton>(QStringLiteral("SSB14"));
  results.push_back(measure(relay, "claim (spot window answered)", 5, "at most 8", [&] {
    answerSpotWindow(QStringLiteral("14200"));
    slot->click();
  }));
  results.push_back(measure(relay, "release", 4, "at most 8", [&] { slot->click(); }));
  // The same again: statements this connection has already used.
  results.push_back(measure(relay, "second claim", 5, "at most 8", [&] {
    answerSpotWindow(QStringLiteral("14200"));
    slot->click();
  }));
  results.push_back(measure(relay, "second release", 4, "at most 8", [&] { slot->click(); }));

  printf("one-way delay %d ms (round trip %d ms)\n\n", oneWayMs, 2 * oneWayMs);
  printf("%-46s %12s %6s %9s %12s %s\n", "operation", "round trips", "floor", "wall ms",
         "blocked ms", "target");
  for (const Result& r : results) {
    printf("%-46s %12ld %6d %9lld %12lld %s", r.name, r.roundTrips, r.floor,
           static_cast<long long>(r.wallMs), static_cast<long long>(r.blockedMs), r.target);
    if (r.floor > 0) printf("   (%.1fx the floor)", double(r.roundTrips) / r.floor);
    printf("\n");
  }
  const qint64 pollLimit = 2 * 2 * oneWayMs + 50;
  printf("\nwindow thread blocked during the idle poll: %lld ms (target at most %lld ms)\n",
         static_cast<long long>(results[2].blockedMs), static_cast<long long>(pollLimit));
  if (!messages.messages().isEmpty())
    printf("messages shown: %s\n", qPrintable(messages.messages().join(QStringLiteral(" | "))));

  Windows::closeAll<Cuadrante, Entrada>();
  QCoreApplication::processEvents();
  link.close();
  QSqlQuery(other).exec(QStringLiteral("DELETE FROM `Busy`"));
  return 0;
}
