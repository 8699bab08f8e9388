// The grid window's frame, its 247 controls (places, texts, pictures, creation
// and tab order) and the footer buttons' handlers.
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include "app/pictures.h"
#include "gridfixture.h"
#include "support/exitstatus.h"
#include "support/gridcases.h"
#include "support/smallprint.h"

namespace {

// Joins two Latin-1 tokens into a control name, so a column token and a row token such as "SSB"
// and "14" give "SSB14". With the default empty second part it returns the first token alone,
// which is how the column header names are built.
QString name(const char* a, const char* b = "") {
  return QString::fromLatin1(a) + QString::fromLatin1(b);
}

}  // namespace

using gridcases::hover;
using gridcases::kColumns;
using gridcases::kRows;

using GridLayout = GridTest;

// Builds the expected cells from the layout rule and checks every one against the live window.
// Slots sit on an 87-pixel column pitch and a 37-pixel row pitch from (107, 49). For example,
// column k=2, row j=3 lands at (107+174, 49+111) = (281, 160).
TEST_F(GridLayout, EveryGridControlStandsWhereTheRulePutsIt) {
  open();
  struct Cell {
    QString name;
    int left, top;
    QString caption;
    enum { Slot, Header, Corner } kind;
  };
  std::vector<Cell> cells;
  // Each column adds 16 slot cells, all captioned "LIBRE", then its own header at top 12.
  for (int k = 0; k < 13; ++k) {
    for (int j = 0; j < 16; ++j)
      cells.push_back({name(kColumns[k].token, kRows[j].token), 107 + 87 * k, 49 + 37 * j, "LIBRE",
                       Cell::Slot});
    cells.push_back(
        {name(kColumns[k].header), 107 + 87 * k, 12, kColumns[k].caption, Cell::Header});
  }
  for (int j = 0; j < 16; ++j)
    cells.push_back({QStringLiteral("BevelButton%1").arg(2 + j), 20, 49 + 37 * j, kRows[j].caption,
                     Cell::Header});
  cells.push_back({"Label1", 20, 12, "FREC/MODO", Cell::Corner});
  // The count is 13×16 slots + 13 column headers + 16 row headers + 1 corner = 208 + 30 = 238. A
  // wrong table stops the test here, before any widget is checked.
  ASSERT_EQ(cells.size(), 238u);

  ASSERT_NE(Pictures::verde(), nullptr);
  ASSERT_NE(Pictures::naranja(), nullptr);
  // Every grid control must use the application font's point size, with no bold, italic or
  // underline.
  const QFont systemFont = QApplication::font();
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name.toStdString());
    QWidget* w = grid->control(c.name);
    ASSERT_NE(w, nullptr);
    // Every grid cell, whatever its kind, is 75×25 at its computed place.
    EXPECT_EQ(w->geometry(), QRect(c.left, c.top, 75, 25));
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(w->font().pointSize(), systemFont.pointSize());
    EXPECT_FALSE(w->font().bold() || w->font().italic() || w->font().underline());
    EXPECT_TRUE(w->toolTip().isEmpty());
    // The corner label is horizontally centred and never takes focus. The continue skips the
    // BevelButton checks that follow.
    if (c.kind == Cell::Corner) {
      auto* l = qobject_cast<QLabel*>(w);
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->text(), c.caption);
      EXPECT_EQ(l->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
      EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
      continue;
    }
    auto* b = qobject_cast<BevelButton*>(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Caption(), c.caption);
    EXPECT_EQ(b->TextColor(), QColor(0, 0, 0));
    // Slots carry the verde picture and both kinds of header the naranja one.
    EXPECT_EQ(b->Icon(), c.kind == Cell::Slot ? Pictures::verde() : Pictures::naranja());
    EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
    if (c.kind == Cell::Slot) {
      // The model's name-to-slot mapping must lead back to this same widget, tying SlotModel and
      // the grid together.
      EXPECT_EQ(grid->slotButton(SlotModel::slotByName(c.name)), b);
    }
  }
}

