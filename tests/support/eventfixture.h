#pragma once
// A test on the local event server's database: the demo data reloaded, the
// shared state back to its start values and connected to that database.

#include <gtest/gtest.h>

#include "app/module1.h"
#include "support/testserver.h"

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testserver::resetDatabase();
    Module1::reset();
    Module1::DB = &testserver::db();
  }
};
