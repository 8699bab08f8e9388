// Claim and release on the real grid window, driven by object name, with the
// real spot window answered as an operator would, against the real database.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/clock.h"
#include "app/link.h"
#include "app/pictures.h"
#include "gridfixture.h"
#include "support/linkrelay.h"
#include "support/spotdriver.h"

using SlotModel::Slot;

namespace {

const QDateTime kClaimAt(QDate(2027, 1, 5), QTime(10, 15, 30));

class Claim : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    Module1::nombreglobal = QStringLiteral("José Núñez");
    Clock::setNow(kClaimAt);
    open();
  }
  void TearDown() override {
    Clock::useSystemTime();
    GridTest::TearDown();
  }

  static QString frequencyFor(const Slot& s) {
    return s.band->hasEdges() ? QString::number(s.band->lowerKhz) : QStringLiteral("10489550");
  }
  // Clicks the slot; when the spot window opens it is answered with the
  // frequency and "NO ENVIAR SPOT" (or `press`).
  void claimWith(const Slot& s, const QString& frequency, const char* press = "PushButton2") {
    claimAnswering(s,
                   [&](cluster* w) { spotdriver::fillAndPress(w, frequency, QString(), press); });
  }
  // Clicks the slot and runs `act` on the spot window once it is up.
  void claimAnswering(const Slot& s, const std::function<void(cluster*)>& act) {
    modaldriver::whileOpen<cluster>([&] { clickSlot(s); }, act);
    grid->Timer1->stop();  // the spot window switched the poll back on
  }
  void clickSlot(const Slot& s) { grid->slotButton(s)->click(); }
  // A click on which no spot window may open: one that does is a failure.
  void clickExpectingNoSpotWindow(const Slot& s) {
    QTimer guard;  // fires only inside a modal loop that the click opened
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (cluster* w = Windows::find<cluster>()) {
        ADD_FAILURE() << "the spot window opened";
        w->PushButton3_Action();
      }
    });
    guard.start(0);
    clickSlot(s);
  }
  static qint64 count(const QString& sql, const QVariantList& values = {}) {
    return testserver::db().SelectSQL(sql, values).ColumnAt(0).IntegerValue();
  }
  static QString column(const Slot& s, const QString& col) {
    RowSet rs = testserver::db().SelectSQL("SELECT * FROM " + SlotModel::quoted(s.slotTable()));
    return rs.Column(col).StringValue();
  }
  static qint64 counter() { return count("SELECT Secuencia FROM Preferencias"); }
  // Another client's claim, straight into the database as its handler writes it.
  static void heldBy(const Slot& s, const char* callsign, const QDateTime& since) {
    testserver::db().ExecuteSQL(
        QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE ID = 1")
            .arg(SlotModel::quoted(s.slotTable()), SlotModel::quoted(s.occupantColumn()),
                 SlotModel::quoted(s.sinceColumn())),
        {callsign, "Activo desde " + Clock::clickText(since)});
    testserver::db().ExecuteSQL("INSERT INTO Busy (callsign) VALUES (?)", {callsign});
    testserver::db().ExecuteSQL(
        "INSERT INTO Log (date, hora, callsign, band, mode, flag) VALUES (?, ?, ?, ?, ?, '1')",
        {Clock::dayText(since), since.toString("HHmm"), callsign, s.bandLabel(), s.modeName()});
  }
};

Slot slot(const char* name) { return SlotModel::slotByName(name); }

}  // namespace

// Every one of the 208 slots writes its own columns and records, and its
// release undoes them and counts its minutes in its own Chart column.
TEST_F(Claim, EverySlotClaimsAndReleasesItsOwnColumns) {
  qint64 logs = 0;
  qint64 seq = counter();
  const QString when = Clock::clickText(kClaimAt);
  for (const Slot& s : SlotModel::allSlots()) {
    SCOPED_TRACE(s.name().toStdString());
    Clock::setNow(kClaimAt);
    const QString freq = frequencyFor(s);
    claimWith(s, freq);
    BevelButton* b = grid->slotButton(s);
    EXPECT_EQ(b->Caption(), "EA1AAA");
    EXPECT_EQ(b->Icon(), Pictures::rojo());
    EXPECT_EQ(column(s, s.occupantColumn()), "EA1AAA");
    EXPECT_EQ(column(s, s.sinceColumn()), "Activo desde " + when);
    EXPECT_EQ(column(s, s.frequencyColumn()), freq);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 1);
    EXPECT_EQ(counter(), ++seq);
    EXPECT_EQ(Module1::secuenciaglobal, seq);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Log WHERE callsign = 'EA1AAA' AND band = ? AND mode = ? "
                    "AND flag = '1' AND hora = '1015'",
                    {s.bandLabel(), s.modeName()}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), ++logs);

    Clock::setNow(kClaimAt.addSecs(5 * 60));
    clickSlot(s);
    EXPECT_EQ(b->Caption(), "LIBRE");
    EXPECT_EQ(b->Icon(), Pictures::verde());
    EXPECT_EQ(b->toolTip(), "");
    EXPECT_EQ(column(s, s.occupantColumn()), "LIBRE");
    EXPECT_EQ(column(s, s.sinceColumn()), "");
    EXPECT_EQ(column(s, s.frequencyColumn()), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 0);
    EXPECT_EQ(counter(), ++seq);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Log WHERE callsign = 'EA1AAA' AND band = ? AND mode = ? "
                    "AND flag = '0' AND hora = '1020'",
                    {s.bandLabel(), s.modeName()}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), ++logs);
    EXPECT_EQ(count("SELECT " + SlotModel::quoted(s.chartColumn()) +
                    " FROM Chart WHERE fecha = 20270105"),
              5);
    EXPECT_EQ(Module1::cancelado, 0);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Chart"), 1);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(Claim, TooltipShowsFrequencyNameAndTimeLiterally) {
  Module1::nombreglobal = QStringLiteral("<b>Ana & \"Co\"</b>");
  claimWith(slot("SSB14"), "14250.5 usb");
  const QString tip = grid->slotButton(slot("SSB14"))->toolTip();
  EXPECT_TRUE(
      tip.contains("14250.5 usb Khz. &lt;b&gt;Ana &amp; &quot;Co&quot;&lt;/b&gt; activo desde " +
                   Clock::clickText(kClaimAt)))
      << tip.toStdString();
  EXPECT_EQ(column(slot("SSB14"), "SSB14F"), "14250.5 usb");
}

