// What the statistics window shows: today's minutes when it opens and on
// "Hoy", a typed range on "Busca", silent database failures, and the
// percentage list.
#include <QHeaderView>
#include <limits>
#include <map>

#include "app/pictures.h"
#include "statsfixture.h"

using SlotModel::allSlots;

namespace {

// Every cell against the expected minutes (absent: 0); a cell carries the green
// picture exactly when its minutes are above 0.
void expectCells(Stats* stats, const std::map<QString, qint64>& expected) {
  for (const SlotModel::Slot& slot : allSlots()) {
    const QString name = slot.name();
    BevelButton* b = stats->ControlByName(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    const auto it = expected.find(name);
    const qint64 minutes = it == expected.end() ? 0 : it->second;
    EXPECT_EQ(b->Caption(), QString::number(minutes)) << name.toStdString();
    EXPECT_EQ(b->Icon(), minutes > 0 ? Pictures::verde() : nullptr) << name.toStdString();
  }
}

const QString kCredit = QStringLiteral("Velmora 1.5.6- Made with love by Ondrel 2023  ");
const QString kDesignCredit = QStringLiteral("Made with love by Ondrel 2023");

// Statements this connection has executed so far.
qint64 statementsRun() {
  return testserver::db()
      .SelectSQL(
          "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
          "WHERE VARIABLE_NAME = 'COM_STMT_EXECUTE'")
      .ColumnAt(0)
      .IntegerValue();
}

}  // namespace

using StatsFilling = StatsTest;

TEST_F(StatsFilling, OpeningAddsEveryRowOfTodayNullAsZeroNegativesWithoutPicture) {
  ASSERT_NE(Pictures::verde(), nullptr);
  chartRow(20270105, {{"SSB14", 30},
                      {"FT87", QVariant()},
                      {"CW5", 5},
                      {"DMRQO100", -7},
                      {"PSK1", 0},
                      {"ECHO144", 1}});
  chartRow(20270105, {{"SSB14", 12}, {"FT87", 10}, {"CW5", QVariant()}, {"DMRQO100", 3}});
  chartRow(20270105, {{"SSB14", -2}});
  chartRow(20270104, {{"SSB14", 1000}, {"CW1", 9}});  // other days count not
  chartRow(20270106, {{"FT87", 1000}});
  openStats();
  expectCells(stats, {{"SSB14", 40}, {"FT87", 10}, {"CW5", 5}, {"DMRQO100", -4}, {"ECHO144", 1}});
  EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), Pictures::verde());
  EXPECT_EQ(statsControl<BevelButton>("BevelButton19")->Icon(), nullptr);
  EXPECT_EQ(statsControl<QLabel>("Label3")->text(), kCredit);
  EXPECT_TRUE(statsControl<QLineEdit>("TextField1")->text().isEmpty());
  EXPECT_TRUE(dialogs->shown().isEmpty());

  // Shown again while open: nothing reloads.
  chartRow(20270105, {{"SSB14", 100}});
  EXPECT_EQ(Windows::show<Stats>(), stats);
  EXPECT_EQ(cell("SSB14")->Caption(), "40");
  // Closed and opened again: a fresh window with the minutes of that moment.
  click("BevelButton1");
  EXPECT_EQ(Windows::find<Stats>(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  setDay(QDate(2027, 1, 6));
  openStats();
  expectCells(stats, {{"FT87", 1000}});
}

TEST_F(StatsFilling, DayWithoutRowsShowsZeroesAndTheCredit) {
  chartRow(20270104, {{"SSB14", 5}});
  openStats();
  expectCells(stats, {});
  EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), Pictures::verde());
  EXPECT_EQ(statsControl<QLabel>("Label3")->text(), kCredit);
}

