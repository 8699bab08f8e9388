// GoogleTest's main with the QApplication that widgets, SQL and timers need.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/testserver.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  testserver::disconnect();
  return status;
}