TEST_F(Claim, CancelOrRefusedFrequencyWritesNothingAndARetryWorks) {
  const Slot s = slot("PSK7");
  claimWith(s, "7040", "PushButton3");  // CANCELAR
  claimWith(s, "9000");                 // outside the band: refused, window closed
  EXPECT_EQ(grid->slotButton(s)->Caption(), "LIBRE");
  EXPECT_EQ(column(s, "PSK7"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 0);
  EXPECT_EQ(counter(), 0);
  EXPECT_EQ(Module1::cancelado, 0);

  claimWith(s, "7040");
  EXPECT_EQ(column(s, "PSK7"), "EA1AAA");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log WHERE mode = 'PSK31' AND band = '7'"), 1);
}

TEST_F(Claim, OneSlotPerOperatorAcrossModes) {
  claimWith(slot("SSB14"), "14250");
  dialogs->clear();
  clickExpectingNoSpotWindow(slot("FT87"));
  EXPECT_EQ(
      dialogs->messages(),
      QStringList{
          "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot"});
  EXPECT_EQ(column(slot("FT87"), "FT87"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 1);
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(Module1::bandaglobal, "7");  // the handler still noted the clicked slot
  EXPECT_EQ(Module1::modoglobal, "FT8");
}

TEST_F(Claim, OnlyTheOccupantOrAnAdministratorReleases) {
  const Slot s = slot("ECHO1");
  heldBy(s, "EA2BBB", kClaimAt.addSecs(-600));
  grid->Refrescando();
  const qint64 before = counter();
  clickExpectingNoSpotWindow(s);
  EXPECT_EQ(column(s, "ECHO1"), "EA2BBB");
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA2BBB");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA2BBB'"), 1);
  EXPECT_EQ(counter(), before);
  EXPECT_TRUE(dialogs->shown().isEmpty());

  // An administrator who holds a slot too releases the other operator's.
  Module1::userglobal = "ADMIN1";
  Module1::adminglobal = "1";
  testserver::db().ExecuteSQL("INSERT INTO Busy (callsign) VALUES ('ADMIN1')");
  clickSlot(s);
  EXPECT_EQ(column(s, "ECHO1"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA2BBB'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'ADMIN1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log WHERE callsign = 'EA2BBB' AND flag = '0' "
                  "AND band = '1.8' AND mode = 'ECHOLINK'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log WHERE callsign = 'ADMIN1'"), 0);
  EXPECT_EQ(count("SELECT ECHO1 FROM Chart WHERE fecha = 20270105"), 10);
}

// A stale caption never decides: the occupant stored in the slot does.
TEST_F(Claim, StaleGridActsOnTheStoredOccupant) {
  const Slot s = slot("DMR144");
  heldBy(s, "EA2BBB", kClaimAt.addSecs(-60));
  grid->slotButton(s)->setCaption("EA1AAA");  // what an old load might still show
  clickExpectingNoSpotWindow(s);
  EXPECT_EQ(column(s, "DMR144"), "EA2BBB");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA2BBB'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 1);

  // The grid still shows this operator, but the slot was freed meanwhile: a claim.
  const Slot mine = slot("CW5");
  grid->slotButton(mine)->setCaption("EA1AAA");
  claimWith(mine, "5355");
  EXPECT_EQ(column(mine, "CW5"), "EA1AAA");
}

// Two clients claim the same slot at once: the second update finds it taken.
TEST_F(Claim, TwoClientsClaimingOneSlotLeaveOneOccupant) {
  const Slot s = slot("FT814");
  claimAnswering(s, [&](cluster* w) {
    // The other client's claim lands after this window's re-read of the slot.
    QObject::connect(w, &Window::closed, [&] { heldBy(s, "EA2BBB", kClaimAt); });
    spotdriver::fillAndPress(w, "14074", QString(), "PushButton2");
  });
  EXPECT_EQ(column(s, "FT814"), "EA2BBB");
  EXPECT_EQ(column(s, "FT814F"), "");
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA2BBB");
  EXPECT_EQ(grid->slotButton(s)->Icon(), Pictures::rojo());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 0);
  EXPECT_EQ(Module1::cancelado, 0);
  // The operator is told, with the winner's callsign.
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(dialogs->messages()[0],
            "El slot 14 Mhz FT8 lo acaba de ocupar EA2BBB: no se ha guardado tu actividad en él");
}

