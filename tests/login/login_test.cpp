// The login window and the loading splash, driven by object name against the real database.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "admin/admin.h"
#include "app/link.h"
#include "app/module1.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "login/entrada.h"
#include "login/progreso.h"
#include "spot/vlchat.h"
#include "support/eventfixture.h"
#include "support/exitstatus.h"
#include "support/spotdriver.h"
#include "support/testserver.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

namespace {

class Login : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    Module1::miverglobal = "1.5.6";
    Module1::tituloglobal = "Evento <b>&</b>";
    w = Windows::show<Entrada>();
  }
  void TearDown() override {
    EventTest::TearDown();
    QCoreApplication::processEvents();
  }
  QLineEdit* field(const char* name) { return w->control<QLineEdit>(name); }
  QLabel* errorLine() { return w->control<QLabel>("Label4"); }
  void type(const char* qrz, const char* pass) {
    field("qrz")->clear();
    field("pass")->clear();
    QTest::keyClicks(field("qrz"), QString::fromUtf8(qrz));
    QTest::keyClicks(field("pass"), QString::fromUtf8(pass));
  }
  void press(const char* button) { w->control<BevelButton>(button)->click(); }
  // The splash's two seconds are not what these tests are about.
  static void skipSplash() {
    QTimer::singleShot(20, [] {
      if (auto* p = Windows::find<progreso>()) p->Close();
    });
  }
  Entrada* w = nullptr;
};

}  // namespace

TEST_F(Login, OpensWithTitleEventLineAndHiddenErrorLine) {
  EXPECT_EQ(w->windowTitle(), "Velmora 1.5.6 - Quenor Ondrel");
  EXPECT_EQ(w->control<QLabel>("Label7")->text(), "Evento <b>&</b>");
  EXPECT_EQ(w->control<QLabel>("Label7")->textFormat(), Qt::PlainText);
  EXPECT_FALSE(errorLine()->isVisible());
  EXPECT_EQ(field("pass")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field("qrz")->geometry(), QRect(399, 358, 130, 30));
  EXPECT_EQ(w->control<BevelButton>("Button1")->Caption(), "Entrar");
  EXPECT_EQ(w->control<BevelButton>("Button2")->geometry(), QRect(856, 20, 101, 62));
  EXPECT_EQ(w->control<BevelButton>("Button3")->Caption(), "Salir");
  EXPECT_EQ(w->content()->size(), QSize(1270, 700));
}

TEST_F(Login, RefusedAttemptsStayInTheWindow) {
  testserver::sql(
      "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES "
      "('EA3NOP', '', 'Sin Clave', '0');");
  const struct {
    const char* qrz;
    const char* pass;
    const char* button;
    const char* error;
  } cases[] = {
      {"EA1AAA", "WRONG", "Button1", "USUARIO O CLAVE INCORRECTAS"},
      {"EA9NONE", "CLAVE1", "Button1", "USUARIO O CLAVE INCORRECTAS"},
      {"", "", "Button1", "USUARIO O CLAVE INCORRECTAS"},
      {"EA3NOP", "", "Button1", "USUARIO O CLAVE INCORRECTAS"},  // empty stored password
      {"ADMIN1", "nope", "Button2", "USUARIO O CLAVE INCORRECTAS"},
      {"", "", "Button2", "USUARIO O CLAVE INCORRECTAS"},
  };
  for (const auto& c : cases) {
    type(c.qrz, c.pass);
    press(c.button);
    EXPECT_TRUE(errorLine()->isVisible()) << c.qrz;
    EXPECT_EQ(errorLine()->text(), c.error) << c.qrz;
    EXPECT_EQ(Windows::find<Entrada>(), w);
    EXPECT_EQ(field("qrz")->text(), QString::fromUtf8(c.qrz));  // nothing cleared
    EXPECT_EQ(Module1::userglobal, "");
  }
  // A refused attempt takes nothing of the account it named, above all not its flag.
  for (const char* button : {"Button1", "Button2"}) {
    type("ADMIN1", "WRONG");
    press(button);
    EXPECT_EQ(Module1::nombreglobal, "") << button;
    EXPECT_EQ(Module1::adminglobal, "") << button;
    EXPECT_EQ(Module1::passglobal, "") << button;
  }
  // Editing a field hides the error line again.
  QTest::keyClicks(field("pass"), "x");
  EXPECT_FALSE(errorLine()->isVisible());
}

