#include "ui/program.h"

#include <QApplication>

namespace Program {

namespace {
bool endBegun = false;
}  // namespace

void beginEnding() {
  endBegun = true;
  QCoreApplication::exit(0);
}

bool ending() { return endBegun; }

int exec() {
  if (endBegun) return 0;
  const int status = QApplication::exec();
  // The end is over once its loop has returned: a later loop (a test's next
  // case) starts afresh.
  endBegun = false;
  return status;
}

}  // namespace Program