// A claim is written whole or not at all: a frequency the column cannot hold
// leaves the slot free, with no occupant and no since-when written.
TEST_F(Claim, AClaimIsAllOrNothing) {
  const Slot s = slot("SSB14");
  EventStore events(testserver::db());
  EXPECT_THROW(events.claimIfFree(s, "EA1AAA", "Activo desde ahora", QString(300, '1')),
               DatabaseException);
  EXPECT_EQ(column(s, "SSB14"), "LIBRE");
  EXPECT_EQ(column(s, "SSB14T"), "");

  // What the spot window accepts fits: the longest frequency is stored whole.
  const QString longest = "14250" + QString(250, 'x');
  claimWith(s, longest);
  EXPECT_EQ(column(s, "SSB14"), "EA1AAA");
  EXPECT_EQ(column(s, "SSB14F"), longest);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 1);
}

TEST_F(Claim, AStaleCopyReloadsTheGridBeforeTheIncrement) {
  heldBy(slot("RTTY28"), "EA2BBB", kClaimAt);
  testserver::db().ExecuteSQL("UPDATE Preferencias SET Secuencia = 41 WHERE ID = 1");
  Module1::secuenciaglobal = 40;
  claimWith(slot("SSB1"), "1840");
  EXPECT_EQ(grid->slotButton(slot("RTTY28"))->Caption(), "EA2BBB");
  // The reload also replaced the claim's own tooltip by the stored text.
  EXPECT_TRUE(grid->slotButton(slot("SSB1"))->toolTip().contains("Activo desde"));
  EXPECT_EQ(counter(), 42);
  EXPECT_EQ(Module1::secuenciaglobal, 42);
}

TEST_F(Claim, ADatabaseFailureIsShownAndTheProgramGoesOn) {
  testserver::rootSql("ALTER TABLE Busy RENAME TO Busy_away;");
  clickExpectingNoSpotWindow(slot("SSB14"));
  testserver::rootSql("ALTER TABLE Busy_away RENAME TO Busy;");
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].contains("Busy")) << dialogs->messages()[0].toStdString();
  EXPECT_EQ(column(slot("SSB14"), "SSB14"), "LIBRE");
  EXPECT_EQ(Module1::cancelado, 0);
}

namespace {

// What a click may have changed, read straight from the database.
struct Stored {
  QString occupant, since, frequency;
  qint64 busy, logs, charts, counter;
  bool operator==(const Stored&) const = default;
};

Stored stored(const Slot& s) {
  Database& db = testserver::db();
  RowSet rs = db.SelectSQL("SELECT * FROM " + SlotModel::quoted(s.slotTable()));
  auto n = [&db](const char* sql) { return db.SelectSQL(sql).ColumnAt(0).IntegerValue(); };
  return {rs.Column(s.occupantColumn()).StringValue(),
          rs.Column(s.sinceColumn()).StringValue(),
          rs.Column(s.frequencyColumn()).StringValue(),
          n("SELECT COUNT(*) FROM Busy"),
          n("SELECT COUNT(*) FROM Log"),
          n("SELECT COUNT(*) FROM Chart"),
          n("SELECT Secuencia FROM Preferencias")};
}

void PrintTo(const Stored& s, std::ostream* os) {
  *os << s.occupant.toStdString() << " | " << s.since.toStdString() << " | "
      << s.frequency.toStdString() << " | busy " << s.busy << " log " << s.logs << " chart "
      << s.charts << " counter " << s.counter;
}

}  // namespace

// A claim the server refuses half-way (a club's frequency column narrower than
// the text) leaves no Busy row behind to lock the operator out.
TEST_F(Claim, AClaimRefusedHalfWayWritesNothing) {
  const Slot s = slot("SSB14");
  testserver::rootSql("ALTER TABLE SSB MODIFY SSB14F VARCHAR(4);");
  const Stored before = stored(s);
  claimWith(s, "14250");
  EXPECT_EQ(stored(s), before);
  EXPECT_EQ(grid->slotButton(s)->Caption(), "LIBRE");
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("No se ha podido ocupar el slot 14 Mhz SSB: "))
      << dialogs->messages()[0].toStdString();

  // Nothing is left to stop a claim of another slot.
  claimWith(slot("CW14"), "14050");
  EXPECT_EQ(column(slot("CW14"), "CW14"), "EA1AAA");
}

// What a server's own set-up refuses is told in Spanish, naming the setting
// its administrator has to change, and the click writes nothing.
struct RefusingServer {
  const char* what;
  const char* names;  // the setting the message must name
};

