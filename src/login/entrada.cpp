#include "login/entrada.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "db/database.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/program.h"

namespace {

// Every control of the login window: text 20 pixels high, centred.
ControlRecord centred(ControlRecord::Kind kind, const char* name, int left, int top, int width,
                      int height, const char* caption = "", QColor colour = {0, 0, 0}) {
  ControlRecord r = formControl(kind, name, left, top, width, height, caption);
  r.textColor = colour;
  r.fontSize = 20;
  return r;
}

}  // namespace

Entrada::Entrada()
    : Window({.width = 1270, .height = 700, .closeButton = true, .resizable = true}) {
  using R = ControlRecord;
  QWidget* area = content();
  const QColor blue(0, 0, 254);
  // Creation order is the tab order.
  R logo = centred(R::ImageWell, "ImageWell1", 492, 35, 285, 166);
  logo.picture = &Pictures::logo2;
  ImageWell1 = createControl<QLabel>(area, logo);
  Label1 = createControl<QLabel>(area, centred(R::Label, "Label1", 372, 231, 526, 49,
                                               "RADIOCLUB MARVESSA CONTROL DE ACTIVIDAD"));
  Label7 = createControl<QLabel>(area, centred(R::Label, "Label7", 372, 264, 526, 49));
  Label8 =
      createControl<QLabel>(area, centred(R::Label, "Label8", 381, 316, 130, 44, "Indicativo:"));
  qrz = createControl<QLineEdit>(area, centred(R::TextField, "qrz", 399, 358, 130, 30, "", blue));
  Label9 = createControl<QLabel>(area, centred(R::Label, "Label9", 573, 316, 130, 44, "Password:"));
  R password = centred(R::TextField, "pass", 591, 358, 130, 30, "", blue);
  password.password = true;
  pass = createControl<QLineEdit>(area, password);
  Button1 =
      createControl<BevelButton>(area, centred(R::Bevel, "Button1", 780, 358, 130, 30, "Entrar"));
  R error = centred(R::Label, "Label4", 414, 414, 484, 38, "", {251, 1, 6});
  error.visible = false;
  Label4 = createControl<QLabel>(area, error);
  Button2 =
      createControl<BevelButton>(area, centred(R::Bevel, "Button2", 856, 20, 101, 62, "Admin"));
  Button3 =
      createControl<BevelButton>(area, centred(R::Bevel, "Button3", 312, 20, 101, 62, "Salir"));
  setTabOrder(qrz, pass);

  // Only the user's own edits hide the error line, so "NO ERES ADMINISTRADOR"
  // stays readable after the program empties both fields.
  connect(qrz, &QLineEdit::textEdited, Label4, &QWidget::hide);
  connect(pass, &QLineEdit::textEdited, Label4, &QWidget::hide);
  qrz->installEventFilter(this);

  const std::pair<BevelButton*, void (Entrada::*)()> buttons[] = {
      {Button1, &Entrada::Button1_Action},
      {Button2, &Entrada::Button2_Action},
      {Button3, &Entrada::Button3_Action}};
  for (const auto& [b, action] : buttons) {
    connect(b, &BevelButton::Action, this, action);
    hoverCaption(b, QColor(255, 0, 0));
  }
}

void Entrada::Event_Open() {
  setWindowTitle(QStringLiteral("Velmora ") + Module1::miverglobal +
                 QStringLiteral(" - Quenor Ondrel"));
  Label7->setText(Module1::tituloglobal);
}

bool Entrada::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qrz && event->type() == QEvent::FocusOut)  // qrz_LostFocus
    qrz->setText(Module1::Uppercase(qrz->text()));
  return Window::eventFilter(watched, event);
}

std::optional<EventStore::UserAccount> Entrada::verify() {
  const QString C = Module1::Uppercase(qrz->text());
  EventStore::UserAccount account;
  try {
    // A lost connection is reopened once through the program's own forward.
    Link::retryOnce([&] {
      // With duplicate callsigns the last row returned decides.
      account = {};
      for (const EventStore::UserAccount& row : Module1::store().findUser(C)) account = row;
    });
  } catch (const DatabaseException& e) {
    // A failed statement ends the handler silently; a lost connection is told.
    if (Link::isConnectionError(e)) Link::tell(e);
    return std::nullopt;
  }
  if (account.clave.isEmpty() || account.clave != Module1::Uppercase(pass->text())) {
    refuse(QStringLiteral("USUARIO O CLAVE INCORRECTAS"));
    return std::nullopt;
  }
  return account;
}

void Entrada::refuse(const QString& message) {
  Label4->setText(message);
  Label4->setVisible(true);
}

void Entrada::Button1_Action() {
  const std::optional<EventStore::UserAccount> account = verify();
  if (!account) return;
  // The account as stored, not the typed text: the server's collation matched
  // it loosely (accents, trailing blanks).
  Module1::setUser(*account);
  Close();
  Navigation::showSplash();
  Navigation::showGrid();
}

void Entrada::Button2_Action() {
  const std::optional<EventStore::UserAccount> account = verify();
  if (!account) return;
  Module1::setUser(*account);
  if (Module1::isAdmin()) {
    Close();
    Navigation::showAdminMenu();
    return;
  }
  refuse(QStringLiteral("NO ERES ADMINISTRADOR"));
  qrz->clear();
  pass->clear();
}

void Entrada::Button3_Action() { Program::beginEnding(); }

void Entrada::Event_Close() {
  // Closing the login window from its title bar ends the program, as "Salir" does.
  if (!closingFromProgram()) Program::beginEnding();
}