TEST_F(StatsFilling, BuscaSumsTheTypedRangeOfDays) {
  // One figure per day, so each sum tells which days were counted.
  chartRow(20261230, {{"SSB14", 1}});
  chartRow(20261231, {{"SSB14", 10}, {"CWQO100", 4}});
  chartRow(20270101, {{"SSB14", 100}});
  chartRow(20270105, {{"SSB14", 1000}});
  chartRow(20270105, {{"SSB14", 2000}, {"CWQO100", QVariant()}});
  const struct {
    const char* what;
    const char* from;
    const char* to;
    qint64 ssb14;
    qint64 cwqo100;
  } cases[] = {
      {"across the year's end", "20261231", "20270101", 110, 4},
      {"every day", "20261230", "20270105", 3111, 4},
      {"one day, rows added", "20270105", "20270105", 3000, 0},
      {"reversed", "20270105", "20261230", 0, 0},
      {"empty Desde: from the earliest day", "", "20270101", 111, 4},
      {"empty Hasta: nothing", "20261230", "", 0, 0},
      {"both empty: nothing", "", "", 0, 0},
      {"a day without rows", "20270102", "20270104", 0, 0},
      {"not a number: the server takes it as 0", "abc", "20261230", 1, 0},
  };
  openStats();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    click("BevelButton18");  // "Hoy" empties both fields
    QTest::keyClicks(statsControl<QLineEdit>("TextField1"), QLatin1String(c.from));
    QTest::keyClicks(statsControl<QLineEdit>("TextField2"), QLatin1String(c.to));
    click("BevelButton19");
    std::map<QString, qint64> expected;
    if (c.ssb14) expected["SSB14"] = c.ssb14;
    if (c.cwqo100) expected["CWQO100"] = c.cwqo100;
    expectCells(stats, expected);
    EXPECT_EQ(statsControl<BevelButton>("BevelButton19")->Icon(), Pictures::verde());
    EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), nullptr);
    EXPECT_EQ(statsControl<QLineEdit>("TextField1")->text(), QLatin1String(c.from));
    EXPECT_EQ(statsControl<QLineEdit>("TextField2")->text(), QLatin1String(c.to));
  }
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(StatsFilling, HoyTakesTheDayAtTheClickAndEmptiesTheFields) {
  chartRow(20270105, {{"FM144", 7}});
  chartRow(20270106, {{"FM144", 20}, {"SSB1", 3}});
  openStats();
  QTest::keyClicks(statsControl<QLineEdit>("TextField1"), "20270101");
  QTest::keyClicks(statsControl<QLineEdit>("TextField2"), "20270131");
  click("BevelButton19");
  expectCells(stats, {{"FM144", 27}, {"SSB1", 3}});

  setDay(QDate(2027, 1, 6));  // the window stayed open past midnight
  click("BevelButton18");
  expectCells(stats, {{"FM144", 20}, {"SSB1", 3}});
  EXPECT_TRUE(statsControl<QLineEdit>("TextField1")->text().isEmpty());
  EXPECT_TRUE(statsControl<QLineEdit>("TextField2")->text().isEmpty());
  EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), Pictures::verde());
  EXPECT_EQ(statsControl<BevelButton>("BevelButton19")->Icon(), nullptr);

  // "Busca" right after "Hoy", fields left empty: nothing selected.
  click("BevelButton19");
  expectCells(stats, {});
  EXPECT_EQ(statsControl<BevelButton>("BevelButton19")->Icon(), Pictures::verde());
}

TEST_F(StatsFilling, ThirtyDaysOfSeveralRowsTakeOneStatement) {
  qint64 expected = 0;
  for (int d = 1; d <= 30; ++d)
    for (int r = 0; r < 3; ++r) {
      chartRow(20270100 + d, {{"RTTY21", d + r}, {"JT9QO100", QVariant()}});
      expected += d + r;
    }
  openStats();
  QTest::keyClicks(statsControl<QLineEdit>("TextField1"), "20270101");
  QTest::keyClicks(statsControl<QLineEdit>("TextField2"), "20270130");
  const qint64 first = statementsRun();
  const qint64 idle = statementsRun() - first;  // the counting itself
  const qint64 before = statementsRun();
  click("BevelButton19");
  EXPECT_EQ(statementsRun() - before - idle, 1);
  expectCells(stats, {{"RTTY21", expected}});
}