class ServerSetUp : public Claim, public ::testing::WithParamInterface<RefusingServer> {
 protected:
  void SetUp() override {
    Claim::SetUp();
    if (std::string_view(GetParam().what) == "StatementBinlog") {
      // A real server that writes its binary log in the statement format.
      refusing_ = std::make_unique<Database>();
      refusing_->Host = testserver::value("VELMORA_ADDRESS");
      refusing_->Port = testserver::value("VELMORA_STATEMENT_DB_PORT").toInt();
      refusing_->DatabaseName = testserver::value("VELMORA_STATEMENT_DATABASE");
      refusing_->UserName = testserver::value("VELMORA_ACCOUNT");
      refusing_->Password = testserver::value("VELMORA_PASSWORD");
      refusing_->Connect();
      ASSERT_EQ(refusing_->SelectSQL("SELECT @@binlog_format").ColumnAt(0).StringValue(),
                "STATEMENT");
      Module1::DB = refusing_.get();
    } else {
      // No cluster here: the refusal a Galera node gives the named lock.
      testserver::db().BeforeStatement = [](const QString& sql) {
        if (sql.contains("GET_LOCK"))
          throw DatabaseException(DatabaseException::kNotSupported,
                                  "Esta versión de MariaDB no soporta todavia 'GET_LOCK in "
                                  "cluster (WSREP_ON=ON)'");
      };
    }
    // A slot of the operator's, to release; written outside any transaction,
    // which even a statement-format log takes.
    Module1::DB->ExecuteSQL("UPDATE SSB SET SSB7 = 'EA1AAA' WHERE ID = 1");
    grid->Refrescando();
  }
  void TearDown() override {
    testserver::db().BeforeStatement = nullptr;
    if (refusing_) refusing_->ExecuteSQL("UPDATE SSB SET SSB7 = 'LIBRE' WHERE ID = 1");
    Claim::TearDown();
  }
  // What the click could have written, on the server the grid reads.
  QStringList written() const {
    Database& db = *Module1::DB;
    return {db.SelectSQL("SELECT COUNT(*) FROM Busy").ColumnAt(0).StringValue(),
            db.SelectSQL("SELECT COUNT(*) FROM Log").ColumnAt(0).StringValue(),
            db.SelectSQL("SELECT COUNT(*) FROM Chart").ColumnAt(0).StringValue(),
            db.SelectSQL("SELECT CONCAT(SSB7, '|', CW14) FROM SSB, CW").ColumnAt(0).StringValue()};
  }
  std::unique_ptr<Database> refusing_;
};

TEST_P(ServerSetUp, AClaimOrAReleaseRefusedByTheServersSetUpIsToldInSpanish) {
  // A release takes no named lock: only the binary log refuses it.
  const bool releaseRefused = std::string_view(GetParam().what) == "StatementBinlog";
  const QStringList before = written();
  claimWith(slot("CW14"), "14050");
  if (releaseRefused) clickSlot(slot("SSB7"));
  EXPECT_EQ(written(), before);
  EXPECT_EQ(grid->slotButton(slot("CW14"))->Caption(), "LIBRE");
  EXPECT_EQ(grid->slotButton(slot("SSB7"))->Caption(), "EA1AAA");
  const QStringList told = dialogs->messages();
  ASSERT_EQ(told.size(), releaseRefused ? 2 : 1);
  EXPECT_TRUE(told[0].startsWith("No se ha podido ocupar el slot 14 Mhz CW: El servidor de la "
                                 "base de datos "))
      << told[0].toStdString();
  if (releaseRefused) {
    EXPECT_TRUE(told[1].startsWith("No se ha podido liberar el slot 7 Mhz SSB: El servidor"))
        << told[1].toStdString();
  }
  for (const QString& text : told) {
    EXPECT_TRUE(text.contains(GetParam().names)) << text.toStdString();
    EXPECT_TRUE(text.endsWith("No se ha guardado nada.")) << text.toStdString();
    // Nothing of the server's own wording, half of it English.
    EXPECT_FALSE(text.contains("InnoDB") || text.contains("soporta")) << text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ServerSetUp,
    ::testing::Values(RefusingServer{"StatementBinlog", "binlog_format a ROW o MIXED"},
                      RefusingServer{"GaleraNamedLock", "wsrep_on = OFF"}),
    [](const ::testing::TestParamInfo<RefusingServer>& info) {
      return std::string(info.param.what);
    });

// The link breaks between two statements of a claim or of a release: at
// whatever step, the database keeps what it held before the click.
TEST_F(Claim, ALinkLostAtAnyStepLeavesTheDatabaseAsItWas) {
  Database& db = *Module1::DB;
  // Kills the program's connection just before its `step`-th statement of
  // `click`, then lets a poll read the grid again.
  struct Killed {
    bool reached = false;  // false when the click sent fewer statements
    bool commit = false;   // the statement killed was the commit's
    QString captionBeforePoll;
  };
  const Slot s = slot("RTTY14");
  auto killedAt = [&](int step, const std::function<void()>& click) {
    const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
    int sent = 0;
    Killed killed;
    db.BeforeStatement = [&](const QString& sql) {
      if (++sent != step) return;
      killed.commit = sql.split(";\n").contains("COMMIT");
      testserver::rootSql(QStringLiteral("KILL CONNECTION %1;").arg(id));
    };
    click();
    db.BeforeStatement = nullptr;
    killed.reached = sent >= step;
    killed.captionBeforePoll = grid->slotButton(s)->Caption();
    EXPECT_TRUE(Link::reconnect());
    grid->Timer1_Action();
    return killed;
  };
  // What the slot shows until a poll reads it: unconfirmed when the commit
  // itself went out, else as before the click.
  auto shownUntilThePoll = [](const Killed& k, const char* before) {
    return k.commit ? QStringLiteral("?") : QString::fromLatin1(before);
  };
  // A claim: the statements after the click's read and the spot window's re-read.
  int commits = 0;
  for (int step = 3;; ++step) {
    SCOPED_TRACE("claim, statement " + std::to_string(step));
    const Stored before = stored(s);
    const Killed k = killedAt(step, [&] { claimWith(s, "14080"); });
    if (!k.reached) break;
    commits += k.commit;
    EXPECT_EQ(stored(s), before);
    EXPECT_EQ(k.captionBeforePoll, shownUntilThePoll(k, "LIBRE"));
    EXPECT_EQ(grid->slotButton(s)->Caption(), "LIBRE");
  }
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(column(s, "RTTY14"), "EA1AAA");  // the last round ran whole

  // A release, with minutes to count and the day's Chart row to add.
  Clock::setNow(kClaimAt.addSecs(30 * 60));
  commits = 0;
  for (int step = 2;; ++step) {
    SCOPED_TRACE("release, statement " + std::to_string(step));
    const Stored before = stored(s);
    const Killed k = killedAt(step, [&] { clickSlot(s); });
    if (!k.reached) break;
    commits += k.commit;
    EXPECT_EQ(stored(s), before);
    EXPECT_EQ(k.captionBeforePoll, shownUntilThePoll(k, "EA1AAA"));
    EXPECT_EQ(grid->slotButton(s)->Caption(), "EA1AAA");
  }
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(column(s, "RTTY14"), "LIBRE");
  EXPECT_EQ(count("SELECT RTTY14 FROM Chart WHERE fecha = 20270105"), 30);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 0);
}

