// The chat as the program uses it: a process of its own, started when the
// chat is shown, against the event server's chat service (which records the
// request target of every page it serves) and as the X window system sees its
// window.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <map>

#include "admin/admin.h"
#include "app/module1.h"
#include "login/entrada.h"
#include "spot/vlchat.h"
#include "support/chatlog.h"
#include "support/exitstatus.h"
#include "support/qtprint.h"
#include "support/testserver.h"
#include "support/xdisplay.h"
#include "ui/dialogs.h"
#include "ui/window.h"

namespace {

QByteArray procFile(qint64 pid, const char* name) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray ownMaps() {
  QFile f(QStringLiteral("/proc/self/maps"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gone, or a zombie waiting for its new parent to reap it.
bool ended(qint64 pid) {
  const QByteArray stat = procFile(pid, "stat");
  return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// The processes that `pid` started, and theirs (the web engine's helpers).
QList<qint64> descendants(qint64 pid) {
  std::map<qint64, QList<qint64>> children;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 p = entry.toLongLong(&number);
    if (!number) continue;
    const QByteArray stat = procFile(p, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) children[fields[1].toLongLong()] << p;
  }
  QList<qint64> out;
  QList<qint64> next{pid};
  while (!next.isEmpty())
    for (const qint64 p : children[next.takeFirst()]) out << p, next << p;
  return out;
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
    if (vlchat* c = vlchat::find()) {
      QSignalSpy closed(c, &vlchat::closed);
      c->Close();
      closed.wait(15000);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Module1::reset();
    Module1::servidorglobal.clear();
  }

  // Waits, bounded, for the chat process's window.
  QList<XDisplay::Shown> awaitWindows(qint64 pid) {
    QList<XDisplay::Shown> shown;
    (void)QTest::qWaitFor([&] { return !(shown = x.windowsOf(pid)).isEmpty(); }, 30000);
    return shown;
  }

  ChatLog log;
  XDisplay x;
};

TEST_F(Chat, OpensInItsOwnProcessWithTheOperatorsPage) {
  Module1::userglobal = QStringLiteral("EA1AAA");
  Module1::passglobal = QStringLiteral("CLAVE1");
  // The program maps nothing of the web engine before the chat opens, nor after.
  EXPECT_FALSE(ownMaps().contains("WebEngine"));
  vlchat* chat = vlchat::show();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(vlchat::find(), chat);
  EXPECT_TRUE(
      log.await(QStringLiteral("EA1AAA")).contains(QStringLiteral("/?call=EA1AAA&pass=CLAVE1")));
  const qint64 pid = chat->processId();
  const QList<XDisplay::Shown> shown = awaitWindows(pid);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].title, QStringLiteral("VLChat"));
  EXPECT_EQ(shown[0].size, QSize(1270, 700));
  EXPECT_EQ(shown[0].minimum, QSize(64, 64));
  EXPECT_EQ(shown[0].maximum, QSize(32000, 32000));
  EXPECT_FALSE(ownMaps().contains("WebEngine"));
  EXPECT_TRUE(procFile(pid, "maps").contains("libQt6WebEngineCore"));
  // The password went over the pipe: other users can read a command line.
  for (const char* file : {"cmdline", "environ"}) {
    const QByteArray text = procFile(pid, file);
    EXPECT_FALSE(text.isEmpty()) << file;
    EXPECT_FALSE(text.contains("CLAVE1")) << file;
  }
}

// An account stored with an empty password: the query still names the key.
TEST_F(Chat, EmptyPasswordKeepsTheKey) {
  const QString call = ChatLog::uniqueCall();
  Module1::userglobal = call;
  vlchat::show();
  EXPECT_EQ(log.await(call),
            QStringList{QStringLiteral("/?call=") + call + QStringLiteral("&pass=")});
}

// Query delimiters, blanks, "+" and non-ASCII letters in the stored values reach
// the service as stored.
TEST_F(Chat, ValuesArriveAsStored) {
  const QString call = ChatLog::uniqueCall();
  Module1::userglobal = call + QStringLiteral("/P");
  Module1::passglobal = QStringLiteral("A&PASS=X+Y Z%41#ÑÚ?/'\"");
  vlchat::show();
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

// Closing ends the chat's process; the next showing is a fresh one that loads
// the page with the values of that moment.
TEST_F(Chat, ReopeningLoadsAgainWithTheCurrentValues) {
  const QString call = ChatLog::uniqueCall();
  Module1::userglobal = call;
  Module1::passglobal = QStringLiteral("PRIMERA");
  vlchat* first = vlchat::show();
  ASSERT_EQ(log.await(call).size(), 1);
  const qint64 firstPid = first->processId();
  QSignalSpy closed(first, &vlchat::closed);
  first->Close();
  EXPECT_EQ(vlchat::find(), nullptr);
  ASSERT_TRUE(closed.wait(15000));
  EXPECT_TRUE(ended(firstPid));

  Module1::passglobal = QStringLiteral("SEGUNDA");
  vlchat* second = vlchat::show();
  EXPECT_EQ(vlchat::find(), second);
  EXPECT_NE(second->processId(), firstPid);
  EXPECT_EQ(log.await(call, 2),
            (QStringList{QStringLiteral("/?call=") + call + QStringLiteral("&pass=PRIMERA"),
                         QStringLiteral("/?call=") + call + QStringLiteral("&pass=SEGUNDA")}));
}

// Showing the open chat again brings its window to the top without a second
// process or loading the page again.
TEST_F(Chat, ShowingItAgainBringsTheSameOneForward) {
  const QString call = ChatLog::uniqueCall();
  Module1::userglobal = call;
  vlchat* chat = vlchat::show();
  const qint64 pid = chat->processId();
  const QList<XDisplay::Shown> shown = awaitWindows(pid);
  ASSERT_EQ(shown.size(), 1);
  const auto onTop = [this](xcb_window_t w) {
    const QList<xcb_window_t> order = x.stacking();
    return !order.isEmpty() && order.last() == w;
  };
  // The chat's own process maps its window: the cover goes over it only after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return onTop(shown[0].id); }, 10000));
  QWidget cover;
  cover.resize(400, 300);
  cover.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return onTop(xcb_window_t(cover.winId())); }, 10000));
  EXPECT_EQ(vlchat::show(), chat);
  EXPECT_TRUE(QTest::qWaitFor([&] { return onTop(shown[0].id); }, 10000));
  EXPECT_EQ(chat->processId(), pid);
  EXPECT_EQ(x.windowsOf(pid).size(), 1);
  QTest::qWait(500);
  EXPECT_EQ(log.await(call).size(), 1);
}

