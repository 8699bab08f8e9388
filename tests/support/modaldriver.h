#pragma once
// Drives a real modal window: `act` runs on it inside its own event loop, once
// `open` has shown it, and the call returns when `open` returns. A window
// still open after `patienceMs` fails the test and is closed, so a fault
// never hangs the run.

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "ui/window.h"

namespace modaldriver {

template <typename T>
void whileOpen(const std::function<void()>& open, const std::function<void(T*)>& act,
               int patienceMs = 60000) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    T* w = Windows::find<T>();
    if (!w) {
      ADD_FAILURE() << "no " << typeid(T).name() << " window opened";
      return;
    }
    act(w);
    ran = true;
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (T* w = Windows::find<T>()) {
      ADD_FAILURE() << "the " << typeid(T).name() << " window did not close";
      w->Close();
    }
  });
  watchdog.start(patienceMs);
  open();
  EXPECT_TRUE(ran);
  EXPECT_EQ(Windows::find<T>(), nullptr);
}

}  // namespace modaldriver
