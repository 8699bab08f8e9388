/*
 * Builds the administrator menu: a centred heading and eight bevel buttons, all made from one
 * table that gives each button's member, form record and handler, so a button is one table row.
 * Every handler opens another window through Navigation; the ones leading back to the login
 * window, to the grid or to the editor also close this menu. The static counter increment serves
 * the settings text windows after a save.
 */
#include "admin/admin.h"

#include <QLabel>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Every button of the menu: one column, 356 x 38, caption red under the pointer.
ControlRecord menuButton(const char* name, int top, const char* caption) {
  return formControl(ControlRecord::Bevel, name, 457, top, 356, 38, caption);
}

}  // namespace

Admin::Admin()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Menu de Administrador"),
              .closeButton = true,
              .resizable = true}) {
  QWidget* area = content();
  Label1 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                        .name = QStringLiteral("Label1"),
                                        .left = 457,
                                        .top = 55,
                                        .width = 356,
                                        .height = 38,
                                        .text = QStringLiteral("MENU DE ADMINISTRADOR"),
                                        .fontSize = 25,
                                        .alignment = Qt::AlignCenter});
  using Handler = void (Admin::*)();
  struct Entry {
    BevelButton** member;
    ControlRecord record;
    Handler action;
  };
  // Array order is not screen order: the tops place QTC del Admin first at 132 and VOLVER al
  // inicio last at 557, 57 to 65 pixels apart.
  const Entry buttons[] = {
      {&PushButton1, menuButton("PushButton1", 193, "CAMBIAR NOMBRE de la actividad"),
       &Admin::PushButton1_Action},
      {&PushButton2, menuButton("PushButton2", 258, "GESTION de USUARIOS"),
       &Admin::PushButton2_Action},
      {&PushButton3, menuButton("PushButton3", 318, "ACTIVAR bandas y modos"),
       &Admin::PushButton3_Action},
      {&PushButton4, menuButton("PushButton4", 379, "Configurar CLUSTER"),
       &Admin::PushButton4_Action},
      {&BevelButton1, menuButton("BevelButton1", 132, "QTC del Admin"),
       &Admin::BevelButton1_Action},
      {&BevelButton2, menuButton("BevelButton2", 557, "VOLVER al inicio"),
       &Admin::BevelButton2_Action},
      {&BevelButton3, menuButton("BevelButton3", 436, "LOG"), &Admin::BevelButton3_Action},
      {&BevelButton4, menuButton("BevelButton4", 494, "IR al PANEL"), &Admin::BevelButton4_Action},
  };
  // Stores each new button through its pointer-to-member slot, then wires its Action signal to the
  // handler's member pointer and turns its caption red on hover.
  for (const Entry& e : buttons) {
    *e.member = createControl<BevelButton>(area, e.record);
    connect(*e.member, &BevelButton::Action, this, e.action);
    hoverCaption(*e.member, QColor(255, 0, 0));
  }
}

// The assignment runs only once bumpCounter has returned, so a throwing increment leaves
// secuenciaglobal untouched.
void Admin::incrementCounter() {
  // The value the increment itself wrote: one read before it could miss
  // another client's increment in between and leave the copy behind.
  Module1::secuenciaglobal = Module1::store().bumpCounter();
}

void Admin::Sumasecuencia() {
  try {
    incrementCounter();
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
}

// These five only open a window and leave the menu open behind it.
void Admin::BevelButton1_Action() { Navigation::showMessageEditor(); }
void Admin::PushButton1_Action() { Navigation::showTitleEditor(); }
void Admin::PushButton2_Action() { Navigation::showUsers(); }
void Admin::PushButton4_Action() { Navigation::showClusterSettings(); }
void Admin::BevelButton3_Action() { Navigation::showLog(); }

void Admin::PushButton3_Action() {
  Navigation::showEditor();
  Close();
}

// Closes the menu before the splash and then the grid are shown.
void Admin::BevelButton4_Action() {
  Close();
  Navigation::showSplash();
  Navigation::showGrid();
}

void Admin::BevelButton2_Action() {
  Close();
  // Whoever uses the login window next must find nothing of this session open.
  Navigation::closeSession();
  Navigation::showLogin();
}
