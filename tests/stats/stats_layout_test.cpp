// The statistics window's frame and its 250 controls (places, texts, pictures,
// creation and tab order), and how the grid's "Stats" button reaches it.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/pictures.h"
#include "statsfixture.h"
#include "support/smallprint.h"

using SlotModel::kBands;
using SlotModel::kModes;

namespace {

// One control as the window must hold it.
struct Expected {
  // Looked up through stats->control; for a cell it is the mode token followed by the band token,
  // the same name ControlByName must resolve.
  QString name;
  QRect place;
  QString text;
  // Picks the widget class the test casts to and so which properties get compared.
  enum Kind { Cell, Header, Button, Label, Field, List } kind;
  // A getter rather than a pixmap, so the expected picture is fetched only when compared; null
  // means the control must carry no icon.
  const QPixmap* (*picture)() = nullptr;
  // Compared with !isHidden(), so the list and CERRAR, hidden until "Porcentaje", are listed with
  // false.
  bool shown = true;
  bool focus = false;  // takes the keyboard focus
  // Text colour; black unless set, and only Label6 sets it, to (0, 0, 254).
  QColor colour{0, 0, 0};
};

QString lit(const char* s) { return QString::fromLatin1(s); }

// Every control, in creation order: the grid by the rule (CW created last,
// CW5 and the 432 MHz header apart), then the footer, the list and the headline.
std::vector<Expected> everyControl() {
  // Order matters: CreationOrderAndTabOrderFollowTheDesign compares this vector entry by entry
  // with the content widget's children.
  std::vector<Expected> all;
  // Band headers are named from BevelButton2 by row and stepped 37 pixels down: row 0 sits at y
  // 69, row 15 at y 624.
  auto bandHeader = [&](const SlotModel::Band& b) {
    all.push_back({QStringLiteral("BevelButton%1").arg(2 + b.row),
                   {40, 69 + 37 * b.row, 75, 25},
                   lit(b.caption),
                   Expected::Header,
                   &Pictures::naranja,
                   true,
                   true});
  };
  // Cells step 87 pixels across by mode column, so column 0 starts at x 127 and column 12 at 1171,
  // each 80 by 25 and showing "0".
  auto cellOf = [&](const SlotModel::Mode& m, const SlotModel::Band& b) {
    all.push_back({lit(m.token) + lit(b.token),
                   {127 + 87 * m.column, 69 + 37 * b.row, 80, 25},
                   "0",
                   Expected::Cell,
                   nullptr,
                   true,
                   true});
  };
  // The 432 header is held back from this loop and created after the footer.
  for (const auto& b : kBands)
    if (lit(b.token) != "432") bandHeader(b);
  all.push_back({"Label1", {40, 32, 75, 25}, "FREC/MODO", Expected::Label});
  // Each mode's cells come before its header, and CW comes last, matching the design's creation
  // order.
  for (const char* token : {"SSB", "FT8", "FT4", "RTTY", "PSK", "JT65", "JT9", "SSTV", "DIGI",
                            "ECHO", "FM", "DMR", "CW"}) {
    const SlotModel::Mode& m = *SlotModel::modeByToken(lit(token));
    for (const auto& b : kBands)
      if (lit(token) + lit(b.token) != "CW5") cellOf(m, b);
    // The mode header follows its column's cells and sits on the top row at y 32.
    all.push_back({lit(m.headerName),
                   {127 + 87 * m.column, 32, 75, 25},
                   lit(m.caption),
                   Expected::Header,
                   &Pictures::naranja,
                   true,
                   true});
  }
  all.push_back({"BevelButton1", {910, 683, 80, 29}, "Salir", Expected::Button});
  all.push_back({"Label3",
                 {1002, 687, 242, 20},
                 "Velmora 1.5.6- Made with love by Ondrel 2023  ",
                 Expected::Label});
  // The CW5 cell skipped inside the loop is created here, after the footer labels.
  cellOf(*SlotModel::modeByToken("CW"), kBands[2]);
  bandHeader(kBands[13]);
  // Listbox1 and PushButton1 start hidden yet take focus; Label6 alone is shown without focus and
  // in blue.
  const std::vector<Expected> last = {
      {"BevelButton18", {620, 683, 80, 29}, "Hoy", Expected::Button, &Pictures::verde},
      {"Label4", {154, 683, 80, 29}, "Desde:", Expected::Label},
      {"TextField1", {241, 683, 90, 29}, "", Expected::Field, nullptr, true, true},
      {"Label5", {301, 683, 80, 29}, "Hasta:", Expected::Label},
      {"TextField2", {388, 683, 90, 29}, "", Expected::Field, nullptr, true, true},
      {"BevelButton19", {502, 683, 80, 29}, "Busca", Expected::Button},
      {"BevelButton20", {773, 683, 80, 29}, "Porcentaje", Expected::Button},
      {"Listbox1", {528, 95, 300, 517}, "", Expected::List, nullptr, false, true},
      {"PushButton1",
       {528, 611, 300, 30},
       "CERRAR",
       Expected::Button,
       &Pictures::verde300x30,
       false,
       true},
      {"Label6",
       {335, 0, 600, 25},
       "ACTIVIDAD EN MINUTOS POR BANDA Y MODO",
       Expected::Label,
       nullptr,
       true,
       false,
       {0, 0, 254}},
  };
  all.insert(all.end(), last.begin(), last.end());
  return all;
}

}  // namespace