// The operator closes the chat from its title bar: its process ends, and the
// program's chat with it.
TEST_F(Chat, ClosingItsWindowEndsTheChat) {
  Module1::userglobal = ChatLog::uniqueCall();
  vlchat* chat = vlchat::show();
  const qint64 pid = chat->processId();
  const QList<XDisplay::Shown> shown = awaitWindows(pid);
  ASSERT_EQ(shown.size(), 1);
  const QList<qint64> helpers = descendants(pid);
  EXPECT_FALSE(helpers.isEmpty());
  QSignalSpy closed(chat, &vlchat::closed);
  x.askToClose(shown[0].id);
  ASSERT_TRUE(closed.wait(15000));
  EXPECT_EQ(vlchat::find(), nullptr);
  EXPECT_TRUE(ended(pid));
  for (const qint64 helper : helpers)
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(helper); }, 10000)) << helper;
}

// The program ends when none of its windows is left: the open chat is one of them.
TEST_F(Chat, TheOpenChatKeepsTheProgramRunning) {
  Module1::userglobal = ChatLog::uniqueCall();
  Windows::quitWhenNoneLeft(true);
  vlchat* chat = vlchat::show();
  EXPECT_EQ(exitStatusAfter([] { Windows::quitIfNoneLeft(); }), 42);
  // However long its engine takes to close on a busy machine.
  EXPECT_EQ(exitStatusAfter([chat] { chat->Close(); }, 15000), 0);
  Windows::quitWhenNoneLeft(false);
}

