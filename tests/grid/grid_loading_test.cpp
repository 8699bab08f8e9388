// The grid's load when it opens, its reload and the poll of the change
// counter, against the real event database; and the poll over the program's
// own SSH link when that link stops answering.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <thread>

#include "app/link.h"
#include "app/myssh2session.h"
#include "app/pictures.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "gridfixture.h"
#include "support/linkrelay.h"
#include "support/spotdriver.h"

namespace {

// What a tooltip shows on screen.
QString shownText(const QString& tooltip) {
  if (!Qt::mightBeRichText(tooltip)) return tooltip;
  QTextDocument doc;
  doc.setHtml(tooltip);
  return doc.toPlainText();
}

void setSlot(const char* slot, const QString& occupant, const QString& since) {
  const SlotModel::Slot s = SlotModel::slotByName(QLatin1String(slot));
  testserver::db().ExecuteSQL(
      QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE ID = 1 LIMIT 1")
          .arg(SlotModel::quoted(s.slotTable()), SlotModel::quoted(s.occupantColumn()),
               SlotModel::quoted(s.sinceColumn())),
      {occupant, since});
}

void setEnabled(const char* slot, const QString& value) {
  const SlotModel::Slot s = SlotModel::slotByName(QLatin1String(slot));
  testserver::db().ExecuteSQL(
      QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = 1 LIMIT 1")
          .arg(SlotModel::quoted(s.enablementTable()), SlotModel::quoted(s.name())),
      {value});
}

// Another client's claim or release.
void bumpCounter() {
  testserver::db().ExecuteSQL("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1");
}

QList<QMessageBox*> openMessageBoxes() {
  QList<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) boxes << b;
  return boxes;
}

const char* const kCredit = "Velmora 1.5.6- Made with love by Ondrel 2023  ";

// Clicks the slot; true when a spot window opened (it is cancelled then).
bool clickOpensSpotWindow(BevelButton* slot) {
  bool opened = false;
  // Fires inside the spot window's modal loop, or right after the click.
  QTimer::singleShot(0, [&opened] {
    if (cluster* w = Windows::find<cluster>()) {
      opened = true;
      w->PushButton3_Action();
    }
  });
  slot->click();
  QCoreApplication::processEvents();
  return opened;
}

}  // namespace

using GridLoading = GridTest;

TEST_F(GridLoading, EachSlotShowsItsOccupantSinceWhenAndPicture) {
  const struct {
    const char* slot;
    const char* occupant;
    const char* since;
    bool held;
  } cases[] = {
      {"SSB14", "EA1AAA", "Activo desde 5 ene 2027 09:05:33", true},
      {"CW5", "EA2BBB", "", true},
      {"FT8QO100", "", "", true},  // an empty occupant counts as held
      {"DMR1", "LIBRE", "Activo desde 4 ene 2027 23:59:59", false},
      {"ECHO432", "EA1&<b>X</b>", "<i>Activo</i>  &amp; desde", true},  // shown literally
      {"JT91", "LIBRE", "", false},
  };
  for (const auto& c : cases)
    setSlot(c.slot, QString::fromUtf8(c.occupant), QString::fromUtf8(c.since));
  sql("UPDATE `FT8` SET `FT814F` = '14.074' WHERE ID = 1");  // frequencies are not shown
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    BevelButton* b = button(c.slot);
    EXPECT_EQ(b->Caption(), QString::fromUtf8(c.occupant));
    EXPECT_EQ(b->Icon(), c.held ? Pictures::rojo() : Pictures::verde());
    EXPECT_EQ(shownText(b->toolTip()), QString::fromUtf8(c.since));
    if (!*c.since) {
      EXPECT_TRUE(b->toolTip().isEmpty());
    }
  }
  EXPECT_EQ(button("FT814")->Caption(), "LIBRE");
  EXPECT_EQ(button("FT814")->Icon(), Pictures::verde());
  EXPECT_TRUE(button("FT814")->toolTip().isEmpty());
}

