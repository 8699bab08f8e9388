#pragma once
// The status the program's event loop ends with after `act`; 42 when nothing
// ended it within a second.

#include <QCoreApplication>
#include <QTimer>
#include <functional>

inline int exitStatusAfter(const std::function<void()>& act) {
  QTimer::singleShot(0, qApp, act);
  QTimer nothingEndedIt;  // goes with this function, so it cannot end a later loop
  nothingEndedIt.setSingleShot(true);
  QObject::connect(&nothingEndedIt, &QTimer::timeout, [] { QCoreApplication::exit(42); });
  nothingEndedIt.start(1000);
  return QCoreApplication::exec();
}
