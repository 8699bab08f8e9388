// The editor's frame and its 240 controls: names, places, texts, pictures,
// creation order and tab order.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <memory>

#include "app/pictures.h"
#include "editorfixture.h"
#include "support/gridcases.h"
#include "support/smallprint.h"

using gridcases::kColumns;
using gridcases::kRows;

namespace {

// Holds one control's expected name, geometry, caption and role, with the tab index worked out
// from the creation position.
struct Expected {
  QString name;
  QRect place;
  QString text;
  enum Kind { Slot, Header, Corner, Exit, Credit } kind;
  int tabIndex = 0;  // filled in from the creation position
};

// The 240 controls in creation order: every band header but 432 MHz, the
// corner, the columns without CW (cells then header), the CW column without
// CW5, the exit button, the credit label, CW5 and the 432 MHz header.
std::vector<Expected> creationOrder() {
  std::vector<Expected> all;
  // A slot sits in column k and row j at x = 107 + 87k and y = 49 + 37j; for example slot(1, 2),
  // which is CW5, sits at (194, 123).
  auto slot = [](int k, int j) {
    return Expected{QString::fromLatin1(kColumns[k].token) + QString::fromLatin1(kRows[j].token),
                    QRect(107 + 87 * k, 49 + 37 * j, 75, 25), "ON", Expected::Slot};
  };
  // Row j's header is named BevelButton(2 + j), so row 13's header is BevelButton15.
  auto bandHeader = [](int j) {
    return Expected{QStringLiteral("BevelButton%1").arg(2 + j), QRect(20, 49 + 37 * j, 75, 25),
                    QString::fromLatin1(kRows[j].caption), Expected::Header};
  };
  // The row-13 header is skipped here and added last.
  for (int j = 0; j < 16; ++j)
    if (j != 13) all.push_back(bandHeader(j));
  all.push_back({"Label1", QRect(20, 12, 75, 25), "FREC/MODO", Expected::Corner});
  // CW is column 1 but comes last; each column's cells are followed by its header.
  for (int k : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}) {
    for (int j = 0; j < 16; ++j)
      if (k != 1 || j != 2) all.push_back(slot(k, j));
    all.push_back({kColumns[k].header, QRect(107 + 87 * k, 12, 75, 25), kColumns[k].caption,
                   Expected::Header});
  }
  // The total is 15 headers, the corner, 12 columns of 17, the CW column's 15 cells and header,
  // then the exit button, the credit label, CW5 and the last header: 15 + 1 + 204 + 16 + 4 = 240.
  all.push_back({"PushButton1", QRect(559, 641, 145, 29), "Salir", Expected::Exit});
  all.push_back(
      {"Label3", QRect(1054, 650, 172, 20), "Made with love by Ondrel 2020", Expected::Credit});
  all.push_back(slot(1, 2));
  all.push_back(bandHeader(13));
  // Tab indexes: 1-13 the position, 14-222 the position plus one, 223-237
  // plus two, then the credit label 241, CW5 224 and the 432 MHz header 242.
  for (int i = 0; i < int(all.size()); ++i) {
    const int position = i + 1;
    // For example, CW3 at position 222 gets 223, CW7 at 223 gets 225, and CW5 gets the 224 in
    // between; PushButton1 at 237 gets 239.
    all[std::size_t(i)].tabIndex = position <= 13    ? position
                                   : position <= 222 ? position + 1
                                   : position <= 237 ? position + 2
                                   : position == 238 ? 241
                                   : position == 239 ? 224
                                                     : 242;
  }
  return all;
}

}  // namespace

using EditorLayout = EditorTest;