TEST_F(GridLoading, ClosedSlotsAreHiddenYetLoaded) {
  setSlot("SSB14", "EA1AAA", "Activo desde 5 ene 2027 09:05:33");
  setEnabled("SSB14", "OFF");
  setEnabled("CW5", "OFF");
  setEnabled("FM144", "");
  setEnabled("DMRQO100", "off");  // only "OFF" closes
  open();
  EXPECT_TRUE(button("SSB14")->isHidden());
  EXPECT_EQ(button("SSB14")->Caption(), "EA1AAA");
  EXPECT_EQ(button("SSB14")->Icon(), Pictures::rojo());
  EXPECT_TRUE(button("CW5")->isHidden());
  EXPECT_FALSE(button("FM144")->isHidden());
  EXPECT_FALSE(button("DMRQO100")->isHidden());
  EXPECT_FALSE(button("CW3")->isHidden());
}

TEST_F(GridLoading, SecondRowsLastSlotRowWinsAnyClosingRowHides) {
  setSlot("RTTY7", "EA1AAA", "Activo desde 1");
  setSlot("RTTY10", "EA2BBB", "Activo desde 2");
  sql("INSERT INTO `RTTY` (`ID`, `RTTY7`, `RTTY7T`) VALUES (2, 'EA9ZZZ', 'Activo desde 3')");
  // Closing in the first row and in the second row both count.
  setEnabled("PSK3", "OFF");
  sql("INSERT INTO `PSKF` (`ID`, `PSK5`) VALUES (2, 'OFF')");
  open();
  EXPECT_EQ(button("RTTY7")->Caption(), "EA9ZZZ");
  EXPECT_EQ(shownText(button("RTTY7")->toolTip()), "Activo desde 3");
  EXPECT_EQ(button("RTTY10")->Caption(), "LIBRE");  // the second row's own value
  EXPECT_EQ(button("RTTY10")->Icon(), Pictures::verde());
  EXPECT_TRUE(button("PSK3")->isHidden());
  EXPECT_TRUE(button("PSK5")->isHidden());
  EXPECT_FALSE(button("PSK7")->isHidden());
}

TEST_F(GridLoading, EmptySlotTableKeepsTheLayoutState) {
  sql("DELETE FROM `JT65`");
  sql("DELETE FROM `JT65F`");
  setEnabled("SSB1", "OFF");
  open();
  for (const char* s : {"JT651", "JT65QO100"}) {
    EXPECT_EQ(button(s)->Caption(), "LIBRE");
    EXPECT_EQ(button(s)->Icon(), Pictures::verde());
    EXPECT_FALSE(button(s)->isHidden());
  }
  EXPECT_EQ(grid->control<QLabel>("Label3")->text(), kCredit);
}

TEST_F(GridLoading, OpeningSetsCounterCopyTextsAndCreditLine) {
  sql("UPDATE `Preferencias` SET Secuencia = 41 WHERE ID = 1");
  Module1::QTCglobal = QStringLiteral("<b>QRV</b> & 73");
  Module1::tituloglobal = QStringLiteral("Activación <especial> & Co");
  open();
  EXPECT_EQ(Module1::secuenciaglobal, 41);
  auto* qtc = grid->control<QLabel>("Label5");
  EXPECT_EQ(qtc->text(), "<b>QRV</b> & 73");
  EXPECT_EQ(qtc->textFormat(), Qt::PlainText);
  EXPECT_EQ(grid->windowTitle(), "Activación <especial> & Co");
  EXPECT_EQ(grid->control<QLabel>("Label3")->text(), kCredit);
  EXPECT_EQ(grid->control<QLabel>("Label3")->textFormat(), Qt::PlainText);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(GridLoading, EmptyMessageAndTitleAreShownEmpty) {
  Module1::QTCglobal.clear();
  Module1::tituloglobal.clear();
  open();
  EXPECT_EQ(grid->control<QLabel>("Label5")->text(), "");
  EXPECT_EQ(grid->windowTitle(), "");
}

TEST_F(GridLoading, CounterCopyWithoutOrWithSeveralSettingsRows) {
  Module1::secuenciaglobal = 5;
  sql("DELETE FROM `Preferencias`");
  open();
  EXPECT_EQ(Module1::secuenciaglobal, 5);  // no row: the copy stays
  grid->Close();
  sql("INSERT INTO `Preferencias` (`ID`, `Secuencia`) VALUES (1, 7), (2, 9)");
  open();
  EXPECT_EQ(Module1::secuenciaglobal, 9);
}

TEST_F(GridLoading, ClosesAnOpenSplashAndNeverMakesOne) {
  Windows::get<progreso>();
  open();
  EXPECT_EQ(Windows::find<progreso>(), nullptr);
  grid->Close();
  open();
  EXPECT_EQ(Windows::find<progreso>(), nullptr);
}

TEST_F(GridLoading, FailedOpeningShowsTheServerTextAndKeepsWhatLoaded) {
  setSlot("SSB14", "EA1AAA", "");
  setSlot("DMR1", "EA2BBB", "");
  sql("RENAME TABLE `FT8` TO `FT8_away`");
  Windows::get<progreso>();
  open();
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].contains("FT8")) << dialogs->messages()[0].toStdString();
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);
  EXPECT_EQ(button("SSB14")->Caption(), "EA1AAA");  // before the failure
  EXPECT_EQ(button("DMR1")->Caption(), "");         // after it: not read, so nothing shown
  EXPECT_EQ(button("DMR1")->Icon(), nullptr);
  EXPECT_EQ(grid->control<QLabel>("Label3")->text(), "Made with love by Ondrel 2023");
  EXPECT_NE(Windows::find<progreso>(), nullptr);  // the steps after the failure did not run

  // The next poll loads again although the counter has not moved.
  sql("RENAME TABLE `FT8_away` TO `FT8`");
  grid->Timer1_Action();
  EXPECT_EQ(button("DMR1")->Caption(), "EA2BBB");
  EXPECT_EQ(grid->control<QLabel>("Label3")->text(), kCredit);
  EXPECT_EQ(dialogs->messages().size(), 1);
}