TEST_F(StatsFilling, FailedSelectionsAreSilentAndShowNoFigureTheDatabaseDidNotGive) {
  chartRow(20270105, {{"SSB14", 30}});
  sql("RENAME TABLE `Chart` TO `ChartAside`");
  openStats();
  // Nothing was read: no cell shows a figure, not even a 0.
  for (const SlotModel::Slot& slot : allSlots()) {
    EXPECT_EQ(cell(slot.name())->Caption(), "") << slot.name().toStdString();
    EXPECT_EQ(cell(slot.name())->Icon(), nullptr) << slot.name().toStdString();
  }
  click("BevelButton20");  // and the percentages list none
  EXPECT_EQ(statsControl<Listbox>("Listbox1")->RowCount(), 0);
  click("PushButton1");
  // The opening stopped at the selection: no mark on "Hoy", the design's credit.
  EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), nullptr);
  EXPECT_EQ(statsControl<QLabel>("Label3")->text(), kDesignCredit);

  sql("RENAME TABLE `ChartAside` TO `Chart`");
  click("BevelButton18");
  expectCells(stats, {{"SSB14", 30}});

  // A missing table, or a Chart lacking one slot's column: the cells keep
  // their figures (never a zero the database did not give), and so do the
  // marks and the fields, which tell what the cells show.
  const char* breaks[][2] = {
      {"RENAME TABLE `Chart` TO `ChartAside`", "RENAME TABLE `ChartAside` TO `Chart`"},
      {"ALTER TABLE `Chart` DROP COLUMN `DMRQO100`", nullptr},
  };
  for (const auto& [broken, repaired] : breaks) {
    SCOPED_TRACE(broken);
    sql(QLatin1String(broken));
    QTest::keyClicks(statsControl<QLineEdit>("TextField1"), "20270101");
    click("BevelButton19");
    expectCells(stats, {{"SSB14", 30}});
    EXPECT_EQ(statsControl<BevelButton>("BevelButton18")->Icon(), Pictures::verde());
    EXPECT_EQ(statsControl<BevelButton>("BevelButton19")->Icon(), nullptr);
    click("BevelButton18");
    expectCells(stats, {{"SSB14", 30}});
    EXPECT_EQ(statsControl<QLineEdit>("TextField1")->text(), "20270101");
    statsControl<QLineEdit>("TextField1")->clear();
    if (repaired) sql(QLatin1String(repaired));
  }
  EXPECT_EQ(statsControl<QLabel>("Label3")->text(), kDesignCredit);  // only the opening writes it
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// Opened while a loss told elsewhere is not yet repaired: no figure, and the
// opening, an action of the user's own, is told the loss again; "Hoy" once the
// link is back reads them.
TEST_F(StatsFilling, OpeningOnALossAlreadyToldShowsNoFigureAndSaysSo) {
  chartRow(20270105, {{"SSB14", 30}});
  Database& db = testserver::db();
  db.LinkAlive = [] { return false; };
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  try {
    Module1::store().readCounter();
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
  openStats();
  db.LinkAlive = nullptr;
  ASSERT_EQ(dialogs->messages().size(), 2);
  EXPECT_EQ(dialogs->messages()[1], dialogs->messages()[0]);
  EXPECT_TRUE(dialogs->messages()[1].startsWith("Se ha perdido la conexión SSH"))
      << dialogs->messages()[1].toStdString();
  EXPECT_EQ(cell("SSB14")->Caption(), "");
  EXPECT_EQ(cell("CW1")->Caption(), "");
  click("BevelButton18");
  expectCells(stats, {{"SSB14", 30}});
  EXPECT_EQ(dialogs->messages().size(), 2);
}

// A connection the server dropped: the click that meets it keeps the figures
// and says so once, in Spanish; the next click opens the connection again.
TEST_F(StatsFilling, ALostConnectionIsToldOnceAndTheNextClickReconnects) {
  chartRow(20270105, {{"SSB14", 30}});
  openStats();
  chartRow(20270105, {{"SSB14", 15}});
  const qint64 id = testserver::db().SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  click("BevelButton18");
  expectCells(stats, {{"SSB14", 30}});
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("Se ha perdido la conexión"))
      << dialogs->messages()[0].toStdString();
  click("BevelButton18");
  expectCells(stats, {{"SSB14", 45}});
  EXPECT_EQ(dialogs->messages().size(), 1);
}

// --- percentage list -----------------------------------------------------------

namespace {
QList<QStringList> rowsOf(const Listbox* list) {
  QList<QStringList> rows;
  for (int r = 0; r < list->RowCount(); ++r)
    rows << QStringList{list->Cell(r, 0), list->Cell(r, 1), list->Cell(r, 2)};
  return rows;
}
}  // namespace

