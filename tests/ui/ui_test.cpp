// The layer over Qt that every window shares.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/pictures.h"
#include "support/exitstatus.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/listbox.h"
#include "ui/window.h"

namespace {

// Counts Event_Open calls across all Sample instances; a test resets it to 0 before it counts.
int opened = 0;

// A 200×100 design with a menu bar, holding a label whose text has markup and an "&", a centred
// password field, and a hidden bevel button with "&" in its caption.
class Sample : public Window {
 public:
  Sample() : Window({.width = 200, .height = 100, .title = "Sample", .menuBar = true}) {
    createControls(content(), {
                                  {.kind = ControlRecord::Label,
                                   .name = "Label1",
                                   .left = 10,
                                   .top = 20,
                                   .width = 150,
                                   .height = 20,
                                   .text = "a & <b>b</b>"},
                                  {.kind = ControlRecord::TextField,
                                   .name = "pass",
                                   .left = 10,
                                   .top = 50,
                                   .width = 100,
                                   .height = 24,
                                   .textColor = {0, 0, 254},
                                   .alignment = Qt::AlignCenter,
                                   .password = true},
                                  {.kind = ControlRecord::Bevel,
                                   .name = "Button1",
                                   .left = 120,
                                   .top = 50,
                                   .width = 60,
                                   .height = 25,
                                   .text = "R&D",
                                   .visible = false},
                              });
  }
  // Counts each opening, so the registry test can tell a reused instance (the count stays 1) from
  // a new one (the count reaches 2).
  void Event_Open() override { ++opened; }
};

// Has no close button, so a test can check that the window manager's close is ignored.
class Fixed : public Window {
 public:
  Fixed() : Window({.width = 100, .height = 100, .title = "Fixed", .closeButton = false}) {}
};

// Sends synthetic enter and leave events straight to the widget, without moving the real pointer,
// to drive a BevelButton's hover colour.
void enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

// A second get() returns the same instance without opening it again. After Close(), find() is
// already null, and show() builds a new instance.
TEST(WindowRegistry, OneInstanceUntilClosedThenAFreshOne) {
  opened = 0;
  EXPECT_EQ(Windows::find<Sample>(), nullptr);
  Sample* first = Windows::get<Sample>();
  EXPECT_EQ(Windows::get<Sample>(), first);
  EXPECT_EQ(opened, 1);
  first->Show();
  first->Close();
  EXPECT_EQ(Windows::find<Sample>(), nullptr);  // gone at close time, before deletion
  Sample* second = Windows::show<Sample>();
  EXPECT_NE(second, first);
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(second->isVisible());
  second->Close();
}

// The menu bar adds to the window's height. The content area keeps the design size, starts below
// the bar, and control geometry such as Label1's is measured inside it.
TEST(WindowRegistry, ContentAreaHasTheDesignSizeBelowTheMenuBar) {
  Sample* w = Windows::show<Sample>();
  EXPECT_EQ(w->content()->size(), QSize(200, 100));
  ASSERT_NE(w->menuBar(), nullptr);
  EXPECT_EQ(w->content()->geometry().top(), w->menuBar()->height());
  EXPECT_EQ(w->size(), QSize(200, 100 + w->menuBar()->height()));
  EXPECT_EQ(w->control<QLabel>("Label1")->geometry(), QRect(10, 20, 150, 20));
  w->Close();
}

// The program ends once none of its windows is left, checked back in the event
// loop: a window closed and replaced by one handler does not end it.
TEST(WindowRegistry, TheProgramEndsWhenItsLastWindowCloses) {
  // Lets the checks queued by earlier tests' closes run now, before quitting is switched on.
  QTest::qWait(20);  // the checks the earlier tests' closes left behind
  Windows::quitWhenNoneLeft(true);
  EXPECT_EQ(exitStatusAfter([] {
              Windows::show<Sample>()->close();  // from the title bar
            }),
            0);
  // Closing Sample and showing Fixed in the same step always leaves one window open. The status is
  // 42, the same as when nothing ends the loop at the end of this test.
  EXPECT_EQ(exitStatusAfter([] {
              Windows::show<Sample>()->Close();
              Windows::show<Fixed>();
            }),
            42);
  EXPECT_NE(Windows::find<Fixed>(), nullptr);
  // Switched off before the last window closes, so closing Fixed cannot end the test program.
  Windows::quitWhenNoneLeft(false);
  Windows::find<Fixed>()->Close();
  EXPECT_EQ(exitStatusAfter([] {}), 42);  // off again: nothing ends the tests' own loop
}

TEST(WindowRegistry, WindowWithoutCloseButtonClosesOnlyFromTheProgram) {
  Fixed* w = Windows::show<Fixed>();
  EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
  // This close is refused and the window stays registered; only the program's Close() removes it.
  w->close();  // what the window manager's close would do
  EXPECT_EQ(Windows::find<Fixed>(), w);
  w->Close();
  EXPECT_EQ(Windows::find<Fixed>(), nullptr);
}

TEST(WindowRegistry, ShowModalReturnsWhenTheWindowCloses) {
  Sample* w = Windows::get<Sample>();
  // The timer fires inside ShowModal's own event loop; without it, ShowModal would not return.
  QTimer::singleShot(50, w, [w] { w->Close(); });
  w->ShowModal();
  EXPECT_EQ(Windows::find<Sample>(), nullptr);
}

TEST(Controls, CreatedByNameWithTextShownLiterally) {
  Sample* w = Windows::get<Sample>();
  auto* label = w->control<QLabel>("Label1");
  ASSERT_NE(label, nullptr);
  // Plain text, so "<b>" shows literally and is not read as markup.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "a & <b>b</b>");
  auto* pass = w->control<QLineEdit>("pass");
  EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(pass->palette().color(QPalette::Text), QColor(0, 0, 254));
  auto* button = w->control<BevelButton>("Button1");
  EXPECT_EQ(button->Caption(), "R&D");
  EXPECT_TRUE(button->shortcut().isEmpty());  // no mnemonic from the "&"
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  w->Close();
}

TEST(BevelButtonTest, CaptionColourFollowsThePointerAndClicksAct) {
  BevelButton b;
  b.setCaption("LIBRE");
  // Sets the colour the caption takes while the pointer is over the button; leaving brings it back
  // to black.
  hoverCaption(&b, QColor(255, 255, 255));
  enter(&b);
  EXPECT_EQ(b.TextColor(), QColor(255, 255, 255));
  leave(&b);
  EXPECT_EQ(b.TextColor(), QColor(0, 0, 0));
  int actions = 0;
  QObject::connect(&b, &BevelButton::Action, [&] { ++actions; });
  b.click();
  EXPECT_EQ(actions, 1);
}

// The ink a button's caption is drawn with: of the pixels that the caption
// changes, the one that differs most from the face without it.
QColor captionInk(BevelButton& b) {
  // Grabs the button once with the caption cleared and once with it restored, so only the
  // caption's pixels differ; the caption is left as it was.
  const QString caption = b.Caption();
  b.setCaption(QString());
  const QImage face = b.grab().toImage();
  b.setCaption(caption);
  const QImage drawn = b.grab().toImage();
  QColor ink;
  int most = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      // Compares grey levels. A face pixel of grey 200 drawn at grey 40 changes by 160; the
      // largest change wins, and ties keep the first pixel found. When no pixel changes, the
      // returned colour is invalid.
      const int change = std::abs(qGray(drawn.pixel(x, y)) - qGray(face.pixel(x, y)));
      if (change > most) most = change, ink = drawn.pixelColor(x, y);
    }
  }
  return ink;
}