// The first load stopped before some modes, and the database answers again
// before the next poll: a click on a slot it never read reads and shows that
// slot, and writes nothing (an administrator would otherwise release a slot
// never seen, an operator get no answer at all). The next click acts.
TEST_F(GridLoading, AClickOnASlotNeverReadShowsItAndWritesNothing) {
  setSlot("DMR1", "EA2BBB", "Activo desde 5 ene 2027 10:15:30");
  const auto written = [] {
    return testserver::db()
        .SelectSQL("SELECT CONCAT_WS('|', (SELECT CONCAT(DMR1, DMR3) FROM DMR), "
                   "(SELECT COUNT(*) FROM Busy), (SELECT COUNT(*) FROM Log), "
                   "(SELECT Secuencia FROM Preferencias))")
        .ColumnAt(0)
        .StringValue();
  };
  const QString before = written();
  sql("RENAME TABLE `FT8` TO `FT8_away`");
  open();
  ASSERT_EQ(dialogs->messages().size(), 1);  // the failed load
  ASSERT_EQ(button("DMR1")->Caption(), "");

  // Still unreadable: told, and still nothing done.
  EXPECT_FALSE(clickOpensSpotWindow(button("FT81")));
  ASSERT_EQ(dialogs->messages().size(), 2);
  EXPECT_TRUE(dialogs->messages()[1].startsWith("No se ha podido leer el slot ") &&
              dialogs->messages()[1].contains("FT8"))
      << dialogs->messages()[1].toStdString();

  sql("RENAME TABLE `FT8_away` TO `FT8`");
  Module1::adminglobal = QStringLiteral("1");  // an administrator's click releases any slot
  EXPECT_FALSE(clickOpensSpotWindow(button("DMR1")));
  EXPECT_EQ(button("DMR1")->Caption(), "EA2BBB");
  EXPECT_EQ(shownText(button("DMR1")->toolTip()), "Activo desde 5 ene 2027 10:15:30");
  EXPECT_EQ(button("DMR1")->Icon(), Pictures::rojo());
  EXPECT_EQ(button("DMR3")->Caption(), "LIBRE");  // its mode is read whole
  EXPECT_EQ(written(), before);
  // A free slot never read opens no spot window either.
  EXPECT_FALSE(clickOpensSpotWindow(button("FT81")));
  EXPECT_EQ(button("FT81")->Caption(), "LIBRE");
  EXPECT_EQ(button("FT81")->Icon(), Pictures::verde());
  EXPECT_EQ(written(), before);
  EXPECT_EQ(dialogs->messages().size(), 2);

  // Now seen: the click acts as always.
  button("DMR1")->click();
  EXPECT_EQ(button("DMR1")->Caption(), "LIBRE");
  EXPECT_NE(written(), before);
  EXPECT_TRUE(clickOpensSpotWindow(button("FT81")));
}