// The race lost with real message boxes: the box that tells it opens while
// the spot window that has just closed still waits for its deletion.
TEST_F(Claim, ALostRaceIsToldInARealMessageBox) {
  dialogs.reset();
  QStringList shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("seen").toBool()) return;
    box->setProperty("seen", true);
    shown << box->text();
    QTimer::singleShot(50, box, [box] { box->done(QMessageBox::Ok); });
  });
  closer.start(20);
  const Slot s = slot("FT414");
  claimAnswering(s, [&](cluster* w) {
    QObject::connect(w, &Window::closed, [&] { heldBy(s, "EA2BBB", kClaimAt); });
    spotdriver::fillAndPress(w, "14080", QString(), "PushButton2");
  });
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shown, QStringList{"El slot 14 Mhz FT4 lo acaba de ocupar EA2BBB: no se ha guardado "
                               "tu actividad en él"});
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA2BBB");
}

// --- several operators at once ----------------------------------------------

namespace {

int databasePort() { return testserver::value("VELMORA_DB_PORT").toInt(); }

// Another client's claim, made by the program's own claim on its connection.
EventStore::ClaimOutcome claimOn(Database& db, const Slot& s, const QString& callsign) {
  EventStore events(db);
  qint64 counter = 0;
  return events.claimSlot(s,
                          {.callsign = callsign,
                           .since = "Activo desde 5 ene 2027 10:15:30",
                           .frequency = "7050",
                           .record = {.date = "20270105",
                                      .hora = "1015",
                                      .callsign = callsign,
                                      .band = s.bandLabel(),
                                      .mode = s.modeName(),
                                      .flag = "1"}},
                          counter);
}

// The Busy tables clubs run: ours, with a unique key; none at all (several
// rows of a callsign may exist); an older schema's key that allows duplicates.
enum class BusyKey { Unique, None, Plain };

class OneSlotRule : public Claim, public ::testing::WithParamInterface<BusyKey> {
 protected:
  void SetUp() override {
    Claim::SetUp();
    if (GetParam() == BusyKey::None) testserver::rootSql("ALTER TABLE Busy DROP KEY callsign;");
    if (GetParam() == BusyKey::Plain)
      testserver::rootSql("ALTER TABLE Busy DROP KEY callsign, ADD KEY callsign (callsign);");
  }
};

std::string busyKeyName(const ::testing::TestParamInfo<BusyKey>& info) {
  switch (info.param) {
    case BusyKey::Unique:
      return "UniqueKey";
    case BusyKey::None:
      return "NoKey";
    case BusyKey::Plain:
      return "KeyWithDuplicates";
  }
  return "";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryBusyTable, OneSlotRule,
                         ::testing::Values(BusyKey::Unique, BusyKey::None, BusyKey::Plain),
                         busyKeyName);

// Three operators claim slots of three modes at the same moment, their
// statements sent in turn one by one: none waits on another's rows or locks,
// none is told of a deadlock, all three slots are taken.
TEST_P(OneSlotRule, ClaimsOfDifferentSlotsAtOnceAllCommit) {
  const std::pair<const char*, const char*> claims[] = {
      {"EA1AAA", "SSB7"}, {"EA2BBB", "CW14"}, {"EA3CCC", "FT821"}};
  constexpr int kClients = 3;
  std::mutex m;
  std::condition_variable turnTaken;
  int turn = 0;
  bool waitedInside = false;  // a client waited inside a statement for another's lock
  bool done[kClients] = {};
  QString failures[kClients];
  std::optional<EventStore::ClaimOutcome> outcomes[kClients];
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      try {
        auto db = testserver::connect(databasePort(), 10);
        // Each statement is sent in this client's turn. A turn that does not
        // come means the client whose turn it is waits inside its statement.
        db->BeforeStatement = [&](const QString&) {
          std::unique_lock lock(m);
          const auto mine = [&] {
            while (done[turn % kClients]) ++turn;
            return turn % kClients == i;
          };
          if (!waitedInside && !turnTaken.wait_for(lock, std::chrono::seconds(5), mine))
            waitedInside = true;
          ++turn;
          turnTaken.notify_all();
        };
        outcomes[i] = claimOn(*db, slot(claims[i].second), claims[i].first);
      } catch (const DatabaseException& e) {
        failures[i] = e.Message;
      }
      std::lock_guard lock(m);
      done[i] = true;
      turnTaken.notify_all();
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_FALSE(waitedInside);
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(claims[i].first);
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(outcomes[i], EventStore::ClaimOutcome::Claimed);
    EXPECT_EQ(column(slot(claims[i].second), claims[i].second), claims[i].first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = ?", {claims[i].first}), 1);
  }
}

// One operator logged in on two machines confirms two spot windows at once:
// the second claim starts once the first has added its Busy row, not yet
// committed, which a check at read committed cannot see. Only the callsign's
// lock keeps the second from taking a slot too.
TEST_P(OneSlotRule, OneCallsignOnTwoMachinesGetsOneSlot) {
  auto first = testserver::connect(databasePort(), 10);
  auto second = testserver::connect(databasePort(), 10);
  const qint64 secondId = second->SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  std::optional<EventStore::ClaimOutcome> secondOutcome;
  QString secondFailure;
  std::atomic<bool> secondEnded = false;
  std::thread other;
  // Right after the first machine's Busy row, the second starts its claim;
  // the first goes on once the second waits for it, or has ended.
  bool busyAdded = false;
  first->BeforeStatement = [&](const QString& sql) {
    if (other.joinable()) return;
    if (!busyAdded) {
      busyAdded = sql.contains("INSERT INTO `Busy`");
      return;
    }
    other = std::thread([&] {
      try {
        secondOutcome = claimOn(*second, slot("CW14"), "EA1AAA");
      } catch (const DatabaseException& e) {
        secondFailure = e.Message;
      }
      secondEnded = true;
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return secondEnded ||
                 count(
                     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND "
                     "STATE = 'User lock'",
                     {secondId}) > 0;
        },
        10000));
  };
  const EventStore::ClaimOutcome firstOutcome = claimOn(*first, slot("SSB7"), "EA1AAA");
  other.join();
  EXPECT_EQ(secondFailure, "");
  ASSERT_TRUE(secondOutcome.has_value());
  const QList<EventStore::ClaimOutcome> both{firstOutcome, *secondOutcome};
  EXPECT_EQ(both.count(EventStore::ClaimOutcome::Claimed), 1);
  EXPECT_EQ(both.count(EventStore::ClaimOutcome::OneSlotOnly), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 1);
  EXPECT_EQ(count("SELECT (SSB7 = 'EA1AAA') + (SELECT CW14 = 'EA1AAA' FROM CW) FROM SSB"), 1);
}

