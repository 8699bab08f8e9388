// The chat process. The program starts it when the chat is first shown, so
// that only this process maps the web engine. The page address carries the
// operator's password: it arrives on standard input, never on the command
// line or in the environment, which other users can read.
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>
#include <optional>

#include "chat/chatwindow.h"
#include "ui/chatlink.h"
#include "ui/qtspanish.h"

namespace {

// Lines from standard input.
class InputLines {
 public:
  // The next whole line; none at the end of input (or when only part of a line is there
  // and `wait` is false).
  std::optional<QByteArray> next(bool wait) {
    for (;;) {
      if (const int end = buffer_.indexOf('\n'); end >= 0) {
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        return line;
      }
      if (!wait || !fill()) return std::nullopt;
    }
  }
  // Reads what is there (blocking until something is); false at the end of input.
  bool fill() {
    char chunk[4096];
    ssize_t n;
    do n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

 private:
  QByteArray buffer_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // It holds the password too: no core dump may carry it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Ends with the program even when the program cannot close its end of the pipe
  // in time; had the program gone already, the pipe below reads its end at once.
  prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);

  InputLines input;
  const std::optional<QByteArray> address = input.next(true);
  if (!address) return 0;

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the web view's needs
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  // The web view's context menu and the engine's own texts, Spanish like the program's.
  QtSpanish::load(QtSpanish::kWebView);
  installEngineMenuSpanish();

  QPointer<ChatWindow> window = new ChatWindow;
  window->load(QUrl::fromEncoded(*address, QUrl::StrictMode));
  window->Show();

  const auto readLines = [&] {
    while (const std::optional<QByteArray> line = input.next(false))
      if (*line == ChatLink::kRaise && window) window->Show();
  };
  readLines();
  QSocketNotifier ownerInput(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&ownerInput, &QSocketNotifier::activated, [&] {
    if (input.fill()) {
      readLines();
      return;
    }
    // The program closed the chat or ended.
    ownerInput.setEnabled(false);
    if (window) window->Close();
    QCoreApplication::quit();
  });
  return app.exec();
}
