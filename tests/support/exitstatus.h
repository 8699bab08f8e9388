#pragma once
// The status the program's event loop ends with after `act`, the loop run as
// the program runs it; 42 when nothing ended it within `withinMs` (a second
// unless told).

#include <QCoreApplication>
#include <QTimer>
#include <functional>

#include "ui/program.h"

inline int exitStatusAfter(const std::function<void()>& act, int withinMs = 1000) {
  QTimer::singleShot(0, qApp, act);
  QTimer nothingEndedIt;  // goes with this function, so it cannot end a later loop
  nothingEndedIt.setSingleShot(true);
  QObject::connect(&nothingEndedIt, &QTimer::timeout, [] { QCoreApplication::exit(42); });
  nothingEndedIt.start(withinMs);
  return Program::exec();
}