// Its web view's menus and the engine's texts are Spanish, as the program's are;
// its error output, where the engine may write the page address with the
// password, reaches neither the program's nor any terminal.
TEST_F(Chat, SpeaksSpanishAndKeepsItsErrorsToItself) {
  Module1::userglobal = ChatLog::uniqueCall();
  const vlchat* chat = vlchat::show();
  const qint64 pid = chat->processId();
  ASSERT_EQ(awaitWindows(pid).size(), 1);
  const QByteArray maps = procFile(pid, "maps");
  for (const char* catalogue : {"/qtbase_es.qm", "/qtwebengine_es.qm"})
    EXPECT_TRUE(maps.contains(catalogue)) << catalogue;
  QList<qint64> processes = descendants(pid);
  processes.prepend(pid);
  for (const qint64 p : processes)
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(p)),
              QStringLiteral("/dev/null"))
        << p;
}

// "VOLVER al inicio" ends the chat of the session that ends, also one that
// does not end when told (here a stopped one): it is killed after a short grace.
TEST_F(Chat, VolverAlInicioEndsTheChat) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a chat that ends when told" : "a chat that does not");
    Module1::userglobal = ChatLog::uniqueCall();
    vlchat* chat = vlchat::show();
    const qint64 pid = chat->processId();
    ASSERT_EQ(awaitWindows(pid).size(), 1);
    const QList<qint64> helpers = descendants(pid);
    if (!answers) ::kill(pid_t(pid), SIGSTOP);
    QSignalSpy closed(chat, &vlchat::closed);
    Admin* menu = Windows::show<Admin>();
    QTest::mouseClick(menu->control<QAbstractButton>(QStringLiteral("BevelButton2")),
                      Qt::LeftButton);
    EXPECT_EQ(vlchat::find(), nullptr);
    ASSERT_NE(Windows::find<Entrada>(), nullptr);
    Windows::closeAll<Entrada>();
    EXPECT_TRUE(closed.count() > 0 || closed.wait(15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(pid); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.windowsOf(pid).isEmpty(); }, 5000));
    for (const qint64 helper : helpers)
      EXPECT_TRUE(QTest::qWaitFor([&] { return ended(helper); }, 10000)) << helper;
  }
}

// A chat that dies as it starts (here: no display it can open) is told, and
// the next "VLChat" starts a fresh one.
TEST_F(Chat, AChatThatDiesAtStartIsTold) {
  Dialogs::Recorder dialogs;
  Module1::userglobal = ChatLog::uniqueCall();
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", ":9999");  // the chat's only: this process has its display already
  vlchat* chat = vlchat::show();
  qputenv("DISPLAY", display);
  QSignalSpy closed(chat, &vlchat::closed);
  ASSERT_TRUE(closed.wait(30000));
  EXPECT_EQ(dialogs.messages(),
            QStringList{"El chat se cerró por un error: el programa velmora_chat terminó de "
                        "forma inesperada."});
  EXPECT_EQ(vlchat::find(), nullptr);
  vlchat* next = vlchat::show();
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(awaitWindows(next->processId()).size(), 1);
  EXPECT_EQ(dialogs.messages().size(), 1);
}

// Not run by itself: the owner process of the next test. It opens the chat,
// prints the chat process's id and waits for a line on its input to end.
TEST(ChatOwner, DISABLED_OpensTheChatUntilTold) {
  Module1::servidorglobal = testserver::value("VELMORA_ADDRESS");
  Module1::userglobal = ChatLog::uniqueCall();
  const vlchat* chat = vlchat::show();
  printf("chat %lld\n", static_cast<long long>(chat->processId()));
  fflush(stdout);
  QSocketNotifier told(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&told, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
}

// The chat ends with the program, whether the program ends or is killed.
TEST_F(Chat, EndsWithTheProgram) {
  for (const bool killed : {false, true}) {
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ChatOwner.DISABLED_OpensTheChatUntilTold")});
    qint64 pid = 0;
    (void)QTest::qWaitFor(
        [&] {
          while (owner.canReadLine()) {
            const QByteArray line = owner.readLine().trimmed();
            if (line.startsWith("chat ")) pid = line.mid(5).toLongLong();
          }
          return pid > 0;
        },
        30000);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(awaitWindows(pid).size(), 1) << killed;
    const QList<qint64> helpers = descendants(pid);
    if (killed)
      ::kill(pid_t(owner.processId()), SIGKILL);
    else
      owner.write("\n");
    EXPECT_TRUE(owner.waitForFinished(15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended(pid); }, 10000)) << killed;
    for (const qint64 helper : helpers)
      EXPECT_TRUE(QTest::qWaitFor([&] { return ended(helper); }, 10000)) << killed;
  }
}

}  // namespace
