// The purge window as it opens: the day field has the keyboard focus and
// still shows its hint "AAAAMMDD", the form the day is typed in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "admin/fechaborra.h"

namespace {

// How many pixel columns inside the field's frame hold anything drawn on its
// background: the caret alone is one or two, a word of text many.
int inkedColumns(QLineEdit* field) {
  const QImage image = field->grab().toImage();
  const QColor base = field->palette().base().color();
  int inked = 0;
  for (int x = 3; x < image.width() - 3; ++x) {
    for (int y = 3; y < image.height() - 3; ++y) {
      const QColor c = image.pixelColor(x, y);
      if (qAbs(c.red() - base.red()) + qAbs(c.green() - base.green()) +
              qAbs(c.blue() - base.blue()) >
          60) {
        ++inked;
        break;
      }
    }
  }
  return inked;
}

TEST(PurgeWindow, TheFocusedDayFieldShowsItsHint) {
  auto* window = Windows::show<fechaborra>();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* field = window->control<QLineEdit>(QStringLiteral("TextField1"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasFocus());  // the first control that takes the keyboard
  EXPECT_GT(inkedColumns(field), 20);

  // Once something is typed the hint goes, and the text is drawn as ever.
  QTest::keyClicks(field, "2027");
  EXPECT_EQ(field->text(), "2027");
  const int typed = inkedColumns(field);
  field->clear();
  field->clearFocus();
  EXPECT_GT(typed, 10);
  EXPECT_GT(inkedColumns(field), 20);  // and without the focus, as Qt draws it
  window->Close();
}

}  // namespace
