// The chat process's window, in this process, against the event server's chat
// service, which records the request target of every page it serves.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "chat/chatwindow.h"
#include "support/chatlog.h"
#include "support/testserver.h"

namespace {

// The web view wants shared GL contexts, set before the application exists (as the chat
// process does in its main).
void shareContexts() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }
Q_CONSTRUCTOR_FUNCTION(shareContexts)

QUrl page(const QString& call, const QString& pass) {
  return QUrl(QStringLiteral("http://") + testserver::value("VELMORA_ADDRESS") +
              QStringLiteral(":9191/?call=") + call + QStringLiteral("&pass=") + pass);
}

class ChatWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (window) window->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWebEngineView* view() const {
    return window->control<QWebEngineView>(QStringLiteral("HTMLViewer1"));
  }

  // Opens the window on `address` and waits for its page.
  void openLoaded(const QUrl& address) {
    window = new ChatWindow;
    QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
    window->load(address);
    window->Show();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    EXPECT_TRUE(loaded.first().first().toBool());
  }

  ChatLog log;
  QPointer<ChatWindow> window;
};

TEST_F(ChatWindowTest, ShowsThePageItIsGivenAtItsDesignSize) {
  const QString call = ChatLog::uniqueCall();
  openLoaded(page(call, QStringLiteral("CLAVE1")));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VLChat"));
  EXPECT_EQ(window->content()->size(), QSize(1270, 700));
  EXPECT_EQ(window->size(), QSize(1270, 700));
  EXPECT_EQ(view()->geometry(), QRect(0, 0, 1270, 700));
  // No menu bar, so no Ctrl+Q that would end the chat from its own window.
  EXPECT_EQ(window->menuBar(), nullptr);
  EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
  for (const QAction* a : window->findChildren<QAction*>())
    EXPECT_NE(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->minimumSize(), QSize(64, 64));
  EXPECT_EQ(window->maximumSize(), QSize(32000, 32000));
  EXPECT_EQ(log.await(call), QStringList{QStringLiteral("/?call=") + call + "&pass=CLAVE1"});
}

// The page goes with the window: the view is closed at once, then destroyed.
TEST_F(ChatWindowTest, ClosingClosesTheView) {
  openLoaded(page(ChatLog::uniqueCall(), {}));
  QPointer<QWebEngineView> shown = view();
  bool viewClosed = false;
  QObject::connect(window, &Window::closed, [&] { viewClosed = !shown->isVisible(); });
  window->Close();
  EXPECT_TRUE(viewClosed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 10000));
}

TEST_F(ChatWindowTest, ResizingKeepsTheViewAtItsSizeTopLeft) {
  openLoaded(page(ChatLog::uniqueCall(), {}));
  const QPoint topLeft = view()->mapTo(window, QPoint(0, 0));
  EXPECT_EQ(topLeft.x(), 0);
  for (const QSize size : {QSize(1600, 1000), QSize(640, 400), QSize(64, 64)}) {
    window->resize(size);
    QTest::qWait(0);
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(view()->size(), QSize(1270, 700));
    EXPECT_EQ(view()->mapTo(window, QPoint(0, 0)), topLeft);
  }
}

// The page's console names the page address, password included: none of it
// reaches the log.
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
  logged << QString::fromUtf8(context.file ? context.file : "") + QLatin1Char(' ') + text;
}

TEST_F(ChatWindowTest, ThePageAddressIsNotLogged) {
  openLoaded(page(ChatLog::uniqueCall(), QStringLiteral("SECRETO")));
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
  bool done = false;
  view()->page()->runJavaScript(
      QStringLiteral("console.log(location.href); console.error('at ' + location.href); 1"),
      [&](const QVariant&) { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  QTest::qWait(300);
  qInstallMessageHandler(previous);
  for (const QString& line : logged)
    EXPECT_FALSE(line.contains(QStringLiteral("SECRETO"))) << line.toStdString();
}

}  // namespace

namespace {

// The engine's context menu and page actions speak Spanish in the chat
// process, though the platform's catalogue of the engine lacks their texts.
TEST_F(ChatWindowTest, TheEnginesMenuSpeaksSpanish) {
  installEngineMenuSpanish();
  openLoaded(page(ChatLog::uniqueCall(), QStringLiteral("CLAVE1")));
  const struct {
    QWebEnginePage::WebAction action;
    const char* text;
  } cases[] = {
      {QWebEnginePage::Back, "Atrás"},
      {QWebEnginePage::Forward, "Adelante"},
      {QWebEnginePage::Reload, "Recargar"},
      {QWebEnginePage::SavePage, "Guardar la página"},
      {QWebEnginePage::ViewSource, "Ver el código fuente"},
      {QWebEnginePage::Copy, "Copiar"},
      {QWebEnginePage::SelectAll, "Seleccionar todo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(view()->pageAction(c.action)->text(), QString::fromUtf8(c.text)) << c.text;
}

}  // namespace