TEST_F(GridLayout, FooterStandsBelowTheGrid) {
  Module1::adminglobal = "1";  // so that "Admin" shows too
  open();
  const struct {
    const char* name;
    QRect place;
    const char* text;
    QColor colour;
    bool italic;
  } footer[] = {
      {"PushButton1", {1153, 650, 82, 20}, "Salir", {0, 0, 0}, false},
      {"BevelButton1", {1056, 650, 82, 20}, "VLChat", {0, 0, 0}, false},
      {"BevelButton18", {962, 650, 82, 20}, "Stats", {0, 0, 0}, false},
      {"BevelButton19", {868, 650, 82, 20}, "Admin", {0, 0, 0}, false},
      {"Label2", {20, 671, 135, 20}, "Refresh: cada 8 segs.", {0, 0, 0}, false},
      {"Label4", {20, 650, 100, 20}, "QTC del Admin:", {0, 0, 254}, false},
      {"Label5", {120, 650, 736, 20}, "", {0, 0, 254}, true},
  };
  // Footer buttons are 82×20 at top 650, laid out right to left from the quit button at 1153.
  // Label4 ends at 120, exactly where Label5 begins.
  for (const auto& f : footer) {
    SCOPED_TRACE(f.name);
    QWidget* w = grid->control(f.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), f.place);
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(w->font().italic(), f.italic);
    // Buttons are checked for caption, colour, no icon and NoFocus. NoFocus is what the focus
    // check at the end of this test relies on.
    if (auto* b = qobject_cast<BevelButton*>(w)) {
      EXPECT_EQ(b->Caption(), f.text);
      EXPECT_EQ(b->TextColor(), f.colour);
      EXPECT_EQ(b->Icon(), nullptr);
      EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    } else {
      auto* l = qobject_cast<QLabel*>(w);
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->text(), f.text);
      // A label's colour is read from its palette's WindowText role. Label5 starts with empty
      // text, in italics.
      EXPECT_EQ(l->palette().color(QPalette::WindowText), f.colour);
    }
  }
  // The credit line is flush with the quit button's right edge, in small type.
  auto* credit = grid->control<QLabel>("Label3");
  ASSERT_NE(credit, nullptr);
  EXPECT_EQ(credit->geometry().top(), 671);
  // QRect::right() is left + width − 1, hence the +1. The credit's right edge must equal 1153 + 82
  // = 1235, the quit button's right edge.
  EXPECT_EQ(credit->geometry().right() + 1, 1235);
  expectSmallPrintThatFits(credit);  // points: readable on any screen

  // Clicking a footer button leaves the keyboard focus where it was.
  button("SSB14")->setFocus();
  QTest::mouseClick(button("BevelButton18"), Qt::LeftButton);
  EXPECT_EQ(grid->focusWidget(), button("SSB14"));
}

TEST_F(GridLayout, ControlsAreCreatedInTheDesignOrder) {
  open();
  QStringList order;
  // The children of the content widget are listed in creation order, so this list is the design
  // order.
  for (QObject* o : grid->content()->children()) order << o->objectName();
  // The total is 238 grid cells + 7 footer controls + Label3 + Timer1 = 247.
  ASSERT_EQ(order.size(), 247);
  // removeDuplicates returns how many names it removed, so zero means every object name is unique.
  EXPECT_EQ(order.removeDuplicates(), 0);
  // Creation numbers are 1-based. Note that CW5 is created at 242, after the footer, apart from
  // CW1, CW3 and CW7 at 222 to 224.
  const std::pair<int, const char*> numbered[] = {
      {1, "BevelButton2"},    {16, "BevelButton17"},  {17, "Label1"},         {18, "SSB1"},
      {30, "SSB144"},         {31, "SSB432"},         {33, "SSBQO100"},       {34, "BevelButton34"},
      {35, "FT81"},           {51, "BevelButton35"},  {60, "FT424"},          {61, "FT428"},
      {68, "BevelButton36"},  {85, "BevelButton37"},  {90, "PSK10"},          {91, "PSK14"},
      {102, "BevelButton38"}, {119, "Button9"},       {120, "JT91"},          {121, "JT93"},
      {135, "JT9QO100"},      {136, "Button10"},      {137, "SSTV1"},         {153, "Button11"},
      {170, "Button12"},      {180, "ECHO28"},        {181, "ECHO50"},        {187, "Button13"},
      {204, "Button14"},      {210, "DMR14"},         {211, "DMR18"},         {221, "Button15"},
      {222, "CW1"},           {223, "CW3"},           {224, "CW7"},           {236, "CWQO100"},
      {237, "BevelButton39"}, {238, "Timer1"},        {239, "PushButton1"},   {240, "Label2"},
      {241, "Label3"},        {242, "CW5"},           {243, "BevelButton1"},  {244, "Label4"},
      {245, "Label5"},        {246, "BevelButton18"}, {247, "BevelButton19"},
  };
  // QStringList::value returns an empty string past the end, so a short list fails the comparison
  // instead of crashing.
  for (const auto& [number, control] : numbered)
    EXPECT_EQ(order.value(number - 1), control) << "creation number " << number;
}

