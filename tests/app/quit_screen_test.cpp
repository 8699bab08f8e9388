// The real program's end on the real display: its windows leave the screen as
// the end begins, not once the goodbyes to the server are over (on a slow or
// held line these take up to half a second, with a frozen window meanwhile).
#include <gtest/gtest.h>

#include <signal.h>

#include <QTemporaryDir>
#include <QTest>

#include "support/linkrelay.h"
#include "support/programsettings.h"
#include "support/realprogram.h"
#include "support/xdisplay.h"

TEST(QuitOnScreen, TheWindowsLeaveTheScreenBeforeTheGoodbyesEnd) {
  testserver::resetDatabase();
  LocalSettings settings = testserver::programSettings();
  // A line that takes nothing more from the program: each goodbye waits its whole bound.
  linktest::Relay relay(settings.sshPort);
  settings.sshPort = relay.port();
  QTemporaryDir config;
  testserver::saveIn(config.path(), settings);
  QProcess program;
  ASSERT_NE(realprogram::startIdle(program, config.path()), 0) << "the program never connected";
  XDisplay x;
  QList<xcb_window_t> shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        shown.clear();
        for (const XDisplay::Shown& w : x.windowsOf(program.processId())) shown << w.id;
        return !shown.isEmpty();
      },
      20000))
      << "the login window never showed";

  relay.holdRequests();
  ::kill(pid_t(program.processId()), SIGTERM);
  // Off the screen while they still exist: the program has not ended yet.
  const auto hiddenAndAlive = [&] {
    for (const xcb_window_t w : shown)
      if (x.viewable(w) != std::optional(false)) return false;
    return true;
  };
  bool seen = false;
  while (!seen && program.state() != QProcess::NotRunning) {
    seen = hiddenAndAlive();
    if (!seen) program.waitForFinished(5);
  }
  EXPECT_TRUE(seen) << "the windows stayed on the screen until the program ended";
  EXPECT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}