TEST_F(Login, OperatorLoginInAnyCaseOpensSplashThenGrid) {
  type("ea1aaa", "cLaVe1");
  skipSplash();
  press("Button1");
  EXPECT_EQ(Module1::userglobal, "EA1AAA");
  EXPECT_EQ(Module1::passglobal, "CLAVE1");  // the stored password, not the typed one
  EXPECT_EQ(Module1::nombreglobal, "José Núñez");
  EXPECT_EQ(Module1::adminglobal, "0");
  EXPECT_EQ(Windows::find<Entrada>(), nullptr);
  EXPECT_EQ(Windows::find<progreso>(), nullptr);
  ASSERT_NE(Windows::find<Cuadrante>(), nullptr);
  EXPECT_TRUE(Windows::find<Cuadrante>()->isVisible());
}

// The server's collation ignores accents and trailing blanks: the operator is
// the account as stored, whatever was typed to reach it.
TEST_F(Login, TheOperatorIsTheStoredCallsign) {
  for (const char* typed : {"ÉA1AAA", "ea1aaa   "}) {
    SCOPED_TRACE(typed);
    if (!Windows::find<Entrada>()) w = Windows::show<Entrada>();
    type(typed, "clave1");
    skipSplash();
    press("Button1");
    EXPECT_EQ(Module1::userglobal, "EA1AAA");
    Windows::closeAll<Cuadrante>();
  }
}

// "Salir" and a close from the title bar both end the program with status 0.
TEST_F(Login, SalirAndTheTitleBarCloseEndTheProgram) {
  EXPECT_EQ(exitStatusAfter([this] { press("Button3"); }), 0);
  EXPECT_EQ(exitStatusAfter([this] { w->close(); }), 0);
}

TEST_F(Login, OpensAtItsDesignSizeAndShrinksLikeTheGrid) {
  EXPECT_EQ(w->size(), QSize(1270, 700));
  EXPECT_EQ(w->minimumSize(), QSize(64, 64));
}

TEST_F(Login, TheLastRowOfADuplicatedCallsignDecides) {
  testserver::sql(
      "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES "
      "('EA1AAA', 'NUEVA', 'Segundo', '1');");
  type("EA1AAA", "CLAVE1");
  press("Button1");
  EXPECT_EQ(errorLine()->text(), "USUARIO O CLAVE INCORRECTAS");
  type("EA1AAA", "nueva");
  skipSplash();
  press("Button1");
  EXPECT_EQ(Module1::adminglobal, "1");
  EXPECT_EQ(Module1::nombreglobal, "Segundo");
  EXPECT_EQ(Module1::passglobal, "NUEVA");
  EXPECT_NE(Windows::find<Cuadrante>(), nullptr);
}

TEST_F(Login, AdministratorButtonNeedsTheFlag) {
  Module1::nombreglobal = "antes";
  type("ea2bbb", "clave2");
  press("Button2");
  EXPECT_TRUE(errorLine()->isVisible());
  EXPECT_EQ(errorLine()->text(), "NO ERES ADMINISTRADOR");
  EXPECT_EQ(field("qrz")->text(), "");
  EXPECT_EQ(field("pass")->text(), "");
  EXPECT_EQ(Module1::userglobal, "EA2BBB");
  EXPECT_EQ(Module1::adminglobal, "0");
  EXPECT_EQ(Windows::find<Entrada>(), w);

  type("admin1", "adminpass");
  press("Button2");
  // Every field from the account, as the operator login takes them.
  EXPECT_EQ(Module1::userglobal, "ADMIN1");
  EXPECT_EQ(Module1::adminglobal, "1");
  EXPECT_EQ(Module1::nombreglobal, "Administración Velmora");
  EXPECT_EQ(Module1::passglobal, "ADMINPASS");
  EXPECT_EQ(Windows::find<Entrada>(), nullptr);
  ASSERT_NE(Windows::find<Admin>(), nullptr);
  EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);
}