TEST_F(GridLayout, TabOrderRunsDownEachColumnWithCwLastAndCw5InItsPlace) {
  open();
  QStringList expected;
  // The tab order starts with the 16 row headers.
  for (int j = 0; j < 16; ++j) expected << QStringLiteral("BevelButton%1").arg(2 + j);
  for (const char* token : {"SSB", "FT8", "FT4", "RTTY", "PSK", "JT65", "JT9", "SSTV", "DIGI",
                            "ECHO", "FM", "DMR", "CW"}) {
    // Then, for each column in this fixed order with CW last, come its 16 slots top to bottom and
    // then its header.
    for (const auto& row : kRows) expected << name(token, row.token);
    for (const auto& col : kColumns)
      if (QLatin1String(col.token) == QLatin1String(token)) expected << col.header;
  }
  // Walk the focus chain from the first band header, keeping what Tab stops at.
  QStringList chain;
  QWidget* first = grid->control("BevelButton2");
  QWidget* w = first;
  do {
    // Only direct children of the content widget that accept Tab focus are kept. This drops the
    // NoFocus footer buttons and the labels.
    if (w->parentWidget() == grid->content() && (w->focusPolicy() & Qt::TabFocus))
      chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first && chain.size() <= 300);
  EXPECT_EQ(chain, expected);
  const int cw3 = chain.indexOf("CW3");
  // CW5 must sit between CW3 and CW7 in tab order even though it is created late. The slice from
  // one before CW3 gives CW1, CW3, CW5, CW7.
  EXPECT_EQ(chain.mid(cw3 - 1, 4), QStringList({"CW1", "CW3", "CW5", "CW7"}));
}

TEST_F(GridLayout, FrameHasMenuBarAndNoCloseButton) {
  open();
  // The content area is a fixed 1270×700.
  EXPECT_EQ(grid->content()->size(), QSize(1270, 700));
  ASSERT_NE(grid->menuBar(), nullptr);
  EXPECT_TRUE(grid->menuBar()->isVisible());
  const Qt::WindowFlags f = grid->windowFlags();
  // There is no close button, but minimise and maximise remain.
  EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(f & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(grid->minimumSize(), QSize(64, 64));
  EXPECT_EQ(grid->maximumSize(), QSize(32000, 32000));

  // The title bar's close is refused; only the program closes the window.
  EXPECT_FALSE(grid->close());
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);

  // Enlarging moves and resizes nothing.
  const QPoint contentAt = grid->content()->pos();
  const QRect cw5 = button("CW5")->geometry();
  grid->resize(1600, 1000);
  // Pending resize events are processed before the positions are read again.
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->content()->pos(), contentAt);
  EXPECT_EQ(grid->content()->size(), QSize(1270, 700));
  EXPECT_EQ(button("CW5")->geometry(), cw5);
}

TEST_F(GridLayout, PollTimerRunsEveryEightSecondsFromCreation) {
  // No open() is called here: the timer must already be running on the window obtained through
  // Windows::get.
  Cuadrante* g = Windows::get<Cuadrante>();
  QTimer* t = g->control<QTimer>("Timer1");
  // The control found by name must be the same object as the Timer1 member.
  ASSERT_EQ(t, g->Timer1);
  EXPECT_TRUE(t->isActive());
  EXPECT_FALSE(t->isSingleShot());
  EXPECT_EQ(t->interval(), 8000);
}

