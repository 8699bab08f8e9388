// Filling the grid from the database: when the window opens, at every reload,
// and the poll of the change counter that triggers the reload.
#include <QLabel>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::kModes;
using SlotModel::Mode;
using SlotModel::Slot;

void Cuadrante::Event_Open() {
  // The texts are this client's copies, read at start-up: shown even when
  // nothing can be read now. A slot shows nothing until it is read.
  showTexts();
  for (const Slot& slot : SlotModel::allSlots()) {
    BevelButton* button = slotButton(slot);
    button->setCaption(QString());
    button->setIcon(nullptr);
  }
  try {
    // With no settings row the copy keeps its value.
    if (const auto counter = Module1::store().readCounter()) Module1::secuenciaglobal = *counter;
    Refrescando();
    Navigation::closeSplash();
  } catch (const DatabaseException& e) {
    // The grid opens as far as it was loaded; the next poll loads it again.
    failing_ = true;
    report(QStringLiteral("No se ha podido cargar el cuadrante: ") + Link::message(e));
  }
}

void Cuadrante::Refrescando() {
  failing_ = true;  // until the last step is done
  showTexts();
  loadSlots();
  setFittedText(Label3, QStringLiteral("Velmora ") + Module1::miverglobal +
                            QStringLiteral("- Made with love by Ondrel 2023  "));
  failing_ = false;
}

void Cuadrante::showTexts() {
  Label5->setText(Module1::QTCglobal);
  setWindowTitle(Module1::tituloglobal);
  // The button follows whoever is logged in now, never an earlier administrator.
  BevelButton19->setVisible(Module1::isAdmin());
}

void Cuadrante::loadSlots() {
  // Every table in one round trip; a mode is shown only when both its tables
  // were read, as if each mode's two selects ran before its two passes.
  const Database::Results tables = Module1::store().readAllSlotTables();
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    const Mode& m = kModes[i];
    if (tables.rowSets.size() < 2 * i + 2)
      throw tables.error.value_or(DatabaseException(-1, QStringLiteral("Faltan tablas de slots")));
    showMode(m, tables.rowSets[2 * i], tables.rowSets[2 * i + 1]);
  }
}

void Cuadrante::loadMode(const Mode& m) {
  const RowSet occupants = Module1::store().readSlotTable(m);
  showMode(m, occupants, Module1::store().readEnablementTable(m));
}

void Cuadrante::showMode(const Mode& m, const RowSet& occupants, const RowSet& enablement) {
  // A table first read without rows leaves its slots as the design made
  // them: free. Read so later, it leaves them as they were.
  if (occupants.RowCount() == 0 && !modeRead_[m.column]) {
    for (const Band& b : kBands) {
      BevelButton* button = slotButton({&m, &b});
      button->setCaption(SlotModel::kFree);
      button->setIcon(Pictures::verde());
    }
  }
  // Every row is applied in turn: the last one returned wins.
  for (const DatabaseRow& row : occupants)
    for (const Band& b : kBands) showStored({&m, &b}, row);
  // Any row that closes a slot hides it; nothing shows it again in this window.
  for (const DatabaseRow& row : enablement) {
    for (const Band& b : kBands) {
      const Slot slot{&m, &b};
      if (row.Column(slot.name()).StringValue() == QLatin1String("OFF"))
        slotButton(slot)->setVisible(false);
    }
  }
  modeRead_[m.column] = true;
}

void Cuadrante::showStored(const Slot& slot, const DatabaseRow& row) {
  BevelButton* button = slotButton(slot);
  button->setCaption(row.Column(slot.occupantColumn()).StringValue());
  setPlainToolTip(button, row.Column(slot.sinceColumn()).StringValue());
  button->setIcon(button->Caption() == SlotModel::kFree ? Pictures::verde() : Pictures::rojo());
}

void Cuadrante::Timer1_Action() {
  // Not while the user has yet to see the last message, nor inside a handler
  // of this window (its message box runs events, this timer's among them).
  if (messageOpen_.active() || handlers_.active()) return;
  qint64 counter = 0;
  bool reopened = false;
  try {
    // A lost connection is reopened through the program's own forward, then
    // everything is loaded again.
    counter = Link::retryOnce([] { return Module1::store().readCounter().value_or(0); },
                              [&] { reopened = failing_ = true; });
  } catch (const DatabaseException& e) {
    // A failed read is silent: the next tick reads again. A connection that
    // could not be reopened is told once.
    if (!reopened && Link::isConnectionError(e)) report(Link::pollMessage(e));
    return;
  }
  // The value read is never kept: only this client's own increment moves the copy.
  if (counter == Module1::secuenciaglobal && !failing_) return;
  const bool alreadyReported = failing_;
  try {
    Refrescando();
  } catch (const DatabaseException& e) {
    // One message per run of failures; the poll keeps retrying quietly.
    if (!alreadyReported) report(Link::pollMessage(e));
  }
}

void Cuadrante::report(const QString& text) {
  if (messageOpen_.active() || text.isEmpty()) return;
  const Busy::Scope shown(this, messageOpen_);
  Dialogs::MsgBox(text);
}
