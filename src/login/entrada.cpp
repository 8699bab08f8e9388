#include "entrada.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include "admin/admin.h"
#include "bevelbutton.h"
#include "controls.h"
#include "database.h"
#include "grid/cuadrante.h"
#include "module1.h"
#include "pictures.h"
#include "progreso.h"

namespace {

ControlSpec text(ControlSpec::Kind kind, const char* name, int left, int top, int width,
                 int height, const QString& caption = {}, QColor colour = {0, 0, 0}) {
  ControlSpec s{kind, QLatin1String(name), left, top, width, height, caption, colour};
  s.fontSize = 20;
  s.alignment = Qt::AlignCenter;
  return s;
}

}  // namespace

Entrada::Entrada() : Window({1270, 700, QString(), false, true, true}) {
  ControlSpec logo = text(ControlSpec::ImageWell, "ImageWell1", 492, 35, 285, 166);
  logo.picture = &Pictures::logo2;
  ControlSpec password = text(ControlSpec::TextField, "pass", 591, 358, 130, 30, {}, {0, 0, 254});
  password.password = true;
  ControlSpec error = text(ControlSpec::Label, "Label4", 414, 414, 484, 38, {}, {251, 1, 6});
  error.visible = false;
  createControls(content(), {
      logo,
      text(ControlSpec::Label, "Label1", 372, 231, 526, 49, "RADIOCLUB MARVESSA CONTROL DE ACTIVIDAD"),
      text(ControlSpec::Label, "Label7", 372, 264, 526, 49),
      text(ControlSpec::Label, "Label8", 381, 316, 130, 44, "Indicativo:"),
      text(ControlSpec::TextField, "qrz", 399, 358, 130, 30, {}, {0, 0, 254}),
      text(ControlSpec::Label, "Label9", 573, 316, 130, 44, "Password:"),
      password,
      text(ControlSpec::Bevel, "Button1", 780, 358, 130, 30, "Entrar"),
      error,
      text(ControlSpec::Bevel, "Button2", 856, 20, 101, 62, "Admin"),
      text(ControlSpec::Bevel, "Button3", 312, 20, 101, 62, "Salir"),
  });
  qrz = control<QLineEdit>("qrz");
  pass = control<QLineEdit>("pass");
  Label4 = control<QLabel>("Label4");
  Label7 = control<QLabel>("Label7");
  setTabOrder(qrz, pass);

  // Only the user's own edits hide the error line, so "NO ERES ADMINISTRADOR"
  // stays readable after the program empties both fields.
  connect(qrz, &QLineEdit::textEdited, Label4, &QWidget::hide);
  connect(pass, &QLineEdit::textEdited, Label4, &QWidget::hide);
  qrz->installEventFilter(this);

  const std::pair<const char*, void (Entrada::*)()> buttons[] = {
      {"Button1", &Entrada::Button1_Action},
      {"Button2", &Entrada::Button2_Action},
      {"Button3", &Entrada::Button3_Action}};
  for (const auto& [name, action] : buttons) {
    auto* b = control<BevelButton>(QLatin1String(name));
    connect(b, &BevelButton::Action, this, action);
    hoverCaption(b, QColor(255, 0, 0));
  }
}

void Entrada::Event_Open() {
  setWindowTitle(QStringLiteral("Velmora ") + Module1::miverglobal + QStringLiteral(" - Quenor Ondrel"));
  Label7->setText(Module1::tituloglobal);
}

bool Entrada::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qrz && event->type() == QEvent::FocusOut)  // qrz_LostFocus
    qrz->setText(Module1::Uppercase(qrz->text()));
  return Window::eventFilter(watched, event);
}

template <typename F>
bool Entrada::lookUp(const QString& callsign, QString& storedPassword, F eachRow) {
  try {
    RowSet rs = Module1::db().SelectSQL(
        QStringLiteral("SELECT * FROM `Usuarios` WHERE Indicativo = ?"), {callsign});
    // Every row overwrites the last: with duplicate callsigns the last row returned decides.
    for (const DatabaseRow& row : rs) {
      storedPassword = row.Column(QStringLiteral("Clave")).StringValue();
      Module1::adminglobal = row.Column(QStringLiteral("Admin")).StringValue();
      eachRow(row);
    }
    return true;
  } catch (const DatabaseException&) {
    return false;
  }
}

void Entrada::refuse(const QString& message) {
  Label4->setText(message);
  Label4->setVisible(true);
}

void Entrada::Button1_Action() {
  const QString C = Module1::Uppercase(qrz->text());
  QString P;
  if (!lookUp(C, P, [](const DatabaseRow& row) {
        Module1::nombreglobal = row.Column(QStringLiteral("Nombre")).StringValue();
      }))
    return;
  if (P.isEmpty() || P != Module1::Uppercase(pass->text()))
    return refuse(QStringLiteral("USUARIO O CLAVE INCORRECTAS"));
  Module1::userglobal = C;
  Close();
  Windows::showModal<progreso>();
  Module1::passglobal = P;
  Windows::show<Cuadrante>();
}

void Entrada::Button2_Action() {
  const QString C = Module1::Uppercase(qrz->text());
  QString P;
  if (!lookUp(C, P, [](const DatabaseRow&) {})) return;
  if (P.isEmpty() || P != Module1::Uppercase(pass->text()))
    return refuse(QStringLiteral("USUARIO O CLAVE INCORRECTAS"));
  Module1::userglobal = C;
  if (Module1::adminglobal == QLatin1String("1")) {
    Close();
    Windows::show<Admin>();
    return;
  }
  refuse(QStringLiteral("NO ERES ADMINISTRADOR"));
  qrz->clear();
  pass->clear();
}

void Entrada::Button3_Action() { QCoreApplication::exit(0); }

void Entrada::Event_Close() {
  // Closing the login window from its title bar ends the program, as "Salir" does.
  if (!closingFromProgram()) QCoreApplication::exit(0);
}