// Administrator X works through the grid and goes back to the start; Y logs
// in by the other button. Nothing of X is left: not in the shared state, not
// in the chat page asked for Y, not in Y's claim.
TEST_F(Login, NothingOfOneSessionReachesTheNext) {
  testserver::sql(
      "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES "
      "('EA9ZZZ', 'CLAVEZ', 'Zoe Ibáñez', '1');");
  Dialogs::Recorder dialogs;
  type("ADMIN1", "ADMINPASS");
  skipSplash();
  press("Button1");
  Cuadrante* grid = Windows::find<Cuadrante>();
  ASSERT_NE(grid, nullptr);
  grid->Timer1->stop();
  grid->control<BevelButton>("BevelButton19")->click();  // Admin
  Admin* menu = Windows::find<Admin>();
  ASSERT_NE(menu, nullptr);
  menu->control<BevelButton>("BevelButton2")->click();  // VOLVER al inicio
  for (const QString* field :
       {&Module1::userglobal, &Module1::nombreglobal, &Module1::adminglobal, &Module1::passglobal})
    EXPECT_EQ(*field, "");

  w = Windows::find<Entrada>();
  ASSERT_NE(w, nullptr);
  type("ea9zzz", "clavez");
  press("Button2");
  menu = Windows::find<Admin>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Module1::userglobal, "EA9ZZZ");
  EXPECT_EQ(Module1::nombreglobal, "Zoe Ibáñez");
  EXPECT_EQ(Module1::adminglobal, "1");
  EXPECT_EQ(Module1::passglobal, "CLAVEZ");
  Module1::servidorglobal = QStringLiteral("127.0.0.1");
  EXPECT_EQ(vlchat::pageAddress().query(), "call=EA9ZZZ&pass=CLAVEZ");

  skipSplash();
  menu->control<BevelButton>("BevelButton4")->click();  // IR al PANEL
  grid = Windows::find<Cuadrante>();
  ASSERT_NE(grid, nullptr);
  grid->Timer1->stop();
  BevelButton* slot = grid->control<BevelButton>("SSB14");
  modaldriver::whileOpen<cluster>([slot] { slot->click(); },
                                  [](cluster* spot) {
                                    spotdriver::fillAndPress(spot, "14200", QString(),
                                                             "PushButton2");  // NO ENVIAR SPOT
                                  });
  EXPECT_EQ(slot->Caption(), "EA9ZZZ");
  EXPECT_TRUE(slot->toolTip().contains("Zoe Ibáñez")) << slot->toolTip().toStdString();
  EXPECT_FALSE(slot->toolTip().contains("Administración")) << slot->toolTip().toStdString();
  EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
}

// The lookup meets a connection the server dropped: reopened once through the
// program's own link while that lives, and the login goes on; with the link
// gone the operator is told, at every try, and nothing else happens.
TEST_F(Login, ALostConnectionIsReopenedOnceOrTold) {
  const struct {
    const char* what;
    bool linkAlive;
    const char* told;  // empty: nothing, and the lookup answered
  } cases[] = {
      {"link up", true, ""},
      {"link gone", false,
       "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a "
       "abrirlo."},
  };
  Database& db = testserver::db();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Link::forget();
    Dialogs::Recorder dialogs;
    db.LinkAlive = [&c] { return c.linkAlive; };
    const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
    testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
    type("EA2BBB", "CLAVE2");
    press("Button2");
    const QStringList told = *c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{};
    EXPECT_EQ(dialogs.messages(), told);
    if (*c.told) {
      press("Button2");
      EXPECT_EQ(dialogs.messages(), told + told);
    }
    EXPECT_EQ(errorLine()->isVisible(), !*c.told);  // "NO ERES ADMINISTRADOR" after a lookup
    EXPECT_EQ(Module1::userglobal, *c.told ? "" : "EA2BBB");
    db.LinkAlive = nullptr;
    ASSERT_TRUE(Link::reconnect());
    Module1::userglobal.clear();
  }
}

TEST_F(Login, CallsignIsUpperCasedWhenItLosesTheFocus) {
  field("qrz")->setFocus();
  QTest::keyClicks(field("qrz"), "ea1aaa");
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(field("qrz"), &out);
  EXPECT_EQ(field("qrz")->text(), "EA1AAA");
}

TEST_F(Login, ButtonCaptionsTurnRedUnderThePointer) {
  auto* b = w->control<BevelButton>("Button3");
  QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(b, &in);
  EXPECT_EQ(b->TextColor(), QColor(255, 0, 0));
  QEvent out(QEvent::Leave);
  QCoreApplication::sendEvent(b, &out);
  EXPECT_EQ(b->TextColor(), QColor(0, 0, 0));
}

TEST(Splash, CentredByTruncatingTowardZero) {
  const struct {
    int sw, sh, left, top;
  } cases[] = {
      {1920, 1080, 661, 468}, {1366, 768, 384, 312}, {597, 143, 0, 0}, {498, 43, -50, -50}};
  for (const auto& c : cases)
    EXPECT_EQ(progreso::centred(c.sw, c.sh, 598, 143), QPoint(c.left, c.top)) << c.sw;
}

TEST(Splash, ClosesItselfAndNeverComesBackFromACloseFromOutside) {
  progreso* shown = Windows::get<progreso>();
  auto* timer = shown->findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 2000);
  EXPECT_TRUE(timer->isActive());
  shown->ShowModal();  // returns when its own timer has closed it
  EXPECT_EQ(Windows::find<progreso>(), nullptr);
  Windows::closeAll<progreso>();  // what the grid does: finds none, creates none
  EXPECT_EQ(Windows::find<progreso>(), nullptr);
  progreso* p = Windows::get<progreso>();
  EXPECT_EQ(p->windowTitle(), "");
  EXPECT_FALSE(p->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(p->control<QLabel>("Label1")->text(), "CARGANDO PANEL");
  EXPECT_EQ(p->control<QLabel>("Label2")->font().pixelSize(), 16);
  p->Close();
}
