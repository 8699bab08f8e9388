#include "admin.h"

#include "bevelbutton.h"
#include "controls.h"
#include "grid/cuadrante.h"
#include "login/entrada.h"
#include "login/progreso.h"

Admin::Admin() : Window({1270, 700, QStringLiteral("Menu de Administrador"), false, true, true}) {
  ControlSpec heading{ControlSpec::Label, QStringLiteral("Label1"), 457, 55, 356, 38,
                      QStringLiteral("MENU DE ADMINISTRADOR")};
  heading.fontSize = 25;
  heading.alignment = Qt::AlignCenter;
  std::vector<ControlSpec> specs{heading};
  const struct {
    const char* name;
    int top;
    const char* caption;
  } buttons[] = {
      {"PushButton1", 193, "CAMBIAR NOMBRE de la actividad"},
      {"PushButton2", 258, "GESTION de USUARIOS"},
      {"PushButton3", 318, "ACTIVAR bandas y modos"},
      {"PushButton4", 379, "Configurar CLUSTER"},
      {"BevelButton1", 132, "QTC del Admin"},
      {"BevelButton2", 557, "VOLVER al inicio"},
      {"BevelButton3", 436, "LOG"},
      {"BevelButton4", 494, "IR al PANEL"},
  };
  for (const auto& b : buttons)
    specs.push_back({ControlSpec::Bevel, QLatin1String(b.name), 457, b.top, 356, 38,
                     QString::fromUtf8(b.caption)});
  for (QWidget* w : createControls(content(), specs))
    if (auto* b = qobject_cast<BevelButton*>(w)) hoverCaption(b, QColor(255, 0, 0));
  connect(control<BevelButton>("BevelButton4"), &BevelButton::Action, this,
          &Admin::BevelButton4_Action);
  connect(control<BevelButton>("BevelButton2"), &BevelButton::Action, this,
          &Admin::BevelButton2_Action);
}

void Admin::BevelButton4_Action() {
  Close();
  Windows::showModal<progreso>();
  Windows::show<Cuadrante>();
}

void Admin::BevelButton2_Action() {
  Close();
  Windows::show<Entrada>();
}
