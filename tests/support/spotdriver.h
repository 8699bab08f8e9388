#pragma once
// Drives the real modal spot window: the actions are scheduled before the
// modal show and run inside its event loop.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/qtprint.h"

#include "spot/cluster.h"

namespace spotdriver {

// Shows the spot window modally and runs `act` on it once it is up; returns
// when the window has closed. A window still open after `patienceMs` fails
// the test and is cancelled, so a fault never hangs the run.
inline void run(const std::function<void(cluster*)>& act, int patienceMs = 60000) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    cluster* w = Windows::find<cluster>();
    if (!w) {
      ADD_FAILURE() << "no spot window";
      return;
    }
    act(w);
    ran = true;
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (cluster* w = Windows::find<cluster>()) {
      ADD_FAILURE() << "the spot window did not close";
      w->PushButton3_Action();
    }
  });
  watchdog.start(patienceMs);
  Windows::showModal<cluster>();
  EXPECT_TRUE(ran);
  EXPECT_EQ(Windows::find<cluster>(), nullptr);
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
