#pragma once
// The slot enablement editor on the local event server's database, found and
// driven by the names of its controls; message boxes go to a recorder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <optional>

#include "admin/admin.h"
#include "app/module1.h"
#include "db/database.h"
#include "editor/editabandas.h"
#include "grid/cuadrante.h"
#include "support/eventfixture.h"
#include "support/gridcases.h"
#include "support/testserver.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

class EditorTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    Module1::userglobal = QStringLiteral("EA1AAA");
    Module1::adminglobal = QStringLiteral("1");
    dialogs.emplace();
  }

  // Opens the editor as the administrator menu does.
  Editabandas* open() {
    editor = Windows::show<Editabandas>();
    return editor;
  }

  BevelButton* button(const QString& name) const {
    auto* b = editor->control<BevelButton>(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
  }

  // A slot's enablement column as stored.
  static QString stored(const QString& slotName) {
    const SlotModel::Slot s = SlotModel::slotByName(slotName);
    RowSet rs = testserver::db().SelectSQL(
        QStringLiteral("SELECT %1 FROM %2")
            .arg(SlotModel::quoted(s.name()), SlotModel::quoted(s.enablementTable())));
    return rs.Column(s.name()).StringValue();
  }

  // Another client's (or the club's) value, straight into the database.
  static void store(const QString& slotName, const QString& value) {
    const SlotModel::Slot s = SlotModel::slotByName(slotName);
    testserver::db().ExecuteSQL(
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = 1 LIMIT 1")
            .arg(SlotModel::quoted(s.enablementTable()), SlotModel::quoted(s.name())),
        {value});
  }

  std::optional<Dialogs::Recorder> dialogs;
  Editabandas* editor = nullptr;
};