TEST_F(EditorLayout, EveryControlHasItsNamePlaceTextCreationAndTabOrder) {
  const std::vector<Expected> expected = creationOrder();
  // The spot checks below index this vector directly, so its size must hold first.
  ASSERT_EQ(expected.size(), 240u);
  // Spot checks against the design's own numbering.
  const std::pair<int, const char*> numbered[] = {
      {1, "BevelButton2"},   {14, "BevelButton16"},  {16, "Label1"},        {17, "SSB1"},
      {33, "BevelButton34"}, {50, "BevelButton35"},  {67, "BevelButton36"}, {84, "BevelButton37"},
      {90, "PSK14"},         {101, "BevelButton38"}, {118, "Button9"},      {120, "JT93"},
      {135, "Button10"},     {152, "Button11"},      {169, "Button12"},     {186, "Button13"},
      {203, "Button14"},     {220, "Button15"},      {222, "CW3"},          {236, "BevelButton39"},
      {237, "PushButton1"},  {238, "Label3"},        {239, "CW5"},          {240, "BevelButton15"},
  };
  // Numbers are 1-based creation positions.
  for (const auto& [number, control] : numbered)
    ASSERT_EQ(expected[std::size_t(number - 1)].name, control) << number;

  // Built but not opened: every slot still shows the design's "ON".
  auto window = std::make_unique<Editabandas>();
  QStringList created;
  // The content widget's children must appear in the expected creation order.
  for (QObject* o : window->content()->children()) created << o->objectName();
  QStringList names;
  for (const Expected& e : expected) names << e.name;
  EXPECT_EQ(created, names);
  // removeDuplicates returns how many it removed, so 0 means every name is distinct.
  EXPECT_EQ(created.removeDuplicates(), 0);

  // The icon checks below compare pointers, so both pictures must be loaded.
  ASSERT_NE(Pictures::verde(), nullptr);
  ASSERT_NE(Pictures::naranja(), nullptr);
  const int systemSize = QApplication::font().pointSize();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name.toStdString());
    QWidget* w = window->control(e.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), e.place);
    EXPECT_FALSE(w->isHidden());
    EXPECT_TRUE(w->toolTip().isEmpty());
    EXPECT_FALSE(w->font().bold() || w->font().italic() || w->font().underline());
    // Only the corner and the credit may be labels; each label check ends with continue.
    if (auto* l = qobject_cast<QLabel*>(w)) {
      ASSERT_TRUE(e.kind == Expected::Corner || e.kind == Expected::Credit);
      EXPECT_EQ(l->text(), e.text);
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
      if (e.kind == Expected::Credit) {
        expectSmallPrintThatFits(l);
        EXPECT_EQ(l->alignment() & Qt::AlignRight, Qt::AlignRight);
      } else {
        EXPECT_EQ(l->font().pointSize(), systemSize);
        EXPECT_EQ(l->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
      }
      continue;
    }
    // Every control that is not a label must be a BevelButton.
    auto* b = qobject_cast<BevelButton*>(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Caption(), e.text);
    EXPECT_EQ(b->TextColor(), QColor(0, 0, 0));
    EXPECT_EQ(b->font().pointSize(), systemSize);
    EXPECT_EQ(b->Icon(), e.kind == Expected::Slot     ? Pictures::verde()
                         : e.kind == Expected::Header ? Pictures::naranja()
                                                      : nullptr);
    // The exit button never takes focus, so it stays out of the tab chain.
    EXPECT_EQ(b->focusPolicy(), e.kind == Expected::Exit ? Qt::NoFocus : Qt::StrongFocus);
    if (e.kind == Expected::Slot) {
      // For each slot, the window's lookup by slot must return this same button.
      EXPECT_EQ(window->slotButton(SlotModel::slotByName(e.name)), b);
    }
  }

  // Tab walks the controls that take the focus in ascending tab index.
  std::vector<Expected> byTab = expected;
  std::stable_sort(byTab.begin(), byTab.end(),
                   [](const Expected& a, const Expected& b) { return a.tabIndex < b.tabIndex; });
  QStringList tabOrder;
  for (const Expected& e : byTab)
    if (e.kind == Expected::Slot || e.kind == Expected::Header) tabOrder << e.name;
  QStringList chain;
  QWidget* first = window->control("BevelButton2");
  QWidget* w = first;
  do {
    // Only direct children of the content with tab focus are kept, which leaves out the frame's
    // own widgets in the chain.
    if (w->parentWidget() == window->content() && (w->focusPolicy() & Qt::TabFocus))
      chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first && chain.size() <= 300);
  EXPECT_EQ(chain, tabOrder);
  const int cw3 = int(chain.indexOf("CW3"));
  // This pins CW5 between CW3 and CW7 despite being created near the end.
  EXPECT_EQ(chain.mid(cw3, 3), QStringList({"CW3", "CW5", "CW7"}));
  // BevelButton15 has the highest tab index, 242.
  EXPECT_EQ(chain.last(), "BevelButton15");
}