TEST_F(GridLayout, CaptionsChangeColourUnderThePointer) {
  open();
  const struct {
    const char* control;
    QColor over;
  } cases[] = {
      {"SSB14", {255, 255, 255}},     {"CW5", {255, 255, 255}},      {"DMRQO100", {255, 255, 255}},
      {"PushButton1", {255, 0, 0}},   {"BevelButton1", {255, 0, 0}}, {"BevelButton18", {255, 0, 0}},
      {"BevelButton19", {255, 0, 0}}, {"BevelButton34", {0, 0, 0}},  // headers keep their colour
      {"BevelButton8", {0, 0, 0}},
  };
  // For each case, hovering sets the caption colour and leaving restores black. Slots turn white,
  // footer buttons red, and headers stay black.
  for (const auto& c : cases) {
    BevelButton* b = button(c.control);
    hover(b, true);
    EXPECT_EQ(b->TextColor(), c.over) << c.control;
    // Button15 is never hovered, so a caption colour change must reach only the hovered button.
    EXPECT_EQ(button("Button15")->TextColor(), QColor(0, 0, 0)) << "only its own caption";
    hover(b, false);
    EXPECT_EQ(b->TextColor(), QColor(0, 0, 0)) << c.control;
  }
}

// --- footer handlers ---------------------------------------------------------

namespace {
// Runs the application's own loop around a click: the status it ends with, or
// 42 when nothing ended it.
int exitStatusAfterClicking(BevelButton* b) {
  // The click runs inside the lambda, so any quit it triggers ends that loop with its own status.
  return exitStatusAfter([b] { b->click(); });
}
}  // namespace

// The message is " Gracias por participar en " + title + ". Recuerda…". With an empty title, "en
// ." keeps its space and period, as the second case shows.
TEST_F(GridLayout, SalirAsksWithTheEventTitle) {
  const struct {
    const char* title;
    const char* message;
  } cases[] = {
      {"Activación especial",
       " Gracias por participar en Activación especial. Recuerda que los slots que tengas "
       "seleccionados seguiran ocupados aunque salgas de este programa."},
      {"",
       " Gracias por participar en . Recuerda que los slots que tengas seleccionados "
       "seguiran ocupados aunque salgas de este programa."},
  };
  for (const auto& c : cases) {
    // The title is set before each open, since each pass reopens the grid.
    Module1::tituloglobal = QString::fromUtf8(c.title);
    open();
    dialogs->clear();
    button("PushButton1")->click();  // the recorder answers with cancel
    // Exactly one dialog must be recorded, and it must be a message dialog.
    ASSERT_EQ(dialogs->shown().size(), 1);
    EXPECT_EQ(dialogs->shown()[0].kind, Dialogs::Shown::MessageDialog);
    EXPECT_EQ(dialogs->shown()[0].text, QString::fromUtf8(c.message));
    // Closing here lets the next pass open a fresh grid with the new title.
    grid->Close();
  }
}

TEST_F(GridLayout, SalirCancelledLeavesEverythingAsItWas) {
  // Seeds slot SSB14 in row ID 1 with a callsign, plus a matching Busy row, so any release would
  // show up.
  testserver::db().ExecuteSQL("UPDATE `SSB` SET `SSB14` = 'EA1AAA' WHERE ID = 1 LIMIT 1");
  testserver::db().ExecuteSQL("INSERT INTO `Busy` (callsign) VALUES ('EA1AAA')");
  open();
  dialogs->setNextAnswer(Dialogs::Answer::Cancel);
  // When cancelled, nothing ends the loop, giving 42. The window, the caption and the Busy row are
  // all unchanged.
  EXPECT_EQ(exitStatusAfterClicking(button("PushButton1")), 42);
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);
  EXPECT_EQ(button("SSB14")->Caption(), "EA1AAA");
  EXPECT_EQ(testserver::db().SelectSQL("SELECT * FROM `Busy`").RowCount(), 1);
}

TEST_F(GridLayout, SalirConfirmedEndsWithStatusZeroReleasingNothing) {
  testserver::db().ExecuteSQL("UPDATE `SSB` SET `SSB14` = 'EA1AAA' WHERE ID = 1 LIMIT 1");
  testserver::db().ExecuteSQL("INSERT INTO `Busy` (callsign) VALUES ('EA1AAA')");
  open();
  dialogs->setNextAnswer(Dialogs::Answer::Action);
  // When confirmed, the program ends with status 0. Yet the slot keeps its callsign and the Busy
  // row remains.
  EXPECT_EQ(exitStatusAfterClicking(button("PushButton1")), 0);
  RowSet ssb = testserver::db().SelectSQL("SELECT `SSB14` FROM `SSB`");
  EXPECT_EQ(ssb.Column("SSB14").StringValue(), "EA1AAA");
  EXPECT_EQ(testserver::db().SelectSQL("SELECT * FROM `Busy`").RowCount(), 1);
}

