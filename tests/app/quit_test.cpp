// The program's end while a question waits for the user (SIGTERM as a desktop
// sends at logout, or any other way out): the question counts as cancelled,
// nothing more reaches the database, and the program ends with status 0.
#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "admin/fechaborra.h"
#include "app/navigation.h"
#include "app/velmora.h"
#include "grid/gridfixture.h"
#include "login/entrada.h"
#include "support/exitstatus.h"
#include "support/linkrelay.h"
#include "support/programsettings.h"
#include "support/realprogram.h"
#include "support/serverlog.h"
#include "support/spotdriver.h"
#include "ui/program.h"

using SlotModel::Slot;

namespace {

Slot slot(const char* name) { return SlotModel::slotByName(name); }

qint64 count(const QString& sql) {
  return testserver::db().SelectSQL(sql).ColumnAt(0).IntegerValue();
}

// Statements the server has received on the test's connection, which the
// program uses too: its own query counts.
qint64 statementsSoFar() {
  return testserver::db()
      .SelectSQL("SHOW SESSION STATUS LIKE 'Questions'")
      .Column("Value")
      .IntegerValue();
}

// Runs `act` on the window of class T once the loop that is about to run has
// it open (scheduled before the call that opens it modally).
template <typename T>
void whenOpen(const std::function<void(T*)>& act) {
  QTimer::singleShot(0, [act] {
    if (T* w = Windows::find<T>())
      act(w);
    else
      ADD_FAILURE() << "no " << typeid(T).name() << " window opened";
  });
}

class Quit : public GridTest {
 protected:
  // What a claim writes, of one slot: its columns, Busy, Log and the counter.
  struct Stored {
    QStringList columns;
    qint64 busy = 0;
    qint64 log = 0;
    qint64 counter = 0;
    bool operator==(const Stored&) const = default;
    friend void PrintTo(const Stored& s, std::ostream* out) {
      *out << "columns " << s.columns.join(" | ").toStdString() << ", Busy " << s.busy << ", Log "
           << s.log << ", counter " << s.counter;
    }
  };
  static Stored stored(const Slot& s) {
    RowSet rs = testserver::db().SelectSQL("SELECT * FROM " + SlotModel::quoted(s.slotTable()));
    QStringList columns;
    for (const QString& c : {s.occupantColumn(), s.sinceColumn(), s.frequencyColumn()})
      columns << rs.Column(c).StringValue();
    return {columns, count("SELECT COUNT(*) FROM Busy"), count("SELECT COUNT(*) FROM Log"),
            count("SELECT Secuencia FROM Preferencias")};
  }

  // Begins the end by `how`, noting how many statements had gone before it.
  void endNow(const std::function<void()>& how) {
    const qint64 before = statementsSoFar();
    sentBeforeEnd_ = statementsSoFar();
    ownQuery_ = sentBeforeEnd_ - before;
    how();
  }
  // Statements sent since the end began, besides this query.
  qint64 sentSinceEnd() const {
    EXPECT_GE(sentBeforeEnd_, 0) << "the end never began";
    return statementsSoFar() - sentBeforeEnd_ - ownQuery_;
  }

  // The grid's poll stays the test's (the spot window switches it back on).
  void stopPoll() { grid->Timer1->stop(); }

  qint64 sentBeforeEnd_ = -1;
  qint64 ownQuery_ = 0;
};

}  // namespace

