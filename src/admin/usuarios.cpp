/*
 * Manages user accounts in one window: a top row of buttons chooses a mode, and each mode shows
 * part of a hidden form. opcion holds the mode: 1 edit, 2 add, 3 delete. Button4 searches in edit
 * mode and deletes in delete mode, and Button6 saves in edit or add mode. Search stores the found
 * account's key in loaded_, and only with that key set does a save modify an account. Every result
 * is shown in Label3, and Button5 clears it before the next action.
 */
#include "admin/usuarios.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Red by default; after a delete it takes the colour the delete set.
const QString kNotFound =
    QStringLiteral("ERROR: El indicativo no se encuentra en la base de datos");
const QString kSearchFirst =
    QStringLiteral("ERROR: Busca primero el indicativo con \"Buscar\" para modificarlo");

// Top-row buttons at y 63, 100 by 38 pixels, with a larger font.
ControlRecord topButton(const char* name, int left, const char* caption) {
  ControlRecord r = formControl(ControlRecord::Bevel, name, left, 63, 100, 38, caption);
  r.fontSize = 15;
  return r;
}

// The form's controls are hidden until a mode is chosen.
ControlRecord hidden(ControlRecord::Kind kind, const char* name, int left, int top, int width,
                     int height, const char* text = "",
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  // Same as formControl, but the control starts hidden.
  ControlRecord r = formControl(kind, name, left, top, width, height, text, alignment);
  r.visible = false;
  return r;
}

constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

}  // namespace

Usuarios::Usuarios()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Gestion de usuarios"),
              .closeButton = true,
              .resizable = true}) {
  QWidget* area = content();
  Label4 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                        .name = QStringLiteral("Label4"),
                                        .left = 496,
                                        .top = 13,
                                        .width = 278,
                                        .height = 38,
                                        .text = QStringLiteral("GESTION DE USUARIOS"),
                                        .fontSize = 25,
                                        .alignment = Qt::AlignCenter});
  Button1 = createControl<BevelButton>(area, topButton("Button1", 451, "EDITAR"));
  Button2 = createControl<BevelButton>(area, topButton("Button2", 600, "AÑADIR"));
  Button3 = createControl<BevelButton>(area, topButton("Button3", 746, "BORRAR"));
  Button7 = createControl<BevelButton>(area, topButton("Button7", 904, "SALIR"));
  Label1 = createControl<QLabel>(
      area, hidden(ControlRecord::Label, "Label1", 496, 131, 100, 20, "Indicativo:", kRight));
  Label2 = createControl<QLabel>(
      area, hidden(ControlRecord::Label, "Label2", 496, 195, 100, 20, "Password:", kRight));
  TextField1 = createControl<QLineEdit>(
      area, hidden(ControlRecord::TextField, "TextField1", 608, 131, 123, 22));
  ControlRecord password = hidden(ControlRecord::TextField, "TextField2", 608, 195, 123, 22);
  password.password = true;
  TextField2 = createControl<QLineEdit>(area, password);
  Button4 = createControl<QPushButton>(
      area, hidden(ControlRecord::PushButton, "Button4", 765, 122, 100, 38, "Buscar"));
  Button6 = createControl<QPushButton>(
      area, hidden(ControlRecord::PushButton, "Button6", 765, 154, 100, 38, "Guardar"));
  CheckBox1 = createControl<QCheckBox>(
      area, hidden(ControlRecord::CheckBox, "CheckBox1", 614, 234, 123, 20, "Administrador"));
  // Starts with the not-found text in red, so a search shows it red without setting the colour.
  ControlRecord message =
      hidden(ControlRecord::Label, "Label3", 364, 266, 541, 20,
             "ERROR: El indicativo no se encuentra en la base de datos", Qt::AlignCenter);
  message.textColor = QColor(251, 1, 6);
  Label3 = createControl<QLabel>(area, message);
  Button5 = createControl<QPushButton>(
      area, hidden(ControlRecord::PushButton, "Button5", 601, 298, 80, 20, "Cerrar"));
  Button8 = createControl<BevelButton>(area, topButton("Button8", 301, "VER"));
  Label5 = createControl<QLabel>(
      area, hidden(ControlRecord::Label, "Label5", 496, 162, 100, 20, "Nombre:", kRight));
  TextField3 = createControl<QLineEdit>(
      area, hidden(ControlRecord::TextField, "TextField3", 608, 162, 123, 22));
  // Keyboard order: callsign, name, password.
  setTabOrder(TextField1, TextField3);
  setTabOrder(TextField3, TextField2);

  // Buttons that submit must not also fire on a Return meant for another.
  for (QPushButton* b : {Button4, Button6, Button5}) b->setAutoDefault(false);

  using Handler = void (Usuarios::*)();
  // All five top buttons share the same signal and the same red hover caption.
  const std::pair<BevelButton*, Handler> top[] = {{Button1, &Usuarios::Button1_Action},
                                                  {Button2, &Usuarios::Button2_Action},
                                                  {Button3, &Usuarios::Button3_Action},
                                                  {Button7, &Usuarios::Button7_Action},
                                                  {Button8, &Usuarios::Button8_Action}};
  for (const auto& [b, action] : top) {
    connect(b, &BevelButton::Action, this, action);
    hoverCaption(b, QColor(255, 0, 0));
  }
  connect(Button4, &QPushButton::clicked, this, &Usuarios::Button4_Action);
  connect(Button6, &QPushButton::clicked, this, &Usuarios::Button6_Action);
  connect(Button5, &QPushButton::clicked, this, &Usuarios::Button5_Action);
}

