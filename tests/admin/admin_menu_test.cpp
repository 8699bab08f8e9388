// The administrator menu: where each button leads, the hover captions, the
// counter increment, and that going back to the login window leaves no
// administration window behind.
#include <QDeadlineTimer>
#include <semaphore>
#include <thread>

#include "adminfixture.h"
#include "login/entrada.h"
#include "stats/stats.h"

namespace {

using AdminMenu = AdminTest;

std::binary_semaphore held{0};

TEST_F(AdminMenu, ButtonsOpenTheirWindowsOnceAndTheMenuStays) {
  const std::pair<const char*, std::function<Window*()>> buttons[] = {
      {"BevelButton1", [] { return Windows::find<QTCAdmin>(); }},
      {"PushButton1", [] { return Windows::find<Cambianombre>(); }},
      {"PushButton2", [] { return Windows::find<Usuarios>(); }},
      {"PushButton4", [] { return Windows::find<Clusterconfig>(); }},
  };
  for (const auto& [name, find] : buttons) {
    click(menu, name);
    Window* first = find();
    ASSERT_NE(first, nullptr) << name;
    EXPECT_TRUE(first->isVisible()) << name;
    click(menu, name);
    EXPECT_EQ(find(), first) << name;
    EXPECT_EQ(Windows::find<Admin>(), menu) << name;
  }
}

TEST_F(AdminMenu, HoverTurnsOnlyThatCaptionRed) {
  auto* qtc = in<BevelButton>(menu, "BevelButton1");
  auto* log = in<BevelButton>(menu, "BevelButton3");
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(qtc, &enter);
  EXPECT_EQ(qtc->TextColor(), QColor(255, 0, 0));
  EXPECT_EQ(log->TextColor(), QColor(0, 0, 0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(qtc, &leave);
  EXPECT_EQ(qtc->TextColor(), QColor(0, 0, 0));
}

TEST_F(AdminMenu, VolverClosesEveryAdministrationWindow) {
  for (const char* name : {"BevelButton1", "PushButton1", "PushButton2", "PushButton4"})
    click(menu, name);
  click(Windows::find<Usuarios>(), "Button8");
  ASSERT_NE(Windows::find<listadousuarios>(), nullptr);
  // The administrator's grid and statistics, as "IR al PANEL" leaves them.
  Windows::show<Cuadrante>()->Timer1->stop();
  Windows::show<Stats>();
  click(menu, "BevelButton2");
  EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);
  EXPECT_EQ(Windows::find<Stats>(), nullptr);
  EXPECT_EQ(Windows::find<Admin>(), nullptr);
  EXPECT_EQ(Windows::find<Usuarios>(), nullptr);
  EXPECT_EQ(Windows::find<listadousuarios>(), nullptr);
  EXPECT_EQ(Windows::find<Cambianombre>(), nullptr);
  EXPECT_EQ(Windows::find<QTCAdmin>(), nullptr);
  EXPECT_EQ(Windows::find<Clusterconfig>(), nullptr);
  EXPECT_NE(Windows::find<Entrada>(), nullptr);
  Windows::closeAll<Entrada>();
}

TEST_F(AdminMenu, IrAlPanelClosesTheMenuAndOpensTheGrid) {
  click(menu, "BevelButton4");
  EXPECT_EQ(Windows::find<Admin>(), nullptr);
  Cuadrante* opened = Windows::find<Cuadrante>();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->control<BevelButton>("BevelButton19")->isVisibleTo(opened));
}

TEST_F(AdminMenu, SumasecuenciaKeepsTheValueItWroteWithoutReload) {
  sql("UPDATE Preferencias SET Secuencia = 41 WHERE ID = 1");
  Module1::secuenciaglobal = 30;
  Admin::Sumasecuencia();
  EXPECT_EQ(counter(), 42);
  EXPECT_EQ(Module1::secuenciaglobal, 42);

  // No settings row: nothing written, and the copy is the 0 a poll reads then.
  sql("DELETE FROM Preferencias");
  Admin::Sumasecuencia();
  EXPECT_EQ(Module1::secuenciaglobal, 0);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// Another client increments between this client's last look at the counter
// and its own increment: the copy is what the increment wrote, not one behind.
TEST_F(AdminMenu, SumasecuenciaAfterAnotherClientsIncrementKeepsTheValueItWrote) {
  sql("UPDATE Preferencias SET Secuencia = 41 WHERE ID = 1");
  bool staged = false;
  std::thread other([&staged] {
    // Holds the row, increments it, and lets go once this client's own
    // increment is waiting for it: on this database, as other test programs
    // send the same statement to theirs at the same time. Bounded, so an
    // increment that never comes fails the case instead of stalling it.
    const std::unique_ptr<Database> client = testserver::connect();
    Database& db = *client;
    db.ExecuteSQL("BEGIN");
    db.ExecuteSQL("UPDATE Preferencias SET Secuencia = Secuencia + 1 WHERE ID = 1");
    held.release();
    QDeadlineTimer deadline(10000);
    while (!(staged = db.SelectSQL("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                   "WHERE ID <> CONNECTION_ID() AND DB = DATABASE() "
                                   "AND INFO LIKE 'UPDATE `Preferencias`%'")
                          .ColumnAt(0)
                          .IntegerValue() > 0) &&
           !deadline.hasExpired())
      std::this_thread::yield();
    db.ExecuteSQL("COMMIT");
  });
  held.acquire();
  Admin::Sumasecuencia();
  other.join();
  ASSERT_TRUE(staged) << "the increment never waited for the other client's";
  EXPECT_EQ(counter(), 43);
  EXPECT_EQ(Module1::secuenciaglobal, 43);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

TEST_F(AdminMenu, SumasecuenciaFailureIsShownAndKeepsTheCopy) {
  Module1::secuenciaglobal = 7;
  refuseUpdates("Preferencias");
  Admin::Sumasecuencia();
  EXPECT_EQ(dialogs->messages(), QStringList{"Escritura rechazada por la prueba"});
  EXPECT_EQ(Module1::secuenciaglobal, 7);
  EXPECT_EQ(counter(), 0);
}

}  // namespace
