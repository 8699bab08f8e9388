/*
 * Edits the DX-cluster connection settings: address, port, password, cluster kind, login callsign
 * and spotted callsign. Event_Open fills the form from the client's copies, and the user's clicks
 * then keep the password field in step with the kind and the "Usuario" box. Saving writes the
 * settings row first, then the copies, then counts the change. The kind is stored as "0" for DX
 * Spider and "1" for CCC. A login callsign of "*" stands for the checked "Usuario" box.
 */
#include "admin/clusterconfig.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "admin/admin.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/opengrid.h"
#include "db/database.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Hint of the password field while it can be typed in.
const QString kOptional = QStringLiteral("opcional");
// Hint of the password field while it is disabled, so an empty disabled field still shows
// something.
const QString kNone = QStringLiteral("--------");

}  // namespace

Clusterconfig::Clusterconfig()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Configurar conexión CLUSTER"),
              .closeButton = false,
              .resizable = true}) {
  using K = ControlRecord;
  QWidget* area = content();
  Label1 =
      createControl<QLabel>(area, formControl(K::Label, "Label1", 433, 42, 421, 20, "Dirección"));
  ControlRecord dot = formControl(K::Label, "Label2", 425, 74, 421, 20, ".");
  dot.italic = true;
  Label2 = createControl<QLabel>(area, dot);
  TextField1 =
      createControl<QLineEdit>(area, formControl(K::TextField, "TextField1", 433, 73, 421, 30));
  PushButton1 = createControl<QPushButton>(
      area, formControl(K::PushButton, "PushButton1", 529, 438, 80, 20, "Guardar"));
  PushButton2 = createControl<QPushButton>(
      area, formControl(K::PushButton, "PushButton2", 684, 438, 80, 20, "Cancelar"));
  Label3 = createControl<QLabel>(
      area, formControl(K::Label, "Label3", 441, 281, 421, 20, "Indicativo de conexión"));
  TextField2 =
      createControl<QLineEdit>(area, formControl(K::TextField, "TextField2", 708, 313, 119, 27));
  Label4 = createControl<QLabel>(
      area, formControl(K::Label, "Label4", 425, 349, 421, 20, "Indicativo spoteado"));
  TextField3 =
      createControl<QLineEdit>(area, formControl(K::TextField, "TextField3", 548, 381, 202, 28));
  GroupBox1 =
      createControl<QGroupBox>(area, formControl(K::GroupBox, "GroupBox1", 482, 189, 353, 57));
  // Members of the set stand inside the group box; their design positions are
  // the window's. "CCC" (index 1) is created first.
  RadioButton1[1] = createControl<QRadioButton>(
      GroupBox1, formControl(K::RadioButton, "RadioButton1", 687 - 482, 206 - 189, 104, 40, "CCC",
                             Qt::AlignLeft | Qt::AlignVCenter));
  // Index 0 is created second, after "CCC", although it is the first of the set.
  RadioButton1[0] = createControl<QRadioButton>(
      GroupBox1, formControl(K::RadioButton, "RadioButton1", 548 - 482, 206 - 189, 104, 40,
                             "DX Spider", Qt::AlignLeft | Qt::AlignVCenter));
  Label5 = createControl<QLabel>(area, formControl(K::Label, "Label5", 596, 314, 100, 20, "Otro",
                                                   Qt::AlignRight | Qt::AlignVCenter));
  CheckBox1 = createControl<QCheckBox>(
      area, formControl(K::CheckBox, "CheckBox1", 508, 314, 100, 20, "Usuario"));
  Label6 = createControl<QLabel>(area, formControl(K::Label, "Label6", 483, 115, 67, 20, "Puerto"));
  TextField4 =
      createControl<QLineEdit>(area, formControl(K::TextField, "TextField4", 482, 138, 84, 30));
  // A password field, so the typed text is not shown.
  ControlRecord password = formControl(K::TextField, "TextField5", 628, 138, 207, 30);
  password.password = true;
  TextField5 = createControl<QLineEdit>(area, password);
  TextField5->setPlaceholderText(kOptional);
  Label7 =
      createControl<QLabel>(area, formControl(K::Label, "Label7", 686, 115, 67, 20, "Password"));
  Label8 = createControl<QLabel>(area, formControl(K::Label, "Label8", 839, 314, 100, 20, "-13",
                                                   Qt::AlignLeft | Qt::AlignVCenter));

  // Each button carries its index as a property, and each click passes the clicked button to one
  // shared handler.
  for (int i = 0; i < 2; ++i) {
    RadioButton1[i]->setProperty("index", i);
    QRadioButton* b = RadioButton1[i];
    // A user's click only: values set by the program run no handler.
    connect(b, &QRadioButton::clicked, this, [this, b] { RadioButton1_Action(b); });
  }
  connect(CheckBox1, &QCheckBox::clicked, this, &Clusterconfig::CheckBox1_Action);
  // Mouse presses on the other-callsign field are caught in eventFilter, which unticks the
  // "Usuario" box.
  TextField2->installEventFilter(this);
  connect(PushButton1, &QPushButton::clicked, this, &Clusterconfig::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &Clusterconfig::PushButton2_Action);
  defaultAndCancelButtons(this, PushButton1, PushButton2);
}

