#include "admin/admin.h"

#include <QLabel>

#include "app/navigation.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"

namespace {

// Every button of the menu: one column, 356 x 38, caption red under the pointer.
ControlRecord menuButton(const char* name, int top, const char* caption) {
  return {.kind = ControlRecord::Bevel,
          .name = QLatin1String(name),
          .left = 457,
          .top = top,
          .width = 356,
          .height = 38,
          .text = QString::fromUtf8(caption)};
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
  const std::pair<BevelButton**, ControlRecord> buttons[] = {
      {&PushButton1, menuButton("PushButton1", 193, "CAMBIAR NOMBRE de la actividad")},
      {&PushButton2, menuButton("PushButton2", 258, "GESTION de USUARIOS")},
      {&PushButton3, menuButton("PushButton3", 318, "ACTIVAR bandas y modos")},
      {&PushButton4, menuButton("PushButton4", 379, "Configurar CLUSTER")},
      {&BevelButton1, menuButton("BevelButton1", 132, "QTC del Admin")},
      {&BevelButton2, menuButton("BevelButton2", 557, "VOLVER al inicio")},
      {&BevelButton3, menuButton("BevelButton3", 436, "LOG")},
      {&BevelButton4, menuButton("BevelButton4", 494, "IR al PANEL")},
  };
  for (const auto& [member, record] : buttons) {
    *member = createControl<BevelButton>(area, record);
    hoverCaption(*member, QColor(255, 0, 0));
  }
  connect(BevelButton4, &BevelButton::Action, this, &Admin::BevelButton4_Action);
  connect(BevelButton2, &BevelButton::Action, this, &Admin::BevelButton2_Action);
}

void Admin::BevelButton4_Action() {
  Close();
  Navigation::showSplash();
  Navigation::showGrid();
}

void Admin::BevelButton2_Action() {
  Close();
  Navigation::showLogin();
}