using StatsLayout = StatsTest;

TEST_F(StatsLayout, EveryControlInItsPlaceWithItsTextPictureAndFocus) {
  ASSERT_NE(Pictures::naranja(), nullptr);
  ASSERT_NE(Pictures::verde(), nullptr);
  ASSERT_NE(Pictures::verde300x30(), nullptr);
  openStats();
  const std::vector<Expected> all = everyControl();
  // The count fails if the band or mode tables change size, before any per-control check.
  ASSERT_EQ(all.size(), 250u);
  const QFont systemFont = QApplication::font();
  for (const Expected& e : all) {
    SCOPED_TRACE(e.name.toStdString());
    QWidget* w = stats->control(e.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), e.place);
    EXPECT_EQ(!w->isHidden(), e.shown);
    // Focus is judged by the TabFocus bit only, so a click-only focus policy counts as no focus.
    EXPECT_EQ(bool(w->focusPolicy() & Qt::TabFocus), e.focus);
    EXPECT_FALSE(w->font().bold() || w->font().italic() || w->font().underline());
    EXPECT_TRUE(w->toolTip().isEmpty());
    switch (e.kind) {
      case Expected::Cell:
      case Expected::Header:
      case Expected::Button: {
        auto* b = qobject_cast<BevelButton*>(w);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Caption(), e.text);
        // Pictures are compared by pointer, so the cell must hold the very pixmap Pictures
        // returns.
        EXPECT_EQ(b->Icon(), e.picture ? e.picture() : nullptr);
        EXPECT_EQ(b->TextColor(), e.colour);
        EXPECT_EQ(b->font().pointSize(), systemFont.pointSize());
        // Only cells are reachable through ControlByName; headers and buttons are checked by name
        // through control() alone.
        if (e.kind == Expected::Cell) {
          EXPECT_EQ(stats->ControlByName(e.name), b);
        }
        break;
      }
      case Expected::Label: {
        auto* l = qobject_cast<QLabel*>(w);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), e.text);
        EXPECT_EQ(l->palette().color(QPalette::WindowText), e.colour);
        break;
      }
      case Expected::Field: {
        auto* f = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->text(), e.text);
        EXPECT_EQ(f->placeholderText(), "AAAAMMDD");
        EXPECT_EQ(f->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(f->maxLength(), 32767);  // no limit of its own
        break;
      }
      case Expected::List:
        ASSERT_NE(qobject_cast<Listbox*>(w), nullptr);
        EXPECT_EQ(qobject_cast<Listbox*>(w)->columnCount(), 3);
        break;
    }
  }
  // Alignments the table does not carry.
  EXPECT_TRUE(statsControl<QLabel>("Label1")->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(statsControl<QLabel>("Label6")->alignment() & Qt::AlignHCenter);
  for (const char* right : {"Label3", "Label4", "Label5"})
    EXPECT_TRUE(statsControl<QLabel>(right)->alignment() & Qt::AlignRight) << right;
  expectSmallPrintThatFits(statsControl<QLabel>("Label3"));
  // No name of a slot is borne by anything but its cell; names unknown find nothing.
  EXPECT_EQ(stats->ControlByName("Label1"), nullptr);
  EXPECT_EQ(stats->ControlByName("SSB2"), nullptr);
}

TEST_F(StatsLayout, CreationOrderAndTabOrderFollowTheDesign) {
  openStats();
  QStringList created;
  // Qt keeps children() in insertion order, so this list is the creation order.
  for (QObject* o : stats->content()->children()) created << o->objectName();
  QStringList expected;
  for (const Expected& e : everyControl()) expected << e.name;
  EXPECT_EQ(created, expected);
  // A few by their tab index (creation number + 1).
  for (const auto& [tab, name] :
       std::initializer_list<std::pair<int, const char*>>{{2, "BevelButton2"},
                                                          {16, "BevelButton17"},
                                                          {17, "Label1"},
                                                          {121, "JT93"},
                                                          {221, "Button15"},
                                                          {222, "CW1"},
                                                          {237, "BevelButton39"},
                                                          {238, "BevelButton1"},
                                                          {239, "Label3"},
                                                          {240, "CW5"},
                                                          {241, "BevelButton15"},
                                                          {242, "BevelButton18"},
                                                          {251, "Label6"}})
    EXPECT_EQ(created.value(tab - 2), name) << "tab index " << tab;

  // Tab walks the focusable controls in creation order: CW5 after the CW header.
  QStringList focusable;
  // The expected chain is the focusable entries of everyControl, in creation order.
  for (const Expected& e : everyControl())
    if (e.focus) focusable << e.name;
  QStringList chain;
  QWidget* first = statsControl("BevelButton2");
  QWidget* w = first;
  // Only direct children of the content widget with TabFocus are kept, so inner widgets of the
  // list are skipped.
  do {
    if (w->parentWidget() == stats->content() && (w->focusPolicy() & Qt::TabFocus))
      chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first && chain.size() <= 300);
  EXPECT_EQ(chain, focusable);
}