// The same callsign claiming two slots at once (two machines, two quick
// clicks): the second claim finds the Busy row of the first and takes nothing.
TEST_P(OneSlotRule, OneCallsignHoldsOneSlotUnderARace) {
  const Slot s = slot("RTTY14");
  claimAnswering(s, [&](cluster* w) {
    QObject::connect(w, &Window::closed, [&] {
      heldBy(slot("SSB7"), "EA1AAA", kClaimAt);  // the other machine's claim lands first
    });
    spotdriver::fillAndPress(w, "14080", QString(), "PushButton2");
  });
  EXPECT_EQ(column(s, "RTTY14"), "LIBRE");
  EXPECT_EQ(grid->slotButton(s)->Caption(), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 1);  // the other machine's only
  EXPECT_EQ(
      dialogs->messages(),
      QStringList{
          "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot"});
  // Our table's key holds the rule even for a statement that skips the check.
  if (GetParam() == BusyKey::Unique) {
    EXPECT_THROW(testserver::db().ExecuteSQL("INSERT INTO Busy (callsign) VALUES ('EA1AAA')"),
                 DatabaseException);
  }
}

// Rows a club's table may hold twice, from before: the claim is refused while
// there is any, and the release deletes them all.
TEST_P(OneSlotRule, SeveralRowsOfOneCallsignCountAsOne) {
  if (GetParam() == BusyKey::Unique) GTEST_SKIP() << "the key keeps one row per callsign";
  heldBy(slot("SSB7"), "EA1AAA", kClaimAt);
  sql("INSERT INTO Busy (callsign) VALUES ('EA1AAA')");
  grid->Refrescando();
  clickExpectingNoSpotWindow(slot("CW14"));
  EXPECT_EQ(
      dialogs->messages(),
      QStringList{
          "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot"});
  EXPECT_EQ(column(slot("CW14"), "CW14"), "LIBRE");
  clickSlot(slot("SSB7"));
  EXPECT_EQ(column(slot("SSB7"), "SSB7"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 0);
  claimWith(slot("CW14"), "14050");
  EXPECT_EQ(column(slot("CW14"), "CW14"), "EA1AAA");
}

// A client's link dies in the middle of its claim, its transaction open on
// the server: another operator's claim in another mode goes through at once,
// and the server itself rolls the dead client's writes back soon after.
TEST_P(OneSlotRule, AClaimLeftOnADeadLinkHoldsNothingForLong) {
  linktest::Relay relay(databasePort());
  constexpr int kTimeOut = 2;
  auto dead = testserver::connect(relay.port(), kTimeOut);
  const qint64 deadId = dead->SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  EventStore events(*dead);
  {
    EventStore::Transaction writes(events, "EA2BBB");
    ASSERT_TRUE(events.addBusy("EA2BBB"));
    ASSERT_TRUE(events.claimIfFree(slot("SSB7"), "EA2BBB", "Activo desde ahora", "7050"));
    relay.hold();  // TCP stays up; not a byte more either way

    // From the spot window's answer to the claim shown: no wait for the dead
    // client's rows or locks, which the server keeps for its idle bound.
    QElapsedTimer claiming;
    claimAnswering(slot("CW14"), [&](cluster* w) {
      QObject::connect(w, &Window::closed, [&] { claiming.start(); });
      spotdriver::fillAndPress(w, "14050", QString(), "PushButton2");
    });
    EXPECT_LT(claiming.elapsed(), kTimeOut * 1000 / 2);
    EXPECT_EQ(dialogs->messages(), QStringList{});
    EXPECT_EQ(column(slot("CW14"), "CW14"), "EA1AAA");

    // Bounded by the dead client's own time-out, not by the server's hours.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return count("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                       {deadId}) == 0;
        },
        15000));
    EXPECT_EQ(column(slot("SSB7"), "SSB7"), "LIBRE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA2BBB'"), 0);
    relay.cut();
  }
}

