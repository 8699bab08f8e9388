// The chat window against the event server's chat service, which records the
// request target of every page it serves.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <QWebEngineView>

#include "app/module1.h"
#include "spot/vlchat.h"
#include "support/qtprint.h"
#include "support/testserver.h"

namespace {

// The request targets the chat service logged since this object was made.
class ChatLog {
 public:
  ChatLog() : path_(testserver::value("VELMORA_CHAT_LOG")), start_(QFileInfo(path_).size()) {}

  QStringList targets() const {
    QStringList out;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return out;
    f.seek(start_);
    while (!f.atEnd()) {
      const QByteArray line = f.readLine();
      if (line.endsWith('\n')) out << QString::fromLatin1(line.chopped(1));
    }
    return out;
  }

  // Waits, bounded, until `count` targets asking for `call` (as sent) arrived.
  QStringList await(const QString& encodedCall, int count = 1) const {
    QElapsedTimer t;
    t.start();
    QStringList found;
    do {
      found.clear();
      for (const QString& target : targets())
        if (target.startsWith(QStringLiteral("/?call=") + encodedCall + QLatin1Char('&')))
          found << target;
      if (found.size() >= count) break;
      QTest::qWait(50);
    } while (t.elapsed() < 30000);
    return found;
  }

 private:
  QString path_;
  qint64 start_;
};

// A callsign no other test asks the chat service for.
QString uniqueCall() {
  static int n = 0;
  return QStringLiteral("EA%1C%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// The value of a key in a request target, decoded as the chat service does.
QString decoded(const QString& target, const QString& key) {
  const QString query = target.mid(target.indexOf(QLatin1Char('?')) + 1);
  for (const QString& pair : query.split(QLatin1Char('&'))) {
    const int eq = pair.indexOf(QLatin1Char('='));
    if (pair.left(eq) == key) return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
  }
  return QStringLiteral("<missing>");
}

class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    Module1::reset();
    Module1::servidorglobal = testserver::value("VELMORA_ADDRESS");
  }
  void TearDown() override {
    if (vlchat* w = Windows::find<vlchat>()) w->Close();
    QTest::qWait(0);
    Module1::reset();
    Module1::servidorglobal.clear();
  }

  static QWebEngineView* view(vlchat* w) {
    return w->control<QWebEngineView>(QStringLiteral("HTMLViewer1"));
  }

  // Opens the chat and waits for its page.
  static vlchat* openLoaded() {
    vlchat* w = Windows::get<vlchat>();
    QSignalSpy loaded(view(w), &QWebEngineView::loadFinished);
    w->Show();
    EXPECT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    if (!loaded.isEmpty()) {
      EXPECT_TRUE(loaded.first().first().toBool());
    }
    return w;
  }

  ChatLog log;
};

TEST_F(Chat, AsksForTheOperatorsPage) {
  Module1::userglobal = QStringLiteral("EA1AAA");
  Module1::passglobal = QStringLiteral("CLAVE1");
  vlchat* w = openLoaded();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("VLChat"));
  EXPECT_EQ(w->content()->size(), QSize(1270, 700));
  EXPECT_EQ(view(w)->geometry(), QRect(0, 0, 1270, 700));
  // No menu bar, so no Ctrl+Q that would end the program from the chat.
  EXPECT_EQ(w->menuBar(), nullptr);
  EXPECT_EQ(w->findChild<QMenuBar*>(), nullptr);
  for (const QAction* a : w->findChildren<QAction*>())
    EXPECT_NE(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w->minimumSize(), QSize(64, 64));
  EXPECT_EQ(w->maximumSize(), QSize(32000, 32000));
  EXPECT_TRUE(
      log.await(QStringLiteral("EA1AAA")).contains(QStringLiteral("/?call=EA1AAA&pass=CLAVE1")));
}

// An administrator who came in through the administrator button has no operator password.
TEST_F(Chat, EmptyPasswordKeepsTheKey) {
  const QString call = uniqueCall();
  Module1::userglobal = call;
  openLoaded();
  EXPECT_EQ(log.await(call),
            QStringList{QStringLiteral("/?call=") + call + QStringLiteral("&pass=")});
}