// A caption stays readable whatever colour the pointer gives it: white, meant
// for the pictures, would vanish on the plain face, which draws the caption in
// its own text colour instead; any other colour, and any colour over a
// picture, is drawn as given.
TEST(BevelButtonTest, TheCaptionIsReadableOnItsFace) {
  // A plain green picture serves as the picture face. The 20-pixel bold "?" gives enough caption
  // pixels to read the ink from.
  QPixmap picture(75, 25);
  picture.fill(QColor(0, 128, 0));
  const struct {
    const char* what;
    const QPixmap* picture;
    QColor given;
    QColor drawn;  // invalid: the face's own text colour
  } cases[] = {
      {"white on the plain face", nullptr, QColor(255, 255, 255), QColor()},
      {"red on the plain face", nullptr, QColor(255, 0, 0), QColor(255, 0, 0)},
      {"white on a picture", &picture, QColor(255, 255, 255), QColor(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BevelButton b;
    b.resize(75, 25);
    QFont bold = b.font();
    bold.setPixelSize(20);
    bold.setBold(true);
    b.setFont(bold);
    b.setCaption("?");
    b.setIcon(c.picture);
    hoverCaption(&b, c.given);
    enter(&b);
    // An invalid expected colour stands for the palette's button text colour.
    const QColor expected = c.drawn.isValid() ? c.drawn : b.palette().color(QPalette::ButtonText);
    const QColor ink = captionInk(b);
    // Each channel may be off by up to 60, which leaves room for antialiased edges.
    EXPECT_LE(std::abs(ink.red() - expected.red()), 60) << ink.name().toStdString();
    EXPECT_LE(std::abs(ink.green() - expected.green()), 60) << ink.name().toStdString();
    EXPECT_LE(std::abs(ink.blue() - expected.blue()), 60) << ink.name().toStdString();
  }
}

// While the Recorder exists, dialogs are recorded rather than shown. Queued answers are used once
// each: with nothing queued, MessageDialog gives Cancel and SaveAsDialog gives an empty name.
TEST(DialogsSeam, RecordsInsteadOfBlockingAndGivesQueuedAnswers) {
  Dialogs::Recorder rec;
  Dialogs::MsgBox("Hola <b>");
  rec.setNextAnswer(Dialogs::Answer::Action);
  EXPECT_EQ(Dialogs::MessageDialog("¿Seguro?", "Si", "No"), Dialogs::Answer::Action);
  EXPECT_EQ(Dialogs::MessageDialog("¿Otra?", "Si", "No"), Dialogs::Answer::Cancel);
  Dialogs::Beep();
  rec.setNextFileName("/tmp/x.csv");
  EXPECT_EQ(Dialogs::SaveAsDialog("log.csv"), "/tmp/x.csv");
  EXPECT_EQ(Dialogs::SaveAsDialog("log.csv"), "");
  EXPECT_EQ(rec.messages(), QStringList{"Hola <b>"});
  // Six recorded entries: the message, two message dialogs, the beep and two save dialogs, so
  // index 1 is the first question and index 3 is the beep. messages() holds only the MsgBox text.
  ASSERT_EQ(rec.shown().size(), 6);
  EXPECT_EQ(rec.shown()[1].text, "¿Seguro?");
  EXPECT_EQ(rec.shown()[3].kind, Dialogs::Shown::Beep);
}

TEST(ListboxTest, RowsAlternateTheTwoGreens) {
  Listbox list(2);
  list.AddRow({"a", "b"});
  list.AddRow({"c"});
  EXPECT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.Cell(0, 1), "b");
  // A row shorter than the column count leaves its missing cells empty.
  EXPECT_EQ(list.Cell(1, 1), "");
  // The colour alternates with the row's parity, so rows 0 and 2 share a green.
  EXPECT_EQ(Listbox::rowColour(0), QColor(208, 255, 190));
  EXPECT_EQ(Listbox::rowColour(1), QColor(238, 255, 170));
  EXPECT_EQ(Listbox::rowColour(2), QColor(208, 255, 190));
  list.DeleteAllRows();
  EXPECT_EQ(list.RowCount(), 0);
}

TEST(MainMenuBarTest, FileQuitAndTheEightEditEntries) {
  Sample* w = Windows::get<Sample>();
  QMenuBar* bar = w->menuBar();
  const QList<QAction*> menus = bar->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(menus[1]->text(), "&Edit");
  const QList<QAction*> file = menus[0]->menu()->actions();
  ASSERT_EQ(file.size(), 1);
  EXPECT_EQ(file[0]->objectName(), "FileQuit");
  EXPECT_EQ(file[0]->shortcut(), QKeySequence("Ctrl+Q"));
  struct Row {
    const char* name;
    const char* text;
    const char* shortcut;
  };
  const Row expected[] = {
      {"EditUndo", "&Undo", "Ctrl+Z"},   {"EditSeparator1", "", ""},
      {"EditCut", "Cu&t", "Ctrl+X"},     {"EditCopy", "&Copy", "Ctrl+C"},
      {"EditPaste", "&Paste", "Ctrl+V"}, {"EditClear", "&Delete", ""},
      {"EditSeparator2", "", ""},        {"EditSelectAll", "Select &All", "Ctrl+A"},
  };
  const QList<QAction*> edit = menus[1]->menu()->actions();
  ASSERT_EQ(edit.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(edit[i]->objectName(), expected[i].name);
    // Separators are the rows whose expected text is empty.
    EXPECT_EQ(edit[i]->isSeparator(), *expected[i].text == 0);
    if (!edit[i]->isSeparator()) {
      EXPECT_EQ(edit[i]->text(), expected[i].text);
    }
    // An empty shortcut string gives an empty QKeySequence, so Delete and the separators must have
    // no shortcut.
    EXPECT_EQ(edit[i]->shortcut(), QKeySequence(expected[i].shortcut));
  }
  w->Close();
}

TEST(PicturesTest, SharedOnceLoadedAndLookedForAgainWhileMissing) {
  QTemporaryDir dir;
  Pictures::setFolder(dir.path());
  // A missing picture gives null and is looked for again on each call, which is why the file
  // copied in afterwards is found.
  EXPECT_EQ(Pictures::rojo(), nullptr);
  EXPECT_EQ(Pictures::rojo(), nullptr);
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/resources/rojo.png"),
                          dir.filePath("rojo.png")));
  const QPixmap* red = Pictures::rojo();
  ASSERT_NE(red, nullptr);
  EXPECT_FALSE(red->isNull());
  QFile::remove(dir.filePath("rojo.png"));
  EXPECT_EQ(Pictures::rojo(), red);  // cached: the file is not read again
  // An empty folder returns to the default location beside the executable.
  Pictures::setFolder(QString());
  // The shipped pictures sit beside the executable.
  ASSERT_NE(Pictures::verde(), nullptr);
  EXPECT_EQ(Pictures::verde(), Pictures::verde());
  EXPECT_EQ(Pictures::verde300x30()->size(), QSize(300, 30));
  EXPECT_NE(Pictures::logo2(), nullptr);
  EXPECT_NE(Pictures::naranja(), nullptr);
}