// EA1AAA clicks to release its slot; before its writes reach the server an
// administrator releases it and EA2BBB claims it. The late release changes
// nothing, and EA1AAA learns who holds the slot now.
TEST_F(Claim, AReleaseFreesTheSlotOnlyFromTheOccupantItRead) {
  const Slot s = slot("SSB7");
  heldBy(s, "EA1AAA", kClaimAt);
  grid->Refrescando();
  Clock::setNow(kClaimAt.addSecs(20 * 60));
  const qint64 logs = count("SELECT COUNT(*) FROM Log");
  bool overtaken = false;
  Module1::DB->BeforeStatement = [&](const QString& sql) {
    if (overtaken || !sql.contains("START TRANSACTION")) return;
    overtaken = true;
    auto other = testserver::connect();
    other->ExecuteSQL("UPDATE SSB SET SSB7 = 'LIBRE', SSB7T = '', SSB7F = '' WHERE ID = 1");
    other->ExecuteSQL("DELETE FROM Busy WHERE callsign = 'EA1AAA'");
    ASSERT_EQ(claimOn(*other, s, "EA2BBB"), EventStore::ClaimOutcome::Claimed);
  };
  clickSlot(s);
  Module1::DB->BeforeStatement = nullptr;
  ASSERT_TRUE(overtaken);
  EXPECT_EQ(column(s, "SSB7"), "EA2BBB");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA2BBB'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), logs + 1);  // EA2BBB's claim only
  EXPECT_EQ(count("SELECT COUNT(*) FROM Chart"), 0);
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA2BBB");
  EXPECT_EQ(dialogs->messages(),
            QStringList{"El slot 7 Mhz SSB lo ocupa ahora EA2BBB: no se ha liberado"});
}

// The claim is committed, then the grid's reload fails: the slot is the
// operator's and is shown so; only the reload is told as failed.
TEST_F(Claim, AFailedReloadAfterTheCommitIsToldAsAReload) {
  const Slot s = slot("SSB14");
  Module1::secuenciaglobal = 40;  // a stale copy: the claim reloads the grid
  const QString enablement = SlotModel::enablementTable(*slot("CW14").mode);
  testserver::rootSql(QStringLiteral("ALTER TABLE %1 RENAME TO away;").arg(enablement));
  claimWith(s, "14250");
  testserver::rootSql(QStringLiteral("ALTER TABLE away RENAME TO %1;").arg(enablement));
  EXPECT_EQ(column(s, "SSB14"), "EA1AAA");
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA1AAA");
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("No se ha podido recargar el cuadrante: "))
      << dialogs->messages()[0].toStdString();
  // The next poll loads the grid again, though the counter has not moved:
  // another client's claim made meanwhile shows.
  heldBy(slot("CW7"), "EA2BBB", kClaimAt);
  grid->Timer1_Action();
  EXPECT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA1AAA");
  EXPECT_EQ(grid->slotButton(slot("CW7"))->Caption(), "EA2BBB");
}

// The commit reaches the server and its reply is lost: the operator is told
// that nobody knows yet, and the grid shows the slot as the next read finds it.
TEST_F(Claim, ACommitWhoseReplyIsLostIsToldAsUnknown) {
  linktest::Relay relay(databasePort());
  auto program = testserver::connect(relay.port(), 2);
  Module1::DB = program.get();
  program->BeforeStatement = [&](const QString& sql) {
    if (sql.split(";\n").contains("COMMIT")) relay.holdReplies();
  };
  const Slot s = slot("SSB14");
  claimWith(s, "14250");
  program->BeforeStatement = nullptr;
  EXPECT_EQ(column(s, "SSB14"), "EA1AAA");  // committed on the server
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith(
      "No se ha podido confirmar si el slot 14 Mhz SSB ha quedado ocupado a tu nombre: "))
      << dialogs->messages()[0].toStdString();
  // Neither free nor taken while the link cannot tell.
  EXPECT_EQ(grid->slotButton(s)->Caption(), "?");
  EXPECT_EQ(grid->slotButton(s)->Icon(), nullptr);

  relay.release();
  grid->Timer1_Action();
  EXPECT_EQ(grid->slotButton(s)->Caption(), "EA1AAA");
  EXPECT_EQ(grid->slotButton(s)->Icon(), Pictures::rojo());
  Module1::DB = &testserver::db();
}