// --- the poll ------------------------------------------------------------------

TEST_F(GridLoading, PollReloadsOnlyWhenTheCounterDiffersAndKeepsTheCopy) {
  open();
  ASSERT_EQ(Module1::secuenciaglobal, 0);
  setSlot("SSB1", "EA1AAA", "Activo desde 1");
  grid->Timer1_Action();
  EXPECT_EQ(button("SSB1")->Caption(), "LIBRE");  // counter equals the copy

  bumpCounter();
  grid->Timer1_Action();
  EXPECT_EQ(button("SSB1")->Caption(), "EA1AAA");
  EXPECT_EQ(Module1::secuenciaglobal, 0);

  // The copy never moves, so every later poll reloads as well.
  setSlot("CW5", "EA2BBB", "Activo desde 2");
  grid->Timer1_Action();
  EXPECT_EQ(button("CW5")->Caption(), "EA2BBB");
  EXPECT_EQ(Module1::secuenciaglobal, 0);
}

TEST_F(GridLoading, ReloadRewritesTextsAndNeverShowsAClosedSlotAgain) {
  open();
  setEnabled("SSB1", "OFF");
  Module1::QTCglobal = "nuevo";
  Module1::adminglobal = "1";
  bumpCounter();
  grid->Timer1_Action();
  EXPECT_TRUE(button("SSB1")->isHidden());
  EXPECT_EQ(grid->control<QLabel>("Label5")->text(), "nuevo");
  EXPECT_FALSE(button("BevelButton19")->isHidden());

  setEnabled("SSB1", "ON");
  Module1::adminglobal = "0";
  grid->Timer1_Action();
  EXPECT_TRUE(button("SSB1")->isHidden());
  // "Admin" follows the user logged in now.
  EXPECT_TRUE(button("BevelButton19")->isHidden());
}

TEST_F(GridLoading, RefrescandoReloadsWithoutReadingTheCounter) {
  open();
  sql("UPDATE `Preferencias` SET Secuencia = 12 WHERE ID = 1");
  setSlot("FM50", "EA1AAA", "Activo desde 9");
  grid->Refrescando();
  EXPECT_EQ(button("FM50")->Caption(), "EA1AAA");
  EXPECT_EQ(Module1::secuenciaglobal, 0);
}

TEST_F(GridLoading, FailedReloadIsRetriedAtEveryPollWithOneMessage) {
  open();
  sql("RENAME TABLE `SSB` TO `SSB_away`");
  setSlot("CW1", "EA2BBB", "");
  bumpCounter();
  grid->Timer1_Action();
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].contains("SSB")) << dialogs->messages()[0].toStdString();
  EXPECT_EQ(button("CW1")->Caption(), "LIBRE");  // stopped before the CW column

  grid->Timer1_Action();
  EXPECT_EQ(dialogs->messages().size(), 1);

  sql("RENAME TABLE `SSB_away` TO `SSB`");
  grid->Timer1_Action();
  EXPECT_EQ(button("CW1")->Caption(), "EA2BBB");
  EXPECT_EQ(dialogs->messages().size(), 1);

  // A new failure after a good reload is told again.
  sql("RENAME TABLE `DMRF` TO `DMRF_away`");
  grid->Timer1_Action();
  EXPECT_EQ(dialogs->messages().size(), 2);
  sql("RENAME TABLE `DMRF_away` TO `DMRF`");
}

TEST_F(GridLoading, FailedCounterReadIsSilent) {
  open();
  setSlot("SSB1", "EA1AAA", "");
  sql("RENAME TABLE `Preferencias` TO `Preferencias_away`");
  grid->Timer1_Action();
  EXPECT_TRUE(dialogs->shown().isEmpty());
  EXPECT_EQ(button("SSB1")->Caption(), "LIBRE");
  sql("RENAME TABLE `Preferencias_away` TO `Preferencias`");
  bumpCounter();
  grid->Timer1_Action();
  EXPECT_EQ(button("SSB1")->Caption(), "EA1AAA");
}