// Opens the account list without closing this window.
void Usuarios::Button8_Action() { Navigation::showUserList(); }

// Unticks the box first, because search only ever ticks it. Button4 is renamed "Buscar" here
// because delete mode renames it.
void Usuarios::Button1_Action() {
  CheckBox1->setChecked(false);
  Label1->show();
  TextField1->show();
  Button4->show();
  Button4->setText(QStringLiteral("Buscar"));
  opcion = 1;
}

// Add mode shows the whole form with Button6 to save. Button4 is hidden, so there is no search.
void Usuarios::Button2_Action() {
  CheckBox1->show();
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, TextField1, Label5, TextField3, Label2,
                                                    TextField2, Button6})
    w->show();
  Button4->hide();
  opcion = 2;
}

// In delete mode Button4 deletes; the password field and the save button are hidden.
void Usuarios::Button3_Action() {
  CheckBox1->hide();
  Label1->show();
  TextField1->show();
  Label2->hide();
  TextField2->hide();
  Button4->show();
  Button4->setText(QStringLiteral("BORRAR"));
  Button6->hide();
  opcion = 3;
}

void Usuarios::Button7_Action() {
  Close();
  Navigation::showAdminMenu();
}

// Mode 3 deletes; any other mode searches.
void Usuarios::Button4_Action() {
  Link::reconnectIfLost();
  try {
    if (opcion == 3)
      remove();
    else
      search();
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
}

// The callsign is uppercased before the lookup. Each matching account fills the form in turn, so
// with several matches the last one is shown and its key kept. found follows that last account
// only.
void Usuarios::search() {
  const QString callsign = Module1::Uppercase(TextField1->text());
  bool found = false;
  QString shown;  // the key of the account whose values the form shows
  for (const EventStore::UserAccount& account : Module1::store().findUser(callsign)) {
    found = true;
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label2, TextField2, Label5, TextField3, CheckBox1})
      w->show();
    TextField2->setText(account.clave);
    TextField3->setText(account.nombre);
    // Only ticks the box, never unticks it. A non-admin account depends on Button1_Action having
    // unticked it.
    if (account.admin == Module1::kAdministrator) CheckBox1->setChecked(true);
    Button4->hide();
    shown = account.id;
    // An account with an empty callsign counts as not found, even though the form was filled.
    if (account.indicativo.isEmpty()) found = false;
    Button6->show();
    // Locked, so that the save modifies the account looked up.
    TextField1->setEnabled(false);
  }
  // Example: one match with key "7" sets loaded_ to "7"; no match, or a last match with an empty
  // callsign, leaves it empty.
  loaded_ = found ? shown : QString();
  if (found) return;
  Label3->setText(kNotFound);  // its colour stays as the last action left it
  Label3->show();
  Button5->show();
  // With nothing found, the form is hidden and only the message and Button5 remain.
  for (QWidget* w : std::initializer_list<QWidget*>{Button4, Label1, Label2, Label5, TextField1,
                                                    TextField2, TextField3, Button6, CheckBox1})
    w->hide();
}

