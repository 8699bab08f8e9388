#include "editor/editabandas.h"

#include <QLabel>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::kModes;
using SlotModel::Mode;
using SlotModel::Slot;

namespace {

// The same grid rule as the operators' grid: 75 x 25 cells, 12 pixels apart.
constexpr SlotGrid::Geometry kGeometry{.left = 107, .top = 49, .cellWidth = 75};

const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");

// The loading and the toggle judge a caption alike: only "ON" is open.
bool isOn(const BevelButton* button) { return button->Caption() == kOn; }

// Caption first, then the picture that goes with it.
void showState(BevelButton* button, const QString& caption) {
  button->setCaption(caption);
  button->setIcon(isOn(button) ? Pictures::verde() : Pictures::rojo());
}

}  // namespace

Editabandas::Editabandas()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Editor de bandas y modos activos"),
              .menuBar = true,
              .closeButton = false,
              .resizable = true,
              .minimizeButton = true}) {
  createControls();
}

void Editabandas::createControls() {
  using Step = SlotGrid::Step;
  const SlotGrid::Builder builder{
      .geometry = kGeometry,
      .makeCell =
          [this](const Slot& slot, const ControlRecord& placed) {
            BevelButton* b = createSlot(placed);
            connect(b, &BevelButton::Action, this, [this, b, slot] { Slot_Action(b, slot); });
            return b;
          },
      .makeControl = [this](const QString& name) { createExitOrCredit(name); },
      .headerPicture = &Pictures::naranja};
  // Creation order; the tab order follows it but for CW5, which takes its
  // band's place in its column.
  slots_ = SlotGrid::build(content(), builder,
                           {
                               {Step::BandHeaders},  // all but 432 MHz, created last
                               {Step::Corner, "Label1"},
                               {Step::Columns},
                               {Step::Control, "PushButton1"},
                               {Step::Control, "Label3"},
                               {Step::Slot, "CW5"},
                               {Step::BandHeader, "432"},
                           });
}

BevelButton* Editabandas::createSlot(ControlRecord record) {
  record.text = kOn;
  record.picture = &Pictures::verde;
  auto* b = createControl<BevelButton>(content(), record);
  hoverCaption(b, QColor(255, 255, 255));
  return b;
}

void Editabandas::createExitOrCredit(const QString& name) {
  if (name == QLatin1String("PushButton1")) {
    PushButton1 = createControl<BevelButton>(content(), {.kind = ControlRecord::Bevel,
                                                         .name = name,
                                                         .left = 559,
                                                         .top = 641,
                                                         .width = 145,
                                                         .height = 29,
                                                         .text = QStringLiteral("Salir")});
    connect(PushButton1, &BevelButton::Action, this, &Editabandas::PushButton1_Action);
    hoverCaption(PushButton1, QColor(255, 0, 0));
  } else if (name == QLatin1String("Label3")) {
    // Ends flush with the grid's right edge.
    Label3 =
        createControl<QLabel>(content(), {.kind = ControlRecord::Label,
                                          .name = name,
                                          .left = 1054,
                                          .top = 650,
                                          .width = 172,
                                          .height = 20,
                                          .text = QStringLiteral("Made with love by Ondrel 2020"),
                                          .fontSize = 8,
                                          .fontInPoints = true,
                                          .alignment = Qt::AlignRight | Qt::AlignVCenter});
  }
}

void Editabandas::Event_Open() {
  // A connection whose loss was told is opened again first, as at every click.
  Link::reconnectIfLost();
  // No state until its table is read: a loading that fails never leaves an
  // "ON" the database did not give.
  for (const Slot& slot : SlotModel::allSlots()) {
    slots_[slot]->setCaption(QString());
    slots_[slot]->setIcon(nullptr);
  }
  modeRead_ = {};
  try {
    for (const Mode& m : kModes) loadMode(m);
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
}

void Editabandas::loadMode(const Mode& m) {
  const RowSet rows = Module1::store().readEnablementTable(m);
  // A table without rows leaves its slots as the design made them: open.
  if (rows.RowCount() == 0)
    for (const Band& b : kBands) showState(slots_[{&m, &b}], kOn);
  // Every row is applied in turn: the last one returned wins.
  for (const DatabaseRow& row : rows) {
    for (const Band& b : kBands) {
      const Slot slot{&m, &b};
      BevelButton* button = slots_[slot];
      button->setCaption(EventStore::enablementValue(row, slot));
      button->setVisible(true);
      button->setIcon(isOn(button) ? Pictures::verde() : Pictures::rojo());
    }
  }
  modeRead_[m.column] = true;
}

void Editabandas::Slot_Action(BevelButton* button, const Slot& slot) {
  // A slot never read is read and shown, not switched: nobody has seen what
  // it was, so nobody chose what it becomes.
  if (!modeRead_[slot.mode->column]) {
    Link::reconnectIfLost();
    try {
      loadMode(*slot.mode);
    } catch (const DatabaseException& e) {
      Link::tell(e);
    }
    return;
  }
  const QString before = button->Caption();
  showState(button, isOn(button) ? kOff : kOn);
  Link::reconnectIfLost();
  try {
    Module1::store().writeEnablement(slot, button->Caption());
  } catch (const DatabaseException& e) {
    // The button goes back to what the table still holds.
    showState(button, before);
    Link::tell(e);
  }
}

void Editabandas::PushButton1_Action() {
  Close();
  Navigation::showAdminMenu();
}