// A release and another client's transaction lock the day's Chart row and the
// slot's row in opposite orders, and the server rolls the release back: it
// runs once more by itself and counts its minutes into the day's row.
TEST_F(Claim, AReleaseRolledBackByADeadlockRunsOnceMore) {
  const Slot s = slot("RTTY14");
  heldBy(s, "EA1AAA", kClaimAt);
  sql("INSERT INTO Chart (fecha) VALUES (20270105)");
  grid->Refrescando();
  Clock::setNow(kClaimAt.addSecs(30 * 60));
  Database& program = *Module1::DB;
  const qint64 programId = program.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  std::atomic<bool> holding = false;
  QString otherFailure;
  // The other client: heavier than the release (so the server picks the
  // release to roll back), it holds the slot's row, then asks for the day's
  // Chart row once the release, holding that row, waits for the slot's.
  std::thread other([&] {
    try {
      auto db = testserver::connect(databasePort(), 10);
      auto watch = testserver::connect(databasePort(), 10);
      db->ExecuteSQL("START TRANSACTION");
      for (int i = 0; i < 20; ++i)
        db->ExecuteSQL(
            "INSERT INTO Log (date, hora, callsign, band, mode, flag) "
            "VALUES ('20270105', '1000', 'EA9ZZZ', '14', 'CW', '1')");
      db->ExecuteSQL("UPDATE RTTY SET RTTY7T = RTTY7T WHERE ID = 1");
      holding = true;
      while (watch
                 ->SelectSQL("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? "
                             "AND INFO LIKE 'UPDATE `RTTY`%'",
                             {programId})
                 .ColumnAt(0)
                 .IntegerValue() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      db->ExecuteSQL("UPDATE Chart SET CW14 = COALESCE(CW14, 0) + 5 WHERE fecha = 20270105");
      db->ExecuteSQL("COMMIT");
    } catch (const DatabaseException& e) {
      otherFailure = e.Message;
    }
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int starts = 0;
  program.BeforeStatement = [&](const QString& sql) {
    starts += sql.contains("START TRANSACTION");
  };
  clickSlot(s);
  program.BeforeStatement = nullptr;
  other.join();
  EXPECT_EQ(otherFailure, "");
  EXPECT_EQ(starts, 2);  // rolled back once, run once more
  EXPECT_EQ(dialogs->messages(), QStringList{});
  EXPECT_EQ(column(s, "RTTY14"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Chart WHERE fecha = 20270105"), 1);
  EXPECT_EQ(count("SELECT RTTY14 FROM Chart WHERE fecha = 20270105"), 30);
  EXPECT_EQ(count("SELECT CW14 FROM Chart WHERE fecha = 20270105"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 0);
}

// With no settings row the counter is not written, and its copy does not
// become another statement's id.
TEST_F(Claim, NoSettingsRowLeavesTheCounterCopyAtZero) {
  sql("UPDATE Preferencias SET ID = 2");
  Module1::secuenciaglobal = 0;
  claimWith(slot("SSB14"), "14250");
  EXPECT_EQ(column(slot("SSB14"), "SSB14"), "EA1AAA");
  EXPECT_EQ(Module1::secuenciaglobal, 0);
}

// Another client keeps the mode's row locked longer than a lock wait may
// last: the claim is told the row is busy right now, never a lost connection,
// and the program's connection still works.
TEST_F(Claim, ALockWaitIsToldAsBusyNotAsALostConnection) {
  auto program = testserver::connect(databasePort(), 2);
  Module1::DB = program.get();
  auto other = testserver::connect();
  other->ExecuteSQL("START TRANSACTION");
  other->ExecuteSQL("UPDATE SSB SET SSB7T = SSB7T WHERE ID = 1");
  const Slot s = slot("SSB14");
  claimWith(s, "14250");
  other->ExecuteSQL("ROLLBACK");
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(dialogs->messages()[0],
            "No se ha podido ocupar el slot 14 Mhz SSB: Otra operación tiene bloqueado este dato "
            "en este momento; inténtalo de nuevo");
  EXPECT_EQ(column(s, "SSB14"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy WHERE callsign = 'EA1AAA'"), 0);
  claimWith(s, "14250");
  EXPECT_EQ(column(s, "SSB14"), "EA1AAA");
  Module1::DB = &testserver::db();
}

// The operator's other machine is in the middle of a claim (or died there)
// longer than a lock wait may last: this claim is told the data is busy right
// now, writes nothing, and goes through once the other has ended.
TEST_F(Claim, AClaimWaitingOutTheOperatorsOtherMachineIsToldAsBusy) {
  auto program = testserver::connect(databasePort(), 2);
  Module1::DB = program.get();
  auto otherMachine = testserver::connect();
  EventStore otherEvents(*otherMachine);
  const Slot s = slot("SSB14");
  {
    EventStore::Transaction underWay(otherEvents, "EA1AAA");
    claimWith(s, "14250");
  }
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(dialogs->messages()[0],
            "No se ha podido ocupar el slot 14 Mhz SSB: Otra operación tiene bloqueado este dato "
            "en este momento; inténtalo de nuevo");
  EXPECT_EQ(column(s, "SSB14"), "LIBRE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Busy"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Log"), 0);
  claimWith(s, "14250");
  EXPECT_EQ(column(s, "SSB14"), "EA1AAA");
  Module1::DB = &testserver::db();
}
