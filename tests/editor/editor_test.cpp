// The editor against the real event database: what it shows when it opens,
// what each click stores, what a failure shows, leaving it, and what the
// operators' grids make of its changes.
#include <QTest>
#include <QTimer>
#include <map>

#include "app/pictures.h"
#include "editorfixture.h"

using SlotModel::allSlots;
using SlotModel::Slot;

namespace {

// Every enablement column of every slot, as stored.
std::map<QString, QString> allStored() {
  std::map<QString, QString> values;
  for (const SlotModel::Mode& m : SlotModel::kModes) {
    RowSet rs = testserver::db().SelectSQL(
        QStringLiteral("SELECT * FROM %1").arg(SlotModel::quoted(SlotModel::enablementTable(m))));
    for (const Slot& s : allSlots())
      if (s.mode == &m) values[s.name()] = rs.Column(s.name()).StringValue();
  }
  return values;
}

qint64 counter() { return Module1::store().readCounter().value_or(-1); }

}  // namespace

using EditorLoading = EditorTest;

TEST_F(EditorLoading, EachSlotShowsItsStoredValue) {
  const struct {
    const char* slot;
    const char* value;
    bool open;  // shows the green picture
  } cases[] = {
      {"SSB14", "OFF", false},    {"CW5", "OFF", false}, {"PSK14", "ON", true},
      {"FT8QO100", "", false},    // an unknown value is shown as it is, closed
      {"DMR1", "on", false},      // only "ON" itself is open
      {"ECHO432", "A&B", false},  // shown literally
      {"JT9QO100", "OFF", false},
  };
  for (const auto& c : cases) store(c.slot, c.value);
  open();
  EXPECT_TRUE(dialogs->shown().isEmpty());
  for (const Slot& s : allSlots()) {
    const QString name = s.name();
    SCOPED_TRACE(name.toStdString());
    QString value = "ON";
    bool isOpen = true;
    for (const auto& c : cases)
      if (name == c.slot) value = c.value, isOpen = c.open;
    BevelButton* b = button(name);
    EXPECT_EQ(b->Caption(), value);
    EXPECT_EQ(b->Icon(), isOpen ? Pictures::verde() : Pictures::rojo());
    EXPECT_FALSE(b->isHidden());  // a closed slot stays in the editor
  }
}

TEST_F(EditorLoading, ColumnsAreFoundWhateverTheirCase) {
  testserver::rootSql(
      "ALTER TABLE CWF CHANGE `CW14` `cw14` VARCHAR(3) NOT NULL DEFAULT 'ON';"
      "ALTER TABLE ECHOF CHANGE `ECHOQO100` `echoqo100` VARCHAR(3) NOT NULL DEFAULT 'ON';");
  store("CW14", "OFF");
  store("ECHOQO100", "OFF");
  open();
  EXPECT_TRUE(dialogs->shown().isEmpty());
  EXPECT_EQ(button("CW14")->Caption(), "OFF");
  EXPECT_EQ(button("CW14")->Icon(), Pictures::rojo());
  EXPECT_EQ(button("ECHOQO100")->Caption(), "OFF");
  EXPECT_EQ(button("DMRQO100")->Caption(), "ON");  // the later tables load too
  // And the click writes the same column.
  button("CW14")->click();
  EXPECT_EQ(stored("CW14"), "ON");
}

TEST_F(EditorLoading, SeveralRowsTheLastWinsNoRowsKeepsTheDesignState) {
  testserver::sql(
      "INSERT INTO DMRF (ID, DMR3) VALUES (2, 'OFF');"
      "UPDATE DMRF SET DMR7 = 'OFF' WHERE ID = 1;"
      "DELETE FROM FMF;"
      "UPDATE SSTVF SET SSTV1 = 'OFF' WHERE ID = 1;");
  open();
  EXPECT_TRUE(dialogs->shown().isEmpty());
  EXPECT_EQ(button("DMR3")->Caption(), "OFF");
  EXPECT_EQ(button("DMR7")->Caption(), "ON");  // row 2 holds ON there
  for (const char* fm : {"FM1", "FM14", "FMQO100"}) {
    EXPECT_EQ(button(fm)->Caption(), "ON") << fm;
    EXPECT_EQ(button(fm)->Icon(), Pictures::verde()) << fm;
  }
  EXPECT_EQ(button("SSTV1")->Caption(), "OFF");
}

