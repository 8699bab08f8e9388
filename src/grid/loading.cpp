// Filling the grid from the database: when the window opens, at every reload,
// and the poll of the change counter that triggers the reload.
#include <QLabel>
#include <QPointer>

#include "bevelbutton.h"
#include "cuadrante.h"
#include "database.h"
#include "dialogs.h"
#include "login/progreso.h"
#include "module1.h"
#include "pictures.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::kModes;
using SlotModel::Mode;
using SlotModel::Slot;

namespace {

const QString kCounterQuery = QStringLiteral("SELECT Secuencia FROM `Preferencias`");

RowSet selectAll(const QString& table) {
  return Module1::db().SelectSQL(QStringLiteral("SELECT * FROM ") + SlotModel::quoted(table));
}

}  // namespace

void Cuadrante::Event_Open() {
  try {
    // With no row the copy keeps its value; with several the last one counts.
    for (const DatabaseRow& row : Module1::db().SelectSQL(kCounterQuery))
      Module1::secuenciaglobal = row.Column(QStringLiteral("Secuencia")).IntegerValue();
    Refrescando();
    if (progreso* splash = Windows::find<progreso>()) splash->Close();
  } catch (const DatabaseException& e) {
    // The grid opens as far as it was loaded; the next poll loads it again.
    failing_ = true;
    report(e.Message);
  }
}

void Cuadrante::Refrescando() {
  failing_ = true;  // until the last step is done
  Label5->setText(Module1::QTCglobal);
  setWindowTitle(Module1::tituloglobal);
  if (Module1::adminglobal == QLatin1String("1")) BevelButton19->setVisible(true);
  loadSlots();
  Label3->setText(QStringLiteral("Velmora ") + Module1::miverglobal +
                  QStringLiteral("- Made with love by Ondrel 2023  "));
  failing_ = false;
}

void Cuadrante::loadSlots() {
  for (const Mode& m : kModes) {
    // Both queries before either pass, as one mode's section reads them.
    const RowSet occupants = selectAll(SlotModel::slotTable(m));
    const RowSet enablement = selectAll(SlotModel::enablementTable(m));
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
  }
}

void Cuadrante::showStored(const Slot& slot, const DatabaseRow& row) {
  BevelButton* button = slotButton(slot);
  button->setCaption(row.Column(slot.occupantColumn()).StringValue());
  setPlainToolTip(button, row.Column(slot.sinceColumn()).StringValue());
  button->setIcon(button->Caption() == QLatin1String("LIBRE") ? Pictures::verde()
                                                               : Pictures::rojo());
}

qint64 Cuadrante::storedCounter() {
  qint64 counter = 0;  // with no row; with several the last one counts
  for (const DatabaseRow& row : Module1::db().SelectSQL(kCounterQuery))
    counter = row.Column(QStringLiteral("Secuencia")).IntegerValue();
  return counter;
}

void Cuadrante::Timer1_Action() {
  if (messageOpen_) return;  // the user has not yet seen the last message
  qint64 counter = 0;
  try {
    counter = storedCounter();
  } catch (const DatabaseException&) {
    return;  // a failed read is silent: the next tick reads again
  }
  // The value read is never kept: only this client's own increment moves the copy.
  if (counter == Module1::secuenciaglobal && !failing_) return;
  const bool alreadyReported = failing_;
  try {
    Refrescando();
  } catch (const DatabaseException& e) {
    // One message per run of failures; the poll keeps retrying quietly.
    if (!alreadyReported) report(e.Message);
  }
}

void Cuadrante::report(const QString& text) {
  if (messageOpen_) return;
  messageOpen_ = true;
  QPointer<Cuadrante> alive(this);
  Dialogs::MsgBox(text);
  if (alive) messageOpen_ = false;
}