// The fault found: the end ended the spot window's loop, the claim read its
// result as "go on" and wrote the slot with the last claim's frequency.
TEST_F(Quit, SigtermWithTheSpotWindowOpenWritesNothingAndEndsWithZero) {
  open();
  const Slot earlier = slot("SSB14"), clicked = slot("CW7");
  modaldriver::whileOpen<cluster>(
      [&] { grid->slotButton(earlier)->click(); },
      [](cluster* w) { spotdriver::fillAndPress(w, "14250", QString(), "PushButton2"); });
  grid->slotButton(earlier)->click();  // released
  stopPoll();
  ASSERT_EQ(stored(earlier).columns, (QStringList{"LIBRE", "", ""}));
  ASSERT_EQ(Module1::frecuglobal, "14250");
  const Stored before = stored(clicked);

  // The handler disarms itself after one signal (a second one ends the program
  // at once): armed again as the program armed it, for a repeated run.
  static const struct sigaction armed = [] {
    Velmora::endOnTerminate();
    struct sigaction a {};
    sigaction(SIGTERM, nullptr, &a);
    return a;
  }();
  sigaction(SIGTERM, &armed, nullptr);
  const int status = exitStatusAfter(
      [&] {
        whenOpen<cluster>([&](cluster* w) {
          spotdriver::type(spotdriver::field(w, "TextField1"), "7010");
          endNow([] { ::raise(SIGTERM); });
        });
        grid->slotButton(clicked)->click();
      },
      30000);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(sentSinceEnd(), 0);  // asked first: the checks below are statements too
  EXPECT_EQ(stored(clicked), before);
  EXPECT_EQ(Windows::find<cluster>(), nullptr);
  EXPECT_EQ(grid->slotButton(clicked)->Caption(), "LIBRE");
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// Each modal question whose answer leads to a write, open when the end begins
// (every way out begins it alike). Real message boxes: the end comes while one waits.
struct OpenQuestion {
  const char* what;
  // Opens the question and, once it waits, calls `end`.
  void (*ask)(const std::function<void()>& end);
  // What the end left, besides the slot, Busy, Log and the counter.
  void (*check)();
};

void PrintTo(const OpenQuestion& q, std::ostream* out) { *out << q.what; }

void spotWindowWithItsMessageUp(const std::function<void()>& end) {
  Cuadrante* grid = Windows::show<Cuadrante>();
  grid->Timer1->stop();
  whenOpen<cluster>([end](cluster* w) {
    spotdriver::type(spotdriver::field(w, "TextField1"), "9000");
    // Out of the band: ENVIAR SPOT says so in a message box.
    QTimer::singleShot(0, [end] {
      EXPECT_NE(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), nullptr);
      end();
    });
    spotdriver::click(w, "PushButton1");
  });
  grid->slotButton(slot("CW7"))->click();
}

void splashAfterALogin(const std::function<void()>& end) {
  Entrada* login = Windows::show<Entrada>();
  login->control<QLineEdit>("qrz")->setText("EA1AAA");
  login->control<QLineEdit>("pass")->setText("CLAVE1");
  whenOpen<progreso>([end](progreso*) { end(); });
  login->control<BevelButton>("Button1")->click();
}

void purgeWindowWithADayTyped(const std::function<void()>& end) {
  whenOpen<fechaborra>([end](fechaborra* w) {
    w->control<QLineEdit>("TextField1")->setText("20990101");
    end();
  });
  Navigation::showPurge();
}

const OpenQuestion kQuestions[] = {
    {"SpotWindowWithItsMessageUp", spotWindowWithItsMessageUp,
     [] { EXPECT_EQ(Windows::find<cluster>(), nullptr); }},
    // No grid opens after the splash, so nothing is read for it either.
    {"SplashAfterALogin", splashAfterALogin,
     [] {
       EXPECT_EQ(Windows::find<progreso>(), nullptr);
       EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);
     }},
    {"PurgeWindowWithADayTyped", purgeWindowWithADayTyped,
     [] { EXPECT_EQ(Windows::find<fechaborra>(), nullptr); }},
};

class QuitWhileAsking : public Quit, public ::testing::WithParamInterface<OpenQuestion> {};

TEST_P(QuitWhileAsking, CountsAsCancelAndSendsNothingMore) {
  const OpenQuestion& q = GetParam();
  dialogs.reset();
  // Earlier activity, which the purge would delete.
  sql("INSERT INTO Log (date, hora, callsign, band, mode, flag) "
      "VALUES ('20270105', '1015', 'EA2BBB', '14', 'SSB', '1')");
  const Stored before = stored(slot("CW7"));
  const int status =
      exitStatusAfter([&] { q.ask([this] { endNow(&Program::beginEnding); }); }, 30000);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sentSinceEnd(), 0);
  EXPECT_EQ(stored(slot("CW7")), before);
  q.check();
  // Nothing of the end is left for the next case.
  EXPECT_FALSE(Program::ending());
}

INSTANTIATE_TEST_SUITE_P(Questions, QuitWhileAsking, ::testing::ValuesIn(kQuestions),
                         [](const ::testing::TestParamInfo<OpenQuestion>& info) {
                           return std::string(info.param.what);
                         });

using realprogram::start;

// The real program, ended by SIGTERM while start-up asks or tells something:
// the message's loop is the first the program runs, so the signal is met there.
TEST(QuitAtStartUp, SigtermDuringAStartUpQuestionEndsWithZero) {
  testserver::resetDatabase();
  const struct {
    const char* what;
    bool settingsComplete;
    const char* sql;
  } cases[] = {
      {"the newer version's message", true, "UPDATE Preferencias SET Version = '157';"},
      {"the server settings dialog", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.sql) testserver::sql(c.sql);
    QTemporaryDir config;
    const QString file = config.path() + "/Velmora/Velmora.conf";
    if (c.settingsComplete) testserver::saveIn(config.path(), testserver::programSettings());
    const auto contents = [&file] {
      QFile f(file);
      return f.open(QIODevice::ReadOnly) ? std::optional(f.readAll()) : std::nullopt;
    };
    const std::optional<QByteArray> before = contents();

    QProcess program;
    start(program, config.path());
    ASSERT_TRUE(program.waitForStarted());
    // Sent once the program catches it, before it could have run any loop.
    const QString status = QStringLiteral("/proc/%1/status").arg(program.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QFile f(status);
          if (!f.open(QIODevice::ReadOnly)) return false;
          for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
              return bool((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1);
          return false;
        },
        10000));
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The settings dialog's answer was never given: nothing saved.
    EXPECT_EQ(contents(), before);
  }
}

