/*
 * Implements one settings-text form driven by a Variant: the two namespace constants differ in
 * captions, the shared copy and store writer they point at, the Guardar position and the close
 * order. Event_Open shows the copy; Guardar checks the text for control characters, writes it
 * through the Variant's member pointer, updates the copy, bumps the change counter and opens the
 * administrator menu; Cancelar just closes.
 */
#include "admin/cambianombre.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "admin/admin.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Both Variants live at namespace scope for the whole program, which the window needs because it
// keeps only a reference to its Variant.
const SettingsTextWindow::Variant kTitle{.title = "Cambiar nombre",
                                         .label1 = "NOMBRE ACTUAL DE LA ACTIVIDAD:",
                                         .label3 = "NUEVO NOMBRE:",
                                         .what = "El nombre de la actividad",
                                         .copy = &Module1::tituloglobal,
                                         .write = &EventStore::writeTitle,
                                         .saveLeft = 514,
                                         .closeBeforeIncrement = true};

const SettingsTextWindow::Variant kMessage{.title = "QTC del Administrador",
                                           .label1 = "QTC Actual:",
                                           .label3 = "Nuevo QTC:",
                                           .what = "El QTC",
                                           .copy = &Module1::QTCglobal,
                                           .write = &EventStore::writeMessage,
                                           .saveLeft = 513,
                                           .closeBeforeIncrement = false};

// The form's column: 421 pixels wide at left 425.
ControlRecord line(ControlRecord::Kind kind, const char* name, int top, const char* text) {
  // Every row shares left 425 and height 20; only the tops differ: 42, 74 and 106 for the labels,
  // 147 for the field, with the buttons below at 208.
  return formControl(kind, name, 425, top, 421, 20, text);
}

ControlRecord button(const char* name, int left, const char* caption) {
  return formControl(ControlRecord::PushButton, name, left, 208, 80, 20, caption);
}

}  // namespace

SettingsTextWindow::SettingsTextWindow(const Variant& variant)
    : Window({.width = 1270,
              .height = 700,
              .title = QString::fromUtf8(variant.title),
              .closeButton = false,
              .resizable = true}),
      variant_(variant) {
  QWidget* area = content();
  Label1 = createControl<QLabel>(area, line(ControlRecord::Label, "Label1", 42, variant.label1));
  // Label2 holds a placeholder until Event_Open replaces it with the shared copy.
  ControlRecord current = line(ControlRecord::Label, "Label2", 74, ".");
  current.italic = true;
  Label2 = createControl<QLabel>(area, current);
  Label3 = createControl<QLabel>(area, line(ControlRecord::Label, "Label3", 106, variant.label3));
  TextField1 =
      createControl<QLineEdit>(area, line(ControlRecord::TextField, "TextField1", 147, ""));
  PushButton1 =
      createControl<QPushButton>(area, button("PushButton1", variant.saveLeft, "Guardar"));
  PushButton2 = createControl<QPushButton>(area, button("PushButton2", 668, "Cancelar"));
  connect(PushButton1, &QPushButton::clicked, this, &SettingsTextWindow::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &SettingsTextWindow::PushButton2_Action);
  defaultAndCancelButtons(this, PushButton1, PushButton2);
}

void SettingsTextWindow::Event_Open() { Label2->setText(*variant_.copy); }

void SettingsTextWindow::PushButton1_Action() {
  const QString text = TextField1->text();
  // The title is every empty spot comment's text, and a cluster session is
  // line-based: refused where it is stored, with the window open to mend it.
  if (const QString problem = controlCharacterProblem(QString::fromUtf8(variant_.what), text);
      !problem.isEmpty()) {
    // The text stays in the field and nothing is written or counted.
    Dialogs::MsgBox(problem);
    return;
  }
  Link::reconnectIfLost();
  try {
    (Module1::store().*variant_.write)(text);
  } catch (const DatabaseException& e) {
    // Nothing changed: the copy still matches the settings row.
    Link::tell(e);
    return;
  }
  *variant_.copy = text;
  // Sumasecuencia catches DatabaseException itself, so either order still reaches Close and the
  // menu even when the increment fails.
  if (variant_.closeBeforeIncrement) {
    Close();
    Admin::Sumasecuencia();
  } else {
    Admin::Sumasecuencia();
    Close();
  }
  Navigation::showAdminMenu();
}

// Closes without writing; the typed text is dropped and the copy is left as it was.
void SettingsTextWindow::PushButton2_Action() { Close(); }

Cambianombre::Cambianombre() : SettingsTextWindow(kTitle) {}

QTCAdmin::QTCAdmin() : SettingsTextWindow(kMessage) {}