TEST_F(GridLayout, AdminButtonOnlyForAdministrators) {
  // Only the exact string "1" shows the Admin button; "0", "" and "11" all hide it.
  for (const char* flag : {"0", "", "11", "1"}) {
    Module1::adminglobal = flag;
    open();
    EXPECT_EQ(!button("BevelButton19")->isHidden(), QLatin1String(flag) == "1") << flag;
    grid->Close();
  }
}

// A grid left open by an administrator gives an operator no way to the menu.
TEST_F(GridLayout, AdminAsksForTheRightAtTheClick) {
  Module1::adminglobal = "1";
  open();
  Module1::adminglobal = "0";  // an operator logged in since
  // The flag is checked again at click time. With "0", no Admin window opens, the grid stays, and
  // the button hides itself.
  button("BevelButton19")->click();
  EXPECT_EQ(Windows::find<Admin>(), nullptr);
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);
  EXPECT_TRUE(button("BevelButton19")->isHidden());
  Module1::adminglobal = "1";
  // Refrescando re-evaluates the flag in both directions, showing and hiding the button.
  grid->Refrescando();
  EXPECT_FALSE(button("BevelButton19")->isHidden());
  Module1::adminglobal = "0";
  grid->Refrescando();
  EXPECT_TRUE(button("BevelButton19")->isHidden());
}

TEST_F(GridLayout, AdminClosesTheGridAndOpensTheMenu) {
  Module1::adminglobal = "1";
  open();
  grid->Timer1->start();
  QPointer<QTimer> poll = grid->Timer1;
  button("BevelButton19")->click();
  EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);
  EXPECT_NE(Windows::find<Admin>(), nullptr);
  EXPECT_TRUE(!poll || !poll->isActive());
  // Back to the grid: a new window, loaded afresh.
  testserver::db().ExecuteSQL("UPDATE `CW` SET `CW5` = 'EA2BBB' WHERE ID = 1 LIMIT 1");
  // Deferred deletes are delivered so the closed grid is destroyed before open() builds a new one.
  // The new one must then show the CW5 change made while it was closed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  open();
  EXPECT_EQ(button("CW5")->Caption(), "EA2BBB");
}

TEST_F(GridLayout, ChatOpensBesideTheGridOnce) {
  // The server address comes from the test server; it is cleared at the end so later tests start
  // without it.
  Module1::servidorglobal = testserver::value("VELMORA_ADDRESS");
  open();
  button("BevelButton1")->click();
  vlchat* chat = vlchat::find();
  ASSERT_NE(chat, nullptr);
  // A second click must return the existing chat window, not a new one, and must leave the grid
  // open.
  button("BevelButton1")->click();
  EXPECT_EQ(vlchat::find(), chat);
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);
  chat->Close();
  Module1::servidorglobal.clear();
}

// Ctrl+Q is the menu bar's Quit: the program ends at once, asking nothing.
TEST_F(GridLayout, CtrlQEndsTheProgram) {
  open();
  QApplication::setActiveWindow(grid);  // a window shortcut needs its window active
  button("SSB14")->setFocus();
  // Unlike Salir, the shortcut ends the program with status 0 and records no dialog.
  EXPECT_EQ(
      exitStatusAfter([this] { QTest::keyClick(button("SSB14"), Qt::Key_Q, Qt::ControlModifier); }),
      0);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// The timer itself runs the poll: another client's change shows without a call by hand.
TEST_F(GridLayout, ThePollTimerReloadsAChangedGrid) {
  open();
  // A slot is changed and Preferencias.Secuencia is incremented, both in row ID 1.
  sql("UPDATE `SSB` SET `SSB14` = 'EA2BBB' WHERE ID = 1 LIMIT 1");
  sql("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1");
  // Restarting at 10 ms makes the poll fire quickly instead of after 8 s. qWaitFor keeps checking
  // the caption for up to 5000 ms.
  grid->Timer1->start(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button("SSB14")->Caption() == "EA2BBB"; }, 5000));
}