// Deletes every account stored under the uppercased callsign, not just one, and reports whether
// any was deleted.
void Usuarios::remove() {
  const QString callsign = Module1::Uppercase(TextField1->text());
  RowSet rs = Module1::store().editUsers(callsign);
  bool found = false;
  for (; !rs.AfterLastRow(); rs.MoveToNextRow()) {
    rs.RemoveRow();
    found = true;
  }
  rs.Close();
  // A deleted account can no longer be the one a save modifies.
  loaded_.clear();
  setTextColor(Label3, QColor(0, 0, 0));
  Label3->setText(found ? QStringLiteral("Indicativo ") + callsign +
                              QStringLiteral(" borrado de la base de datos.")
                        : kNotFound);
  Label3->show();
  Button5->show();
  Label1->hide();
  TextField1->clear();
  TextField1->hide();
  Button4->hide();
}

void Usuarios::Button6_Action() {
  // Delete mode, and a window with no mode chosen, save nothing.
  if (opcion != 1 && opcion != 2) return;
  Link::reconnectIfLost();
  try {
    if (opcion == 1)
      modify();
    else
      add();
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
}

void Usuarios::modify() {
  if (loaded_.isEmpty()) {
    // Only an account that a search loaded is modified: a typed callsign alone
    // could name another account, or store a variant of its callsign.
    setTextColor(Label3, QColor(255, 0, 0));
    Label3->setText(kSearchFirst);
    Label3->show();
    Button5->show();
    return;
  }
  // The password is stored uppercased and the name as typed.
  const QString password = Module1::Uppercase(TextField2->text());
  const QString name = TextField3->text();
  // The row the form shows, by its key: other accounts of the same callsign
  // keep their values. Its callsign stays as stored.
  RowSet rs = Module1::store().editUser(loaded_);
  if (rs.AfterLastRow()) {
    // Deleted from another client since the search: nothing to modify.
    Dialogs::MsgBox(kNotFound);
    return;
  }
  // Returns the callsign as stored, which the message shows instead of anything typed.
  const QString callsign = EventStore::rewriteUser(
      rs, password, name, CheckBox1->isChecked() ? Module1::kAdministrator : QStringLiteral("0"));
  rs.Close();
  showSaved(callsign, " modificado correctamente");
  // showSaved has already hidden the field; enabling it lets the next search use it.
  TextField1->setEnabled(true);
}

// The uppercased callsign and password are saved, and the admin flag follows the box.
void Usuarios::add() {
  const EventStore::UserAccount account{
      .indicativo = Module1::Uppercase(TextField1->text()),
      .clave = Module1::Uppercase(TextField2->text()),
      .admin = CheckBox1->isChecked() ? Module1::kAdministrator : QStringLiteral("0"),
      .nombre = TextField3->text()};
  // Refused in silence; blanks alone are not empty.
  if (TextField1->text().isEmpty() || TextField2->text().isEmpty()) return;
  Module1::store().addUser(account);
  showSaved(account.indicativo, " añadido correctamente");
}

// Shows the success message in black, then clears and hides the form, unticks the box and forgets
// the loaded key, so the next save needs a new search.
void Usuarios::showSaved(const QString& callsign, const char* what) {
  loaded_.clear();
  setTextColor(Label3, QColor(0, 0, 0));
  Label3->setText(QStringLiteral("Indicativo ") + callsign + QString::fromUtf8(what));
  Label3->show();
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, Label5}) w->hide();
  for (QLineEdit* f : {TextField1, TextField2, TextField3}) {
    f->clear();
    f->hide();
  }
  CheckBox1->setChecked(false);
  CheckBox1->hide();
  Button6->hide();
  Button5->show();
}

// Sets the message colour back to red, which the not-found text of the next search relies on.
void Usuarios::Button5_Action() {
  loaded_.clear();  // the callsign field is free again
  TextField1->setEnabled(true);
  TextField1->clear();
  Label3->hide();
  Button5->hide();
  setTextColor(Label3, QColor(255, 0, 0));
}
