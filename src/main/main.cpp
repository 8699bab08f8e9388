// The program: settings, start-up, the login window, the event loop.
#include <QApplication>

#include "app/navigation.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "ui/program.h"
#include "ui/qtspanish.h"
#include "ui/window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  QtSpanish::load();
  Velmora::endOnTerminate();
  // Windows close and open one another: the program ends when none is left once
  // control is back in the event loop (and by Salir, Quit or the login window).
  QApplication::setQuitOnLastWindowClosed(false);
  Windows::quitWhenNoneLeft(true);

  LocalSettings settings = LocalSettings::load();
  // A SIGTERM while the settings are asked for ends the program as "Salir" does.
  if (!settings.complete() && !askServerSettings(settings)) return Program::ending() ? 0 : 2;
  // Closed when main returns, before the application object goes.
  Velmora::ServerLink link;
  if (!Velmora::Event_Open(settings, link)) return 1;
  Navigation::showLogin();
  return Program::exec();
}