// Opens the editor through the fixture and checks its title, its fixed content size, its window
// flags and its behaviour on resize.
TEST_F(EditorLayout, FrameHasTitleMenuBarAndNoCloseButton) {
  open();
  EXPECT_EQ(editor->windowTitle(), "Editor de bandas y modos activos");
  EXPECT_EQ(editor->content()->size(), QSize(1270, 700));
  // Opens at its design size: the whole grid and its footer show.
  EXPECT_EQ(editor->width(), 1270);
  EXPECT_GE(editor->height(), 700);
  ASSERT_NE(editor->menuBar(), nullptr);
  EXPECT_TRUE(editor->menuBar()->isVisible());
  const Qt::WindowFlags f = editor->windowFlags();
  EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(f & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(editor->minimumSize(), QSize(64, 64));
  EXPECT_EQ(editor->maximumSize(), QSize(32000, 32000));

  // The title bar's close is refused: "Salir" is the way out.
  EXPECT_FALSE(editor->close());
  // After the refused close, the same editor is still registered.
  EXPECT_EQ(Windows::find<Editabandas>(), editor);
  // A second show must return the open editor, not build another.
  EXPECT_EQ(Windows::show<Editabandas>(), editor);  // one editor at a time

  // Resizing moves and stretches nothing.
  const QRect cw5 = button("CW5")->geometry();
  const QRect exit = button("PushButton1")->geometry();
  // One size larger and one smaller than the design are both tried.
  for (const QSize size : {QSize(1600, 1000), QSize(64, 64)}) {
    editor->resize(size);
    // Events are processed so that the resize takes effect before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->content()->size(), QSize(1270, 700));
    EXPECT_EQ(button("CW5")->geometry(), cw5);
    EXPECT_EQ(button("PushButton1")->geometry(), exit);
  }
}

// Checks that hovering recolours only the hovered caption, and only while the pointer stays over
// it.
TEST_F(EditorLayout, CaptionsChangeColourUnderThePointerOnly) {
  // CW5 is stored as OFF before opening, so a slot in that state is hovered too.
  store("CW5", "OFF");
  open();
  const struct {
    const char* control;
    QColor over;
  } cases[] = {
      {"SSB1", {255, 255, 255}},    {"SSB14", {255, 255, 255}},
      {"CW5", {255, 255, 255}},     {"DMRQO100", {255, 255, 255}},
      {"PushButton1", {255, 0, 0}}, {"BevelButton34", {0, 0, 0}},  // headers keep theirs
      {"BevelButton15", {0, 0, 0}}, {"Button12", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    BevelButton* b = button(c.control);
    const QString caption = b->Caption();
    const QPixmap* picture = b->Icon();
    // Two passes show that the hover colour can be entered and left more than once.
    for (int pass = 0; pass < 2; ++pass) {
      gridcases::hover(b, true);
      EXPECT_EQ(b->TextColor(), c.over) << c.control;
      // An unrelated slot's caption stays black throughout.
      EXPECT_EQ(button("FT8QO100")->TextColor(), QColor(0, 0, 0)) << "only its own caption";
      gridcases::hover(b, false);
      EXPECT_EQ(b->TextColor(), QColor(0, 0, 0)) << c.control;
    }
    // Hovering changes neither the caption nor the picture.
    EXPECT_EQ(b->Caption(), caption);
    EXPECT_EQ(b->Icon(), picture);
  }
  // Straight from one slot onto its neighbour.
  gridcases::hover(button("FT814"), true);
  gridcases::hover(button("FT814"), false);
  gridcases::hover(button("FT818"), true);
  EXPECT_EQ(button("FT814")->TextColor(), QColor(0, 0, 0));
  EXPECT_EQ(button("FT818")->TextColor(), QColor(255, 255, 255));
}

TEST_F(EditorLayout, HeadersAndLabelsDoNothingWhenClicked) {
  open();
  // value_or(-1) lets the comparison hold even when no counter can be read.
  const qint64 counter = Module1::store().readCounter().value_or(-1);
  for (const char* name : {"BevelButton34", "BevelButton15", "BevelButton8", "Button13"})
    QTest::mouseClick(button(name), Qt::LeftButton);
  QTest::mouseClick(editor->control("Label1"), Qt::LeftButton);
  QTest::mouseClick(editor->control("Label3"), Qt::LeftButton);
  EXPECT_EQ(Windows::find<Editabandas>(), editor);
  // No dialog may appear for any of these clicks.
  EXPECT_TRUE(dialogs->shown().isEmpty());
  EXPECT_EQ(Module1::store().readCounter().value_or(-1), counter);
  // No slot's stored state changes; every one stays ON.
  for (const SlotModel::Slot& s : SlotModel::allSlots()) ASSERT_EQ(stored(s.name()), "ON");
}