TEST_F(EditorLoading, AFailureStopsWhereItHappensAndShowsWhy) {
  const struct {
    const char* setup;    // as the server's administrator
    const char* message;  // empty: the server's own text, whatever it is
    const char* lastLoaded;
    const char* firstNotLoaded;
    const char* lastOfItsMode;
  } cases[] = {
      {"ALTER TABLE SSBF DROP COLUMN `SSB50`;", "La tabla SSBF no tiene la columna SSB50", "SSB28",
       "SSB70", "SSBQO100"},
      {"DROP TABLE DMRF;", "", "FMQO100", "DMR1", "DMRQO100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    EventTest::SetUp();  // a fresh database for each case
    for (const Slot& s : allSlots()) store(s.name(), "OFF");
    testserver::rootSql(c.setup);
    dialogs->clear();
    open();
    ASSERT_EQ(dialogs->messages().size(), 1);
    if (*c.message)
      EXPECT_EQ(dialogs->messages()[0], QString::fromUtf8(c.message));
    else
      EXPECT_FALSE(dialogs->messages()[0].isEmpty());
    EXPECT_EQ(button(c.lastLoaded)->Caption(), "OFF");
    // Not read: no state at all, never an "ON" the table may not hold.
    EXPECT_EQ(button(c.firstNotLoaded)->Caption(), "");
    EXPECT_EQ(button(c.firstNotLoaded)->Icon(), nullptr);
    EXPECT_EQ(button(c.lastOfItsMode)->Caption(), "");
    editor->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(EditorLoading, NoConnectionShowsNoStateAndSaysSo) {
  Module1::DB = nullptr;
  open();
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(dialogs->messages()[0], "No hay conexión con la base de datos");
  for (const Slot& s : allSlots()) {
    ASSERT_EQ(button(s.name())->Caption(), "") << s.name().toStdString();
    ASSERT_EQ(button(s.name())->Icon(), nullptr) << s.name().toStdString();
  }
}

// The grid told a loss it could not repair; the link is back when the
// administrator opens the editor: it reconnects before it reads, and shows
// what is stored, not the design's "ON" from a dead connection.
TEST_F(EditorLoading, OpensOnAConnectionReopenedAfterALossAlreadyTold) {
  store("SSB14", "OFF");
  store("CWQO100", "OFF");
  Cuadrante* grid = Windows::show<Cuadrante>();
  grid->Timer1->stop();
  Database& db = testserver::db();
  db.LinkAlive = [] { return false; };
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  grid->Timer1_Action();
  db.LinkAlive = nullptr;
  ASSERT_EQ(dialogs->messages().size(), 1);  // the grid's
  open();
  EXPECT_EQ(dialogs->messages().size(), 1);
  EXPECT_EQ(button("SSB14")->Caption(), "OFF");
  EXPECT_EQ(button("SSB14")->Icon(), Pictures::rojo());
  EXPECT_EQ(button("CWQO100")->Caption(), "OFF");
  EXPECT_EQ(button("SSB1")->Caption(), "ON");
  EXPECT_EQ(button("SSB1")->Icon(), Pictures::verde());
}

// Opened on a dead link: nothing shown, the loss told. A slot never read is
// never switched blind: while the link is down its click is told again; once
// the link is back the click reads the slot's mode and shows it, and only the
// next click switches it.
TEST_F(EditorLoading, ASlotNeverReadIsReadBeforeItIsSwitched) {
  store("FM50", "OFF");
  Database& db = testserver::db();
  db.LinkAlive = [] { return false; };
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  open();
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("Se ha perdido la conexión SSH"))
      << dialogs->messages()[0].toStdString();
  BevelButton* b = button("FM50");
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(dialogs->messages(), QStringList(2, dialogs->messages()[0]));
  EXPECT_EQ(b->Caption(), "");
  EXPECT_EQ(b->Icon(), nullptr);

  db.LinkAlive = nullptr;  // the link is back
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->Caption(), "OFF");
  EXPECT_EQ(b->Icon(), Pictures::rojo());
  EXPECT_EQ(stored("FM50"), "OFF");
  EXPECT_EQ(button("FM144")->Caption(), "ON");  // its mode was read whole
  EXPECT_EQ(button("SSB14")->Caption(), "");    // another mode was not
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->Caption(), "ON");
  EXPECT_EQ(stored("FM50"), "ON");
  EXPECT_EQ(dialogs->messages().size(), 2);
}

