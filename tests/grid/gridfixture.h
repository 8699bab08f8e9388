#pragma once
// A grid window on the local event server's database, found and driven by the
// names of its controls; message boxes and dialogs go to a recorder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <optional>

#include "admin/admin.h"
#include "app/module1.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "login/progreso.h"
#include "spot/vlchat.h"
#include "support/eventfixture.h"
#include "support/testserver.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

class GridTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    Module1::miverglobal = QStringLiteral("1.5.6");
    Module1::tituloglobal = QStringLiteral("Activación especial");
    Module1::userglobal = QStringLiteral("EA1AAA");
    Module1::adminglobal = QStringLiteral("0");
    dialogs.emplace();
  }

  // Opens the grid as the login does; its timer is stopped so that only the
  // test decides when a poll runs.
  Cuadrante* open() {
    grid = Windows::show<Cuadrante>();
    grid->Timer1->stop();
    return grid;
  }

  BevelButton* button(const QString& name) const {
    auto* b = grid->control<BevelButton>(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
  }

  // Another client's change, straight into the database.
  static void sql(const QString& statement, const QVariantList& values = {}) {
    testserver::db().ExecuteSQL(statement, values);
  }

  std::optional<Dialogs::Recorder> dialogs;
  Cuadrante* grid = nullptr;
};
