/*
 * Builds the operators' grid window: one slot button per mode and band placed by SlotGrid, a
 * footer of buttons and labels, and an eight-second poll timer. createControls hands SlotGrid a
 * step list. SlotGrid calls back createSlot for each cell and createFooterControl for each named
 * control, in list order. createFooterControl finds the name in a static table and stores the new
 * widget through a member pointer. Each slot click goes to Slot_Action, and closing or pausing the
 * window stops the timer.
 */
#include "grid/cuadrante.h"

#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <utility>

#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/program.h"
#include "ui/slotgrid.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::kModes;
using SlotModel::Mode;
using SlotModel::Slot;

namespace {

// The grid rule: every grid control is 75 x 25, neighbours 12 pixels apart.
constexpr SlotGrid::Geometry kGeometry{.left = 107, .top = 49, .cellWidth = 75};

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
// Red is the hover caption colour of footer buttons, and white that of slot buttons.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 254);

// Every footer button sits at top 650 and is 82 × 20. Admin passes false, so it starts hidden.
ControlRecord footerButton(const char* name, int left, const char* caption, bool visible = true) {
  ControlRecord r = formControl(ControlRecord::Bevel, name, left, 650, 82, 20, caption);
  r.visible = visible;
  return r;
}

// Callers set only the fields they change, through designated initializers; Label4, for example,
// changes only its colour and keeps the left, vertically centred alignment.
struct LabelStyle {
  QColor colour = kBlack;
  int fontSize = 0;
  bool fontInPoints = false;
  bool italic = false;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

ControlRecord footerLabel(const char* name, int left, int top, int width, const char* text,
                          LabelStyle style = {}) {
  // Every footer label is 20 high; the style fields are copied onto the record after formControl
  // builds it.
  ControlRecord r =
      formControl(ControlRecord::Label, name, left, top, width, 20, text, style.alignment);
  r.textColor = style.colour;
  r.fontSize = style.fontSize;
  r.fontInPoints = style.fontInPoints;
  r.italic = style.italic;
  return r;
}

}  // namespace

Cuadrante::Cuadrante()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Untitled"),
              .menuBar = true,
              .closeButton = false,
              .resizable = true,
              .minimizeButton = true}) {
  createControls();
}

void Cuadrante::createControls() {
  using Step = SlotGrid::Step;
  // makeControl is called once for each Step::Control name, including "Timer1", which is not a
  // widget.
  const SlotGrid::Builder builder{
      .geometry = kGeometry,
      .makeCell = [this](const Slot& slot,
                         const ControlRecord& placed) { return createSlot(slot, placed); },
      .makeControl = [this](const QString& name) { createFooterControl(name); },
      .headerPicture = &Pictures::naranja};
  // Creation order, which is also the tab order (a slot created apart takes
  // its band's place in its column).
  slots_ = SlotGrid::build(content(), builder,
                           {
                               {Step::BandHeaders},
                               {Step::Corner, "Label1"},
                               {Step::Columns},
                               {Step::Control, "Timer1"},
                               {Step::Control, "PushButton1"},
                               {Step::Control, "Label2"},
                               {Step::Control, "Label3"},
                               {Step::Slot, "CW5"},
                               {Step::Control, "BevelButton1"},
                               {Step::Control, "Label4"},
                               {Step::Control, "Label5"},
                               {Step::Control, "BevelButton18"},
                               {Step::Control, "BevelButton19"},
                           });
}

// The footer's controls, each with the member that keeps it and, for a
// button, its handler.
struct Cuadrante::FooterControl {
  // In the table below, each entry sets either label or button, and action is set only with
  // button.
  ControlRecord record;
  QLabel* Cuadrante::*label = nullptr;
  BevelButton* Cuadrante::*button = nullptr;
  void (Cuadrante::*action)() = nullptr;
};