using EditorToggle = EditorTest;

TEST_F(EditorToggle, EachClickSwitchesTheSlotAndStoresOnlyItsColumn) {
  const struct {
    const char* slot;
    const char* stored;          // before the editor opens
    const char* afterClicks[3];  // caption and stored value after each click
  } cases[] = {
      {"PSK14", "ON", {"OFF", "ON", "OFF"}},    {"ECHOQO100", "OFF", {"ON", "OFF", "ON"}},
      {"CW5", "ON", {"OFF", "ON", "OFF"}},      {"SSTV1", "", {"ON", "OFF", "ON"}},
      {"SSB1", "on", {"ON", "OFF", "ON"}},      {"JT95", "OFF", {"ON", "OFF", "ON"}},
      {"FT8QO100", "ON", {"OFF", "ON", "OFF"}}, {"DMR1200", "OFF", {"ON", "OFF", "ON"}},
  };
  for (const auto& c : cases) store(c.slot, c.stored);
  const qint64 before = counter();
  open();
  std::map<QString, QString> expected = allStored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    BevelButton* b = button(c.slot);
    for (const char* state : c.afterClicks) {
      QTest::mouseClick(b, Qt::LeftButton);
      EXPECT_EQ(b->Caption(), state);
      EXPECT_EQ(b->Icon(), QLatin1String(state) == "ON" ? Pictures::verde() : Pictures::rojo());
      expected[c.slot] = state;
      EXPECT_EQ(allStored(), expected);  // that column and no other
    }
  }
  EXPECT_TRUE(dialogs->shown().isEmpty());
  EXPECT_EQ(counter(), before);  // the grids are not told
}

TEST_F(EditorToggle, ClickUnderThePointerKeepsTheWhiteCaption) {
  open();
  BevelButton* b = button("DIGI14");
  gridcases::hover(b, true);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->Caption(), "OFF");
  EXPECT_EQ(b->TextColor(), QColor(255, 255, 255));
  gridcases::hover(b, false);
  EXPECT_EQ(b->TextColor(), QColor(0, 0, 0));
}

TEST_F(EditorToggle, AFailedWriteShowsTheDatabaseTextAndTheStoredState) {
  store("PSK14", "OFF");
  open();
  testserver::rootSql(
      "CREATE TRIGGER refuse_pskf BEFORE UPDATE ON PSKF FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Tabla PSKF bloqueada por el club';");
  const std::map<QString, QString> before = allStored();
  BevelButton* b = button("PSK14");
  QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_EQ(dialogs->messages(), QStringList({"Tabla PSKF bloqueada por el club"}));
  // The button shows what the table still holds; the next click tries the same.
  EXPECT_EQ(b->Caption(), "OFF");
  EXPECT_EQ(b->Icon(), Pictures::rojo());
  EXPECT_EQ(allStored(), before);

  // Another mode's table still takes its writes; once allowed, PSK14 does too.
  QTest::mouseClick(button("CW5"), Qt::LeftButton);
  EXPECT_EQ(stored("CW5"), "OFF");
  testserver::rootSql("DROP TRIGGER refuse_pskf;");
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->Caption(), "ON");
  EXPECT_EQ(stored("PSK14"), "ON");
  EXPECT_EQ(dialogs->messages().size(), 1);
}