TEST_F(GridLoading, NoSecondMessageWhileOneIsOpen) {
  open();
  dialogs.reset();  // real message boxes
  sql("RENAME TABLE `SSB` TO `SSB_away`");
  bumpCounter();
  int boxesWhileOpen = -1;
  QString captionWhileOpen;
  QString text;
  QTimer::singleShot(0, [&] {
    // Polls while the message is up: the failure goes on, then clears.
    grid->Timer1_Action();
    sql("RENAME TABLE `SSB_away` TO `SSB`");
    setSlot("SSB1", "EA1AAA", "");
    grid->Timer1_Action();
    sql("RENAME TABLE `SSB` TO `SSB_away`");
    grid->Timer1_Action();
    const QList<QMessageBox*> boxes = openMessageBoxes();
    boxesWhileOpen = boxes.size();
    captionWhileOpen = button("SSB1")->Caption();
    for (QMessageBox* b : boxes) {
      text = b->text();
      b->button(QMessageBox::Ok)->click();
    }
  });
  grid->Timer1_Action();  // returns once the message is answered
  EXPECT_EQ(boxesWhileOpen, 1);
  EXPECT_TRUE(text.contains("SSB")) << text.toStdString();
  EXPECT_EQ(captionWhileOpen, "LIBRE");
  EXPECT_TRUE(openMessageBoxes().isEmpty());
  sql("RENAME TABLE `SSB_away` TO `SSB`");
}

TEST_F(GridLoading, ClosingTheGridEndsItsPoll) {
  open();
  QPointer<QTimer> poll = grid->Timer1;
  poll->start();
  grid->Close();
  EXPECT_TRUE(!poll || !poll->isActive());
  Cuadrante* again = open();
  EXPECT_NE(again->Timer1, poll.data());
}

// The reload reads all 26 tables in one round trip; what it shows must be
// what reading each table on its own gives, slot by slot.
TEST_F(GridLoading, OneRoundTripReloadShowsWhatEachTableHolds) {
  setSlot("SSB14", "EA1AAA", "Activo desde 5 ene 2027 09:05:33");
  setSlot("CWQO100", "EA2BBB", "Activo desde 6 ene 2027 10:00:00");
  setSlot("DMR1", "", "");
  setSlot("FT8432", "LIBRE", "");
  setEnabled("PSK7", "OFF");
  setEnabled("ECHO1200", "OFF");
  // Column names as the server returns them, in another case.
  sql("ALTER TABLE `RTTY` CHANGE `RTTY10` `rtty10` VARCHAR(255)");
  sql("ALTER TABLE `JT9F` CHANGE `JT93` `jt93` VARCHAR(3)");
  setSlot("RTTY10", "EA3CCC", "Activo desde 7 ene 2027 11:00:00");
  setEnabled("JT93", "OFF");
  open();
  bumpCounter();
  grid->Timer1_Action();

  for (const SlotModel::Mode& m : SlotModel::kModes) {
    const RowSet occupants = testserver::db().SelectSQL(QStringLiteral("SELECT * FROM ") +
                                                        SlotModel::quoted(SlotModel::slotTable(m)));
    const RowSet enablement = testserver::db().SelectSQL(
        QStringLiteral("SELECT * FROM ") + SlotModel::quoted(SlotModel::enablementTable(m)));
    for (const SlotModel::Band& b : SlotModel::kBands) {
      const SlotModel::Slot s{&m, &b};
      SCOPED_TRACE(s.name().toStdString());
      const QString occupant = occupants.Column(s.occupantColumn()).StringValue();
      BevelButton* shown = button(s.name());
      EXPECT_EQ(shown->Caption(), occupant);
      EXPECT_EQ(shownText(shown->toolTip()), occupants.Column(s.sinceColumn()).StringValue());
      EXPECT_EQ(shown->Icon(),
                occupant == QLatin1String("LIBRE") ? Pictures::verde() : Pictures::rojo());
      EXPECT_EQ(shown->isVisibleTo(grid),
                enablement.Column(s.name()).StringValue() != QLatin1String("OFF"));
    }
  }
}