// Query delimiters, blanks, "+" and non-ASCII letters in the stored values reach
// the service as stored.
TEST_F(Chat, ValuesArriveAsStored) {
  const QString call = uniqueCall();
  Module1::userglobal = call + QStringLiteral("/P");
  Module1::passglobal = QStringLiteral("A&PASS=X+Y Z%41#ÑÚ?/'\"");
  openLoaded();
  const QStringList targets = log.await(QUrl::toPercentEncoding(Module1::userglobal));
  ASSERT_EQ(targets.size(), 1);
  const QString target = targets.first();
  EXPECT_EQ(decoded(target, QStringLiteral("call")), Module1::userglobal);
  EXPECT_EQ(decoded(target, QStringLiteral("pass")), Module1::passglobal);
  // A form decoder would turn "+" into a blank.
  EXPECT_FALSE(target.contains(QLatin1Char('+')));
  EXPECT_FALSE(target.contains(QLatin1Char(' ')));
  EXPECT_EQ(target.count(QLatin1Char('&')), 1);
}

// Closing unloads the page; the next opening is a fresh window that loads the
// page with the values of that moment.
TEST_F(Chat, ReopeningLoadsAgainWithTheCurrentValues) {
  const QString call = uniqueCall();
  Module1::userglobal = call;
  Module1::passglobal = QStringLiteral("PRIMERA");
  vlchat* first = openLoaded();
  // The page goes with the window: the view is closed at once and then destroyed.
  QPointer<QWebEngineView> page = view(first);
  bool viewClosed = false;
  QObject::connect(first, &Window::closed, [&] { viewClosed = !page->isVisible(); });
  first->Close();
  EXPECT_TRUE(viewClosed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 10000));
  EXPECT_EQ(Windows::find<vlchat>(), nullptr);

  Module1::passglobal = QStringLiteral("SEGUNDA");
  vlchat* second = openLoaded();
  EXPECT_EQ(Windows::find<vlchat>(), second);
  EXPECT_EQ(log.await(call, 2),
            (QStringList{QStringLiteral("/?call=") + call + QStringLiteral("&pass=PRIMERA"),
                         QStringLiteral("/?call=") + call + QStringLiteral("&pass=SEGUNDA")}));
}

// Showing the open chat again brings it forward without loading the page again.
TEST_F(Chat, ShowingItAgainDoesNotReload) {
  const QString call = uniqueCall();
  Module1::userglobal = call;
  vlchat* w = openLoaded();
  EXPECT_EQ(Windows::show<vlchat>(), w);
  QTest::qWait(500);
  EXPECT_EQ(log.await(call).size(), 1);
}

TEST_F(Chat, ResizingKeepsTheViewAtItsSizeTopLeft) {
  Module1::userglobal = uniqueCall();
  vlchat* w = openLoaded();
  const QPoint topLeft = view(w)->mapTo(w, QPoint(0, 0));
  EXPECT_EQ(topLeft.x(), 0);
  for (const QSize size : {QSize(1600, 1000), QSize(640, 400), QSize(64, 64)}) {
    w->resize(size);
    QTest::qWait(0);
    EXPECT_EQ(w->size(), size);
    EXPECT_EQ(view(w)->size(), QSize(1270, 700));
    EXPECT_EQ(view(w)->mapTo(w, QPoint(0, 0)), topLeft);
  }
}

// The page's console names the page address, password included: none of it
// reaches the program's log.
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
  logged << QString::fromUtf8(context.file ? context.file : "") + QLatin1Char(' ') + text;
}

TEST_F(Chat, ThePageAddressIsNotLogged) {
  Module1::userglobal = uniqueCall();
  Module1::passglobal = QStringLiteral("SECRETO");
  vlchat* w = openLoaded();
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
  bool done = false;
  view(w)->page()->runJavaScript(
      QStringLiteral("console.log(location.href); console.error('at ' + location.href); 1"),
      [&](const QVariant&) { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  QTest::qWait(300);
  qInstallMessageHandler(previous);
  for (const QString& line : logged)
    EXPECT_FALSE(line.contains(QStringLiteral("SECRETO"))) << line.toStdString();
}

}  // namespace