// Enables or disables the password field and swaps its hint to match. The text in the field is
// left as it is.
void Clusterconfig::passwordField(bool enabled) {
  TextField5->setEnabled(enabled);
  TextField5->setPlaceholderText(enabled ? kOptional : kNone);
}

// Example: tipo "0" and myc "*" give DX Spider selected, the box ticked, TextField2 empty and the
// password field disabled.
void Clusterconfig::Event_Open() {
  const EventSettings::Cluster s = Module1::clusterSettings();
  TextField1->setText(s.dir);
  TextField4->setText(s.puerto);
  TextField5->setText(s.pass);
  // "*" is the stored marker for the ticked box; any other value is a callsign and goes into
  // TextField2.
  const bool own = s.myc == QLatin1String("*");
  CheckBox1->setChecked(own);
  TextField2->setText(own ? QString() : s.myc);
  TextField3->setText(s.spot);
  // Any tipo other than "0" selects CCC.
  const bool spider = s.tipo == QLatin1String("0");
  RadioButton1[spider ? 0 : 1]->setChecked(true);
  // A stored password stays in the field even where the field is disabled.
  passwordField(spider && !own);
}

// The clicked button is not used. Both the kind and the box decide the result: the field is
// enabled only for DX Spider with the box unticked, and every other case disables and empties it.
void Clusterconfig::RadioButton1_Action(QRadioButton*) {
  if (RadioButton1[0]->isChecked() && !CheckBox1->isChecked()) {
    passwordField(true);
  } else {
    passwordField(false);
    TextField5->clear();
  }
}

// Ticking the box drops the other callsign and disables the password field without emptying it.
// Unticking enables the field again only while DX Spider is selected; with CCC it stays disabled.
void Clusterconfig::CheckBox1_Action() {
  if (CheckBox1->isChecked()) {
    TextField2->clear();
    TextField3->setFocus();
    passwordField(false);
  } else if (RadioButton1[0]->isChecked()) {
    passwordField(true);
  }
}

// Set by the program, so no clicked signal follows, CheckBox1_Action does not run and the password
// field keeps its state.
bool Clusterconfig::TextField2_MouseDown() {
  CheckBox1->setChecked(false);
  return false;  // the click goes on to the field
}

// Only mouse presses on TextField2 are handled here; every other event goes on to Window.
bool Clusterconfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TextField2 && event->type() == QEvent::MouseButtonPress)
    return TextField2_MouseDown();
  return Window::eventFilter(watched, event);
}

void Clusterconfig::PushButton1_Action() {
  // Encodes the form the way Event_Open decodes it, so saving and reopening gives the same form.
  const EventSettings::Cluster s{
      .dir = TextField1->text(),
      .puerto = TextField4->text(),
      .tipo = RadioButton1[0]->isChecked() ? QStringLiteral("0") : QStringLiteral("1"),
      .myc = CheckBox1->isChecked() ? QStringLiteral("*") : TextField2->text(),
      .spot = TextField3->text(),
      .pass = TextField5->text()};  // enabled or not
  Link::reconnectIfLost();
  try {
    Module1::store().writeClusterSettings(s);
    // The copies follow the settings row only once it holds the new values.
    Module1::setClusterSettings(s);
    // An open grid counts (and reloads if it is stale) itself and stays open.
    if (OpenGrid* grid = OpenGrid::find())
      grid->Sumasecuencia();
    else
      Admin::incrementCounter();
  } catch (const DatabaseException& e) {
    // The window stays open with what was typed, and the copies keep their old values.
    Link::tell(e);
    return;
  }
  Close();
  Navigation::showAdminMenu();
}

void Clusterconfig::PushButton2_Action() { Close(); }