// A connection the server dropped: while the link that carries it is the
// program's own, the next poll opens it again and loads the grid, unasked.
TEST_F(GridLoading, APollReopensALostConnectionAndReloads) {
  open();
  setSlot("SSB14", "EA2BBB", "Activo desde 5 ene 2027 09:05:33");
  const qint64 id = testserver::db().SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  grid->Timer1_Action();
  EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join('|').toStdString();
  EXPECT_EQ(button("SSB14")->Caption(), "EA2BBB");
  EXPECT_NE(testserver::db().SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue(), id);
}

// With the SSH session gone nothing is reopened: the operator is told once,
// in Spanish, to restart the program, however many polls follow.
TEST_F(GridLoading, ALostLinkIsToldOnceAndNotReopened) {
  open();
  Database& db = testserver::db();
  db.LinkAlive = [] { return false; };
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  for (int poll = 0; poll < 3; ++poll) grid->Timer1_Action();
  EXPECT_EQ(dialogs->messages(),
            QStringList{"Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora "
                        "y vuelve a abrirlo."});
  db.LinkAlive = nullptr;
  EXPECT_TRUE(Link::reconnect());  // the link is back: the next loss is told again
}

// --- the poll over the program's own link -------------------------------------

namespace {

// A short SSH time-out keeps these tests short; the margin covers a loaded
// machine and stays well below a second time-out.
constexpr int kTimeOutS = 3;
constexpr qint64 kTimeOutMs = kTimeOutS * 1000;
constexpr qint64 kMarginMs = 2000;

const char* const kSessionLost =
    "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a abrirlo.";
const char* const kDatabaseLost =
    "Se ha perdido la conexión con la base de datos del evento. Se volverá a conectar en el "
    "próximo refresco.";

}  // namespace

// The grid on the database as the program reaches it: its own SSH session,
// through a relay that can hold the link, and its forward on 3307.
class GridOverLink : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    Link::forget();
    relay = std::make_unique<linktest::Relay>(testserver::value("VELMORA_SSH_PORT").toInt());
  }
  void TearDown() override {
    GridTest::TearDown();
    link.close();
  }

  // Starts the program's link, straight to sshd or through the relay, and
  // opens the grid on it.
  void start(bool throughRelay) {
    LocalSettings s;
    s.address = testserver::value("VELMORA_ADDRESS");
    s.sshPort = throughRelay ? relay->port() : testserver::value("VELMORA_SSH_PORT").toInt();
    s.sshTimeout = kTimeOutS;
    s.account = testserver::value("VELMORA_ACCOUNT");
    s.password = testserver::value("VELMORA_PASSWORD");
    s.fingerprint = testserver::value("VELMORA_FINGERPRINT");
    s.database = testserver::value("VELMORA_DATABASE");
    ASSERT_TRUE(Velmora::Event_Open(s, link)) << dialogs->messages().join('|').toStdString();
    dialogs->clear();
    open();
  }

  // One poll; how long it kept the window busy.
  qint64 timedPoll() {
    QElapsedTimer clock;
    clock.start();
    grid->Timer1_Action();
    return clock.elapsed();
  }

  std::unique_ptr<linktest::Relay> relay;
  Velmora::ServerLink link;
};

// How the link stops answering; what it returns undoes that when dropped.
struct Stall {
  const char* name;
  bool throughRelay;
  std::shared_ptr<void> (*begin)(linktest::Relay& relay);
  const char* told;  // empty: nothing
};

// `undo` runs on its own thread after `ms`; joined when dropped.
std::shared_ptr<void> after(int ms, std::function<void()> undo) {
  return std::shared_ptr<void>(new std::thread([ms, undo] {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                 undo();
                               }),
                               [](void* t) {
                                 static_cast<std::thread*>(t)->join();
                                 delete static_cast<std::thread*>(t);
                               });
}

const Stall kStalls[] = {
    {"LinkHeld", true,
     [](linktest::Relay& relay) {
       relay.hold();
       return std::shared_ptr<void>();
     },
     kSessionLost},
    {"ServerProcessStopped", false,
     [](linktest::Relay&) {
       const auto pids =
           linktest::processesServing(testserver::value("VELMORA_SSH_PORT").toInt(),
                                      linktest::localPortOf(Module1::session->Handle()));
       EXPECT_FALSE(pids.empty());
       return std::static_pointer_cast<void>(std::make_shared<linktest::Stopped>(pids));
     },
     kSessionLost},
    {"LinkHeldForASecond", true,
     [](linktest::Relay& relay) {
       relay.hold();
       return after(1000, [&relay] { relay.release(); });
     },
     ""},
};