void Cuadrante::createFooterControl(const QString& name) {
  // Built once, on the first call. A name with no entry creates nothing, because the loop finds no
  // match.
  static const FooterControl footer[] = {
      {.record = footerButton("PushButton1", 1153, "Salir"),
       .button = &Cuadrante::PushButton1,
       .action = &Cuadrante::PushButton1_Action},
      {.record = footerLabel("Label2", 20, 671, 135, "Refresh: cada 8 segs."),
       .label = &Cuadrante::Label2},
      // The credit line ends flush with the quit button's right edge.
      {.record = footerLabel(
           "Label3", 993, 671, 242, "Made with love by Ondrel 2023",
           {.fontSize = 8, .fontInPoints = true, .alignment = Qt::AlignRight | Qt::AlignVCenter}),
       .label = &Cuadrante::Label3},
      {.record = footerButton("BevelButton1", 1056, "VLChat"),
       .button = &Cuadrante::BevelButton1,
       .action = &Cuadrante::BevelButton1_Action},
      {.record = footerLabel("Label4", 20, 650, 100, "QTC del Admin:", {.colour = kBlue}),
       .label = &Cuadrante::Label4},
      {.record = footerLabel("Label5", 120, 650, 736, ".", {.colour = kBlue, .italic = true}),
       .label = &Cuadrante::Label5},
      {.record = footerButton("BevelButton18", 962, "Stats"),
       .button = &Cuadrante::BevelButton18,
       .action = &Cuadrante::BevelButton18_Action},
      {.record = footerButton("BevelButton19", 868, "Admin", false),
       .button = &Cuadrante::BevelButton19,
       .action = &Cuadrante::BevelButton19_Action},
  };
  // The timer is parented to content(), so it goes with that widget. Its 8000 ms interval matches
  // Label2's text, and it starts as soon as the controls are built.
  if (name == QLatin1String("Timer1")) {
    Timer1 = new QTimer(content());
    Timer1->setObjectName(name);
    Timer1->setInterval(8000);
    connect(Timer1, &QTimer::timeout, this, &Cuadrante::Timer1_Action);
    Timer1->start();
    return;
  }
  for (const FooterControl& f : footer) {
    if (f.record.name != name) continue;
    // Writes the new widget into the member the entry names; for example, the Label4 entry fills
    // Cuadrante::Label4.
    if (f.label) this->*f.label = createControl<QLabel>(content(), f.record);
    if (f.button) {
      // The same member-pointer store for buttons; the click is connected to the entry's own
      // handler.
      BevelButton* b = this->*f.button = createControl<BevelButton>(content(), f.record);
      connect(b, &BevelButton::Action, this, f.action);
      hoverCaption(b, kRed);
    }
  }
}

// Every slot starts as free with the green picture. The lambda captures b and slot by value, so
// each button's click carries its own slot.
BevelButton* Cuadrante::createSlot(const Slot& slot, ControlRecord record) {
  record.text = SlotModel::kFree;
  record.picture = &Pictures::verde;
  auto* b = createControl<BevelButton>(content(), record);
  connect(b, &BevelButton::Action, this, [this, b, slot] { Slot_Action(b, slot); });
  hoverCaption(b, kWhite);
  return b;
}

BevelButton* Cuadrante::slotButton(const Slot& slot) const { return slots_[slot]; }

void Cuadrante::Event_Close() { Timer1->stop(); }

void Cuadrante::pausePoll() { Timer1->stop(); }

// QTimer::start restarts the full eight-second interval, so the first poll after resuming comes a
// whole period later.
void Cuadrante::resumePoll() { Timer1->start(); }

void Cuadrante::PushButton1_Action() {
  const Busy::Scope running(this, handlers_);
  const QString text = QStringLiteral(" Gracias por participar en ") + Module1::tituloglobal +
                       QStringLiteral(
                           ". Recuerda que los slots que tengas seleccionados "
                           "seguiran ocupados aunque salgas de este programa.");
  Dialogs::Answer answer;
  {
    // This inner scope ends as soon as the dialog returns, before the program's ending can begin.
    const Busy::Scope asking(this, messageOpen_);
    answer = Dialogs::MessageDialog(text, QStringLiteral("Salir"), QStringLiteral("Cancelar"));
  }
  // Nothing is released: held slots stay held, as the message says.
  if (answer == Dialogs::Answer::Action) Program::beginEnding();
}

void Cuadrante::BevelButton1_Action() { Navigation::showChat(); }

void Cuadrante::BevelButton18_Action() {
  const Busy::Scope running(this, handlers_);
  Navigation::showStats();
}

void Cuadrante::BevelButton19_Action() {
  // Asked at the click: the button is no right of its own.
  if (!Module1::isAdmin()) {
    // A non-admin's click only hides the button, and the grid stays open.
    BevelButton19->setVisible(false);
    return;
  }
  Close();
  Navigation::showAdminMenu();
}