// The server's side of the end: the program's database connection ends with
// its goodbye, read by the server before the forward and the SSH session
// close, so the server does not count it as aborted. Cut with the forward it
// was so counted at most ends: a few rounds of each way out show it.
class ProgramQuit : public ::testing::Test {
 protected:
  void SetUp() override {
    testserver::resetDatabase();
    Module1::reset();
    settings = testserver::programSettings();  // this test program's own database
    log.emplace([](const QString& sql) {
      return testserver::db().SelectSQL(sql).ColumnAt(0).StringValue();
    });
    ASSERT_TRUE(log->tellsAborts());
  }

  void expectAQuit(qint64 id) {
    ASSERT_FALSE(log->stillThere(id)) << "connection " << id;
    EXPECT_FALSE(log->aborted(id)) << "connection " << id;
  }

  static constexpr int kRounds = 6;
  LocalSettings settings;
  std::optional<testserver::ServerLog> log;
};

// SIGTERM on loopback, and through a line that stalls for a moment as the
// program ends (what it sends meanwhile reaches sshd at once, its goodbye to
// the session behind the database's goodbye).
TEST_F(ProgramQuit, SigtermEndsTheConnectionWithItsGoodbye) {
  const struct {
    const char* line;
    bool stalls;
  } cases[] = {{"loopback", false}, {"a line that stalls for a moment", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<linktest::Relay> relay;
    LocalSettings through = settings;
    if (c.stalls) through.sshPort = relay.emplace(settings.sshPort).port();
    QTemporaryDir config;
    testserver::saveIn(config.path(), through);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      QProcess program;
      const qint64 id = realprogram::startIdle(program, config.path());
      ASSERT_NE(id, 0) << "the program never connected";
      if (relay) relay->hold();
      ::kill(pid_t(program.processId()), SIGTERM);
      if (relay) {
        // Released once the program's goodbye waits in it (or after a tenth of
        // a second): the stall covers the goodbye and leaves the rest of its
        // half-second bound to a loaded machine's round trip.
        (void)QTest::qWaitFor([&] { return relay->requestsWaiting() > 0; }, 100);
        QTest::qWait(10);
        relay->release();
      }
      EXPECT_TRUE(program.waitForFinished(20000));
      EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(program.exitCode(), 0);
      expectAQuit(id);
    }
  }
}

// The login window's "Salir", then the link's end as the program's main does
// it once the event loop has returned.
TEST_F(ProgramQuit, SalirEndsTheConnectionWithItsGoodbye) {
  Dialogs::Recorder dialogs;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Velmora::ServerLink link;
    ASSERT_TRUE(Velmora::Event_Open(settings, link)) << dialogs.messages().join("|").toStdString();
    const qint64 id = realprogram::connectionWhere();
    ASSERT_NE(id, 0);
    Navigation::showLogin();
    const int status = exitStatusAfter(
        [] { Windows::find<Entrada>()->control<BevelButton>("Button3")->click(); }, 30000);
    EXPECT_EQ(status, 0);
    link.close();
    expectAQuit(id);
  }
  EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The link takes nothing more from the program (TCP up, nothing answers) when
// SIGTERM comes: the goodbye cannot reach the server, and the program still
// ends with status 0 within the goodbye's bound of half a second, long before
// the link's time-out could even tell it dead.
// What the server had sent still arrives: start-up's last reply may be on
// its way when the program is found idle.
TEST_F(ProgramQuit, SigtermOnAHeldLinkStillEndsWithZero) {
  linktest::Relay relay(settings.sshPort);
  settings.sshPort = relay.port();
  settings.sshTimeout = 10;
  QTemporaryDir config;
  testserver::saveIn(config.path(), settings);
  QProcess program;
  ASSERT_NE(realprogram::startIdle(program, config.path()), 0) << "the program never connected";
  relay.holdRequests();
  QElapsedTimer clock;
  clock.start();
  ::kill(pid_t(program.processId()), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(settings.sshTimeout * 1000));
  // Half a second for the goodbye that cannot arrive; the rest is a loaded machine's.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished();
  }
}