TEST_F(EditorToggle, ALostConnectionIsShownTooAndSalirStillWorks) {
  open();
  Module1::DB = nullptr;
  QTest::mouseClick(button("FM50"), Qt::LeftButton);
  EXPECT_EQ(dialogs->messages(), QStringList({"No hay conexión con la base de datos"}));
  EXPECT_EQ(button("FM50")->Caption(), "ON");
  QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
  EXPECT_EQ(Windows::find<Editabandas>(), nullptr);
  EXPECT_NE(Windows::find<Admin>(), nullptr);
}

// A connection the server dropped: the click that meets it is told once, in
// Spanish, and undone; the next click opens the connection again and stores.
TEST_F(EditorToggle, ADroppedConnectionIsToldOnceAndTheNextClickReconnects) {
  open();
  const qint64 id = testserver::db().SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  BevelButton* b = button("FM50");
  QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("Se ha perdido la conexión"))
      << dialogs->messages()[0].toStdString();
  EXPECT_EQ(b->Caption(), "ON");
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(b->Caption(), "OFF");
  EXPECT_EQ(stored("FM50"), "OFF");
  EXPECT_EQ(dialogs->messages().size(), 1);
}

using EditorExit = EditorTest;

TEST_F(EditorExit, SalirClosesTheEditorAndShowsTheMenu) {
  open();
  QTest::mouseClick(button("CW5"), Qt::LeftButton);
  const std::map<QString, QString> afterToggle = allStored();
  QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
  EXPECT_EQ(Windows::find<Editabandas>(), nullptr);
  Admin* menu = Windows::find<Admin>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(allStored(), afterToggle);  // leaving writes nothing
  EXPECT_TRUE(dialogs->shown().isEmpty());

  // A new editor shows what is stored now, other administrators' changes included.
  store("RTTY7", "OFF");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  open();
  EXPECT_EQ(button("CW5")->Caption(), "OFF");
  EXPECT_EQ(button("RTTY7")->Caption(), "OFF");
  EXPECT_EQ(button("PushButton1")->TextColor(), QColor(0, 0, 0));

  // With the menu already open, that one is shown: never a second one.
  QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
  EXPECT_EQ(Windows::find<Admin>(), menu);
}

using EditorAndGrid = EditorTest;

TEST_F(EditorAndGrid, AnOperatorsGridHidesAClosedSlotAtItsNextReload) {
  Cuadrante* grid = Windows::show<Cuadrante>();
  grid->Timer1->stop();
  BevelButton* slot = grid->control<BevelButton>("FT8QO100");
  ASSERT_NE(slot, nullptr);
  open();
  QTest::mouseClick(button("FT8QO100"), Qt::LeftButton);
  ASSERT_EQ(stored("FT8QO100"), "OFF");

  // The editor tells nobody: the poll finds the counter unchanged.
  grid->Timer1_Action();
  EXPECT_FALSE(slot->isHidden());
  // Someone else's claim or release moves the counter: the reload hides it.
  testserver::db().ExecuteSQL("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1");
  grid->Timer1_Action();
  EXPECT_TRUE(slot->isHidden());

  // Opened again, it stays hidden in that grid; a new grid shows it.
  QTest::mouseClick(button("FT8QO100"), Qt::LeftButton);
  ASSERT_EQ(stored("FT8QO100"), "ON");
  testserver::db().ExecuteSQL("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1");
  grid->Timer1_Action();
  EXPECT_TRUE(slot->isHidden());
  grid->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  grid = Windows::show<Cuadrante>();
  grid->Timer1->stop();
  EXPECT_FALSE(grid->control<BevelButton>("FT8QO100")->isHidden());
}
