#pragma once
// The credit lines' small print: 8 points at most, shrunk only as far as the
// text needs to fit its label, never cut off and never unreadably small.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

inline void expectSmallPrintThatFits(const QLabel* label) {
  ASSERT_NE(label, nullptr);
  EXPECT_GT(label->font().pointSizeF(), 5.0) << label->text().toStdString();
  EXPECT_LE(label->font().pointSizeF(), 8.0) << label->text().toStdString();
  EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
      << label->text().toStdString();
}