class StalledPoll : public GridOverLink, public ::testing::WithParamInterface<Stall> {};
INSTANTIATE_TEST_SUITE_P(Stalls, StalledPoll, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

// However the link stops answering, the poll that meets it returns within the
// time-out and says what the user has to do; later polls stay quick and
// silent. A stall shorter than the time-out is no loss at all.
TEST_P(StalledPoll, ReturnsWithinTheTimeOutAndTellsTheTruthOnce) {
  start(GetParam().throughRelay);
  setSlot("SSB14", "EA2BBB", "Activo desde 5 ene 2027 09:05:33");
  bumpCounter();
  const std::shared_ptr<void> stalled = GetParam().begin(*relay);
  EXPECT_LT(timedPoll(), kTimeOutMs + kMarginMs);
  const QStringList told =
      *GetParam().told ? QStringList{QString::fromUtf8(GetParam().told)} : QStringList{};
  EXPECT_EQ(dialogs->messages(), told);
  EXPECT_LT(timedPoll(), kMarginMs);
  EXPECT_EQ(dialogs->messages(), told);
  // A link that lives has loaded the change.
  if (told.isEmpty()) {
    EXPECT_EQ(button("SSB14")->Caption(), "EA2BBB");
  }
}

// The database is lost while the session answers: the promise to reconnect.
// When the session itself dies afterwards, the user learns that too.
TEST_F(GridOverLink, ALostDatabaseThenALostSessionAreBothTold) {
  start(true);
  const qint64 id = Module1::DB->SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  // Killed, and with its database gone no reconnect can succeed (the account
  // itself is shared with the test programs running meanwhile). The next
  // case's reset makes the database again.
  testserver::rootSql(QStringLiteral("KILL %1; DROP DATABASE `%2`;")
                          .arg(id)
                          .arg(testserver::value("VELMORA_DATABASE")));
  const qint64 lostDatabase = timedPoll();
  EXPECT_LT(lostDatabase, kMarginMs);
  EXPECT_EQ(dialogs->messages(), QStringList{kDatabaseLost});

  relay->hold();
  EXPECT_LT(timedPoll(), kTimeOutMs + kMarginMs);
  EXPECT_EQ(dialogs->messages(), (QStringList{kDatabaseLost, kSessionLost}));
}

// --- after the session is lost --------------------------------------------------

namespace {

const QString kSlotUnread = QStringLiteral("No se ha podido leer el slot 14 Mhz SSB: ");

}  // namespace

// The session dies and the poll tells it; from then on polls are silent, but
// whatever the operator does that needs the server is answered: a slot's
// click, every time, with no spot window; a grid opened again from the
// administrator's menu shows nothing it did not read and keeps its title.
TEST_F(GridOverLink, AfterTheSessionIsLostEveryActionIsToldAndPollsStaySilent) {
  Module1::userglobal = QStringLiteral("ADMIN1");
  Module1::adminglobal = Module1::kAdministrator;
  setSlot("SSB14", "EA2BBB", "Activo desde 5 ene 2027 09:05:33");
  start(true);
  const QString title = Module1::tituloglobal;  // as the start-up read it
  ASSERT_FALSE(title.isEmpty());
  relay->hold();
  grid->Timer1_Action();
  ASSERT_EQ(dialogs->messages(), QStringList{kSessionLost});

  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    EXPECT_FALSE(clickOpensSpotWindow(button("SSB14")));
    ASSERT_EQ(dialogs->messages().size(), 1 + click);
    EXPECT_EQ(dialogs->messages().back(), kSlotUnread + kSessionLost);
  }
  EXPECT_EQ(button("SSB14")->Caption(), "EA2BBB");  // read before the loss

  // "Admin", then "IR al PANEL": a new grid, on the dead link.
  button("BevelButton19")->click();
  Admin* menu = Windows::find<Admin>();
  ASSERT_NE(menu, nullptr);
  menu->control<BevelButton>("BevelButton4")->click();
  grid = Windows::find<Cuadrante>();
  ASSERT_NE(grid, nullptr);
  grid->Timer1->stop();
  ASSERT_EQ(dialogs->messages().size(), 4);
  EXPECT_EQ(dialogs->messages().back(),
            QStringLiteral("No se ha podido cargar el cuadrante: ") + kSessionLost);
  auto expectNothingUnread = [this, &title] {
    EXPECT_EQ(grid->windowTitle(), title);
    for (const SlotModel::Slot& s : SlotModel::allSlots()) {
      ASSERT_EQ(grid->slotButton(s)->Caption(), "") << s.name().toStdString();
      ASSERT_EQ(grid->slotButton(s)->Icon(), nullptr) << s.name().toStdString();
    }
  };
  expectNothingUnread();

  for (int poll = 0; poll < 2; ++poll) grid->Timer1_Action();
  EXPECT_EQ(dialogs->messages().size(), 4);
  expectNothingUnread();
  relay->release();
}

