#pragma once
// Drives the real modal spot window: the actions are scheduled before the
// modal show and run inside its event loop.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/modaldriver.h"
#include "support/qtprint.h"

#include "spot/cluster.h"

namespace spotdriver {

// Shows the spot window modally and runs `act` on it once it is up; returns
// when the window has closed.
inline void run(const std::function<void(cluster*)>& act, int patienceMs = 60000) {
  modaldriver::whileOpen<cluster>([] { Windows::showModal<cluster>(); }, act, patienceMs);
}

inline QLineEdit* field(cluster* w, const char* name) {
  QLineEdit* f = w->control<QLineEdit>(QLatin1String(name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

inline QPushButton* button(cluster* w, const char* name) {
  QPushButton* b = w->control<QPushButton>(QLatin1String(name));
  EXPECT_NE(b, nullptr) << name;
  return b;
}

// Types the text key by key; characters outside Latin-1 go as key events
// carrying their text, as an input method would deliver them.
inline void type(QLineEdit* f, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClicks(f, QString(c));
    else
      QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

inline void click(cluster* w, const char* name) {
  QPushButton* b = button(w, name);
  QTest::mouseClick(b, Qt::LeftButton);
}

// Types the frequency (and comment) and presses one of the buttons.
inline void fillAndPress(cluster* w, const QString& frequency, const QString& comment,
                         const char* buttonName) {
  type(field(w, "TextField1"), frequency);
  type(field(w, "TextField2"), comment);
  click(w, buttonName);
}

}  // namespace spotdriver