TEST_F(StatsFilling, PorcentajeListsEachCellWithMinutesAndItsTruncatedShare) {
  const qint64 kMax = std::numeric_limits<qint64>::max();
  const struct {
    const char* what;
    std::map<QString, qint64> cells;
    QList<QStringList> rows;
  } cases[] = {
      {"30 and 10",
       {{"SSB14", 30}, {"FT87", 10}},
       {{"14 Mhz", "SSB", "75 %"}, {"7 Mhz", "FT8", "25 %"}}},
      {"one cell", {{"DMR70", 12}}, {{"70 Mhz", "DMR", "100 %"}}},
      {"three of 1, truncated",
       {{"ECHO1", 1}, {"PSKQO100", 1}, {"CW5", 1}},
       {{"5 Mhz", "CW", "33 %"}, {"QO100 Mhz", "PSK", "33 %"}, {"1.8 Mhz", "ECHO", "33 %"}}},
      {"1 of 500 is listed at 0",
       {{"SSB1", 499}, {"SSB3", 1}},
       {{"1.8 Mhz", "SSB", "99 %"}, {"3 Mhz", "SSB", "0 %"}}},
      {"negatives get no row and lower the total",
       {{"FM1", 30}, {"FM3", -20}, {"FM5", 10}},
       {{"1.8 Mhz", "FM", "150 %"}, {"5 Mhz", "FM", "50 %"}}},
      {"a total of 0", {{"SSB1", 5}, {"CW1", -5}}, {{"1.8 Mhz", "SSB", "0 %"}}},
      {"a total below 0", {{"SSB1", 5}, {"CW1", -10}}, {{"1.8 Mhz", "SSB", "0 %"}}},
      {"no minutes at all", {}, {}},
      {"sums beyond 64 bits stay exact",
       {{"SSB1", kMax}, {"CW1", kMax}},
       {{"1.8 Mhz", "SSB", "50 %"}, {"1.8 Mhz", "CW", "50 %"}}},
  };
  openStats();
  auto* list = statsControl<Listbox>("Listbox1");
  auto* cerrar = statsControl<BevelButton>("PushButton1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cells are the only store of the sums: set them as a selection would.
    stats->Zerostats();
    for (const auto& [name, minutes] : c.cells) cell(name)->setCaption(QString::number(minutes));
    click("BevelButton20");
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(cerrar->isVisible());
    EXPECT_EQ(rowsOf(list), c.rows);
    click("BevelButton20");  // again: the same rows, once
    EXPECT_EQ(rowsOf(list), c.rows);
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(list->horizontalHeaderItem(k)->text(),
              (QStringList{"BANDA ", "MODO", "PORCENTAJE"})[k]);
  EXPECT_TRUE(list->horizontalHeader()->isVisible());
}

TEST_F(StatsFilling, ListIsASnapshotUntilCerrarEmptiesAndHidesIt) {
  chartRow(20270105, {{"SSB14", 30}, {"FT87", 10}});
  chartRow(20261231, {{"JT651", 4}});
  openStats();
  auto* list = statsControl<Listbox>("Listbox1");
  auto* cerrar = statsControl<BevelButton>("PushButton1");
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(cerrar->isVisible());
  click("BevelButton20");
  ASSERT_EQ(list->RowCount(), 2);

  // "Busca" refills the grid under the list, not the list.
  QTest::keyClicks(statsControl<QLineEdit>("TextField2"), "20261231");
  click("BevelButton19");
  expectCells(stats, {{"JT651", 4}});
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->Cell(0, 2), "75 %");
  // The list and "CERRAR" are drawn above the cells they cover (PSK18, PSKQO100).
  QWidget* atList = stats->content()->childAt(QPoint(600, 300));
  EXPECT_TRUE(atList == list || list->isAncestorOf(atList));
  EXPECT_EQ(stats->content()->childAt(QPoint(600, 630)), cerrar);

  click("PushButton1");
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(cerrar->isVisible());
  click("BevelButton20");
  EXPECT_EQ(rowsOf(list), (QList<QStringList>{{"1.8 Mhz", "JT65", "100 %"}}));
  EXPECT_TRUE(cerrar->isVisible());
}
