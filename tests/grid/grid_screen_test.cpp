// The windows as the X window system sees them (xcb, not offscreen): each
// opens at its design size whatever the screen, and an empty title arrives empty.
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "gridfixture.h"
#include "login/entrada.h"

namespace {

// _NET_WM_NAME of a window as the X server holds it.
QByteArray titleOnScreen(QWidget* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return "(not X11)";
  xcb_connection_t* c = x11->connection();
  static const char kName[] = "_NET_WM_NAME";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, xcb_window_t(w->winId()), atom->atom,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                             nullptr);
  QByteArray value(static_cast<const char*>(xcb_get_property_value(p)),
                   xcb_get_property_value_length(p));
  free(p);
  free(atom);
  return value;
}

class OnScreen : public GridTest {};

TEST_F(OnScreen, TheGridOpensWholeAtItsDesignSize) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
  const int menu = grid->menuBar()->height();
  EXPECT_GT(menu, 0);
  EXPECT_EQ(grid->size(), QSize(1270, 700 + menu));
  EXPECT_EQ(grid->content()->geometry(), QRect(0, menu, 1270, 700));
  // The right-hand mode and the footer are inside the window.
  EXPECT_TRUE(grid->rect().contains(button("DMRQO100")->geometry().translated(0, menu)));
  EXPECT_TRUE(grid->rect().contains(button("PushButton1")->geometry().translated(0, menu)));
  EXPECT_EQ(titleOnScreen(grid), QByteArray("Activación especial"));
}

TEST_F(OnScreen, TheLoginOpensAtItsDesignSize) {
  Entrada* login = Windows::show<Entrada>();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
  EXPECT_EQ(login->size(), QSize(1270, 700));
}

// The splash and a grid without an event title show nothing in their title bar.
TEST_F(OnScreen, EmptyTitlesArriveEmpty) {
  Module1::tituloglobal.clear();
  open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
  EXPECT_EQ(grid->windowTitle(), "");
  EXPECT_EQ(titleOnScreen(grid), QByteArray());

  auto* splash = Windows::get<progreso>();
  splash->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));
  EXPECT_EQ(titleOnScreen(splash), QByteArray());
  splash->Close();

  // A title set later still reaches the screen.
  grid->setWindowTitle("Otro evento");
  EXPECT_EQ(titleOnScreen(grid), QByteArray("Otro evento"));
}

}  // namespace
