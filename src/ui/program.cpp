#include "ui/program.h"

#include <QApplication>
#include <QWidget>

namespace Program {

namespace {
bool endBegun = false;
}  // namespace

void beginEnding() {
  endBegun = true;
  // Off the screen now: the goodbyes that follow the loop may wait for a
  // round trip on a slow line, and a window frozen meanwhile looks hung.
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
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