TEST_F(StatsLayout, FrameHasACloseBoxAndNoMenuBarAndKeepsItsControlsWhenResized) {
  openStats();
  EXPECT_EQ(stats->windowTitle(), "Stats");
  // Content and frame both measure 1270 by 768.
  EXPECT_EQ(stats->content()->size(), QSize(1270, 768));
  EXPECT_EQ(stats->size(), QSize(1270, 768));  // whatever the screen's size
  EXPECT_EQ(stats->menuBar(), nullptr);
  const Qt::WindowFlags f = stats->windowFlags();
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(f & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(stats->minimumSize(), QSize(64, 64));
  EXPECT_EQ(stats->maximumSize(), QSize(32000, 32000));

  // DMRQO100 is the bottom-right cell: x 1171 = 127 + 87 × 12 and y 624 = 69 + 37 × 15, so its
  // edges fall at 1171 + 80 = 1251 and 624 + 25 = 649.
  const QRect dmr = cell("DMRQO100")->geometry();
  EXPECT_EQ(dmr.right() + 1, 1251);
  EXPECT_EQ(dmr.bottom() + 1, 649);
  // Shrinking the window must leave controls at fixed places, with no layout moving them.
  stats->resize(800, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(cell("DMRQO100")->geometry(), dmr);

  // The close box closes it like "Salir": the next use builds a fresh one.
  EXPECT_TRUE(stats->close());
  // The window is gone from Windows at once, without waiting for events.
  EXPECT_EQ(Windows::find<Stats>(), nullptr);
}

TEST_F(StatsLayout, ClickingCellsHeadersAndTheCornerChangesNothing) {
  chartRow(20270105, {{"SSB14", 30}});
  openStats();
  // Cells, headers and the corner label are clicked in turn; none may change figures, open the
  // list or show a dialog.
  for (const char* name : {"SSB14", "CW5", "BevelButton15", "BevelButton39", "Label1"})
    QTest::mouseClick(statsControl(name), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(cell("SSB14")->Caption(), "30");
  EXPECT_EQ(cell("SSB14")->Icon(), Pictures::verde());
  // CW5 had no minutes, so it keeps "0" and no picture.
  EXPECT_EQ(cell("CW5")->Caption(), "0");
  EXPECT_FALSE(statsControl("Listbox1")->isVisible());
  EXPECT_EQ(Windows::find<Stats>(), stats);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(StatsLayout, GridStatsButtonOpensTheWindowAndASecondPressBringsTheSameOne) {
  open();
  // The grid alone is open; the Stats window must not exist before the button is pressed.
  ASSERT_EQ(Windows::find<Stats>(), nullptr);
  QTest::mouseClick(button("BevelButton18"), Qt::LeftButton);
  stats = Windows::find<Stats>();
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->isVisible());
  EXPECT_TRUE(grid->isVisible());  // the grid stays open

  // Shown again, not rebuilt: what the window shows stays.
  stats->ControlByName("FM7")->setCaption("12");
  grid->activateWindow();
  QTest::mouseClick(button("BevelButton18"), Qt::LeftButton);
  EXPECT_EQ(Windows::find<Stats>(), stats);
  EXPECT_EQ(stats->ControlByName("FM7")->Caption(), "12");

  // "Salir" closes it; the grid's button then builds a fresh one.
  click("BevelButton1");
  EXPECT_EQ(Windows::find<Stats>(), nullptr);
  // Flushes pending deferred deletions so the closed window is destroyed before the grid's button
  // builds the next one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseClick(button("BevelButton18"), Qt::LeftButton);
  stats = Windows::find<Stats>();
  ASSERT_NE(stats, nullptr);
  // No chart rows exist here, so a fresh window shows 0 where the old one showed 12.
  EXPECT_EQ(stats->ControlByName("FM7")->Caption(), "0");
  EXPECT_FALSE(statsControl("Listbox1")->isVisible());
  EXPECT_TRUE(grid->isVisible());
}
