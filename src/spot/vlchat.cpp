#include "spot/vlchat.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "app/module1.h"
#include "ui/chatlink.h"
#include "ui/dialogs.h"
#include "ui/window.h"

namespace {
QPointer<vlchat> instance;
// How long a chat told to end may take to close its engine before it is killed.
constexpr int kGraceMs = 3000;
}  // namespace

vlchat* vlchat::find() { return instance && !instance->closing_ ? instance.data() : nullptr; }

vlchat* vlchat::show() {
  if (vlchat* open = find()) {
    open->raise();
    return open;
  }
  instance = new vlchat;
  instance->start();
  return instance;
}

vlchat::vlchat() : QObject(qApp) {
  // The chat counts as one of the program's windows while it is open.
  Windows::countAsOpen(this);
  // The program's end closes the chat at once; the destructor waits for it.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &vlchat::Close);
  connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    // An end the program did not ask for: most often a chat that cannot start
    // (no display, a broken engine), which would otherwise just never appear.
    if (!closing_ && (status == QProcess::CrashExit || code != 0))
      fail(QStringLiteral("El chat se cerró por un error: el programa ") +
           QLatin1String(ChatLink::kProgram) + QStringLiteral(" terminó de forma inesperada."));
    else
      ended();
  });
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    fail(QStringLiteral("No se pudo abrir el chat: falta el programa ") +
         QLatin1String(ChatLink::kProgram) + QStringLiteral(" junto a Velmora."));
  });
}

vlchat::~vlchat() {
  // The program is ending: the chat ends with it, given a moment to close its engine.
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  if (!process_.waitForFinished(kGraceMs)) {
    process_.kill();
    process_.waitForFinished(1000);
  }
}

void vlchat::start() {
  // Its output means nothing to the program, and its errors stay out of the
  // program's: a web engine's error line may carry the page address, password included.
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());
  process_.start(
      QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ChatLink::kProgram),
      {});
  if (process_.state() == QProcess::NotRunning) return;
  // Handed over the pipe, never as an argument: other users can read a command line.
  // An invalid address goes as an empty line: the window opens and loads nothing.
  const QUrl page = pageAddress();
  process_.write((page.isValid() ? page.toEncoded() : QByteArray()) + '\n');
}

void vlchat::raise() { process_.write(QByteArray(ChatLink::kRaise) + '\n'); }

void vlchat::Close() {
  // The next show starts a fresh chat even while this one is still closing.
  closing_ = true;
  process_.closeWriteChannel();
  // A chat that does not end when told (a hung engine) would keep the page of
  // the session that ended on screen, for whoever logs in next.
  QTimer::singleShot(kGraceMs, this, [this] {
    if (process_.state() != QProcess::NotRunning) process_.kill();
  });
}

void vlchat::fail(const QString& reason) {
  closing_ = true;
  Dialogs::MsgBox(reason);
  ended();
}

void vlchat::ended() {
  if (ended_) return;
  ended_ = closing_ = true;
  emit closed();
  deleteLater();
}

QUrl vlchat::pageAddress() {
  // Every value percent-encoded (UTF-8), "+" and "&" included, so the chat
  // service decodes exactly the stored callsign and password.
  const QByteArray query = "call=" + QUrl::toPercentEncoding(Module1::userglobal) +
                           "&pass=" + QUrl::toPercentEncoding(Module1::passglobal);
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  // Strict: an address that is not a host name or an IP address gives no page at all.
  url.setHost(Module1::servidorglobal, QUrl::StrictMode);
  url.setPort(9191);
  url.setPath(QStringLiteral("/"));
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}