namespace {

// A commit whose reply never came, with the session alive or gone by then.
struct LostReply {
  const char* name;
  bool sessionGone;
  const char* told;     // what the link's loss is told as
  const char* promise;  // when the grid will show the slot
};

const LostReply kLostReplies[] = {
    {"SessionAlive", false, kDatabaseLost,
     "El cuadrante lo mostrará como lo tenga guardado la base de datos en cuanto pueda leerlo."},
    {"SessionGone", true, kSessionLost,
     "Cuando vuelvas a abrir Velmora, el cuadrante lo mostrará como lo tenga guardado la base "
     "de datos."},
};

class UnknownCommit : public GridOverLink, public ::testing::WithParamInterface<LostReply> {};
INSTANTIATE_TEST_SUITE_P(Links, UnknownCommit, ::testing::ValuesIn(kLostReplies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The message promises only what the session can still do: a poll reads the
// slot while the session lives; once it is gone only a new start can. Either
// way the "?" slot's next click is answered.
TEST_P(UnknownCommit, PromisesOnlyWhatTheSessionCanDo) {
  start(true);
  // The program's statements through a relay of their own in front of the
  // database, whose replies stop once the commit is on its way.
  linktest::Relay toDatabase(testserver::value("VELMORA_DB_PORT").toInt());
  std::unique_ptr<Database> program = testserver::connect(toDatabase.port(), 2);
  program->LinkAlive = &Link::sshAlive;  // reopened only while the session lives, as the program's
  Module1::DB = program.get();
  program->BeforeStatement = [&](const QString& sql) {
    if (!sql.split(";\n").contains("COMMIT")) return;
    toDatabase.holdReplies();
    if (GetParam().sessionGone) relay->cut();
  };
  BevelButton* slot = button("SSB14");
  modaldriver::whileOpen<cluster>([slot] { slot->click(); },
                                  [](cluster* w) {
                                    spotdriver::fillAndPress(w, "14250", QString(),
                                                             "PushButton2");  // NO ENVIAR SPOT
                                  });
  grid->Timer1->stop();  // the spot window switched the poll back on
  program->BeforeStatement = nullptr;
  EXPECT_EQ(slot->Caption(), "?");
  EXPECT_EQ(dialogs->messages(),
            QStringList{QStringLiteral("No se ha podido confirmar si el slot 14 Mhz SSB ha quedado "
                                       "ocupado a tu nombre: ") +
                        QString::fromUtf8(GetParam().told) + QStringLiteral("\n\n") +
                        QString::fromUtf8(GetParam().promise) +
                        QStringLiteral(" No se ha enviado ningún spot.")});

  EXPECT_FALSE(clickOpensSpotWindow(slot));
  ASSERT_EQ(dialogs->messages().size(), 2);
  EXPECT_EQ(dialogs->messages().back(), kSlotUnread + QString::fromUtf8(GetParam().told));

  toDatabase.release();
  grid->Timer1_Action();
  EXPECT_EQ(slot->Caption(), GetParam().sessionGone ? "?" : "EA1AAA");
  EXPECT_EQ(dialogs->messages().size(), 2);
  Module1::DB = nullptr;  // the relay's connection goes with this case
}
