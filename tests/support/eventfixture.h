#pragma once
// A test on the local event server's database: the demo data reloaded, the
// shared state back to its start values and connected to that database; at
// the end every window the case left open is closed and deleted.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "app/link.h"
#include "app/module1.h"
#include "spot/vlchat.h"
#include "support/testserver.h"
#include "ui/window.h"

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testserver::resetDatabase();
    Module1::reset();
    Link::forget();  // what an earlier case was told of a lost link
    Module1::DB = &testserver::db();
  }

  void TearDown() override {
    // A window's close may open another (back to a menu): until none is left.
    for (int round = 0; round < 8; ++round) {
      bool closedOne = false;
      for (auto& [type, window] : Windows::detail::registry()) {
        if (window && !window->isClosed()) {
          window->Close();
          closedOne = true;
        }
      }
      if (!closedOne) break;
    }
    if (vlchat* chat = vlchat::find()) chat->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};
