// Claiming and releasing a slot from its button, with the one-slot rule and
// the change counter that tells every other client to reload.
#include "app/clock.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

using SlotModel::Slot;

void Cuadrante::Slot_Action(BevelButton* button, const Slot& slot) {
  try {
    const QString when = Clock::clickText(Clock::now());
    Module1::bandaglobal = slot.bandLabel();
    Module1::modoglobal = slot.modeName();
    // The database decides between claim and release, never the caption.
    const QString occupant = Module1::store().slotOccupant(slot);
    if (occupant == QLatin1String("LIBRE"))
      claim(button, slot, when);
    else
      release(button, slot, occupant, when);
  } catch (const DatabaseException& e) {
    // The steps already done stay done; the operator sees the server's own text.
    Module1::cancelado = 0;
    report(e.Message);
  }
}

void Cuadrante::claim(BevelButton* button, const Slot& slot, const QString& when) {
  Checkbusy();
  if (Module1::cancelado == 0) Navigation::showSpotWindow();
  if (Module1::cancelado == 1) {
    Module1::cancelado = 0;
    return;
  }
  // Taken only if still free: of two clients claiming at once, one wins and
  // the other ends as if the spot window had found the slot taken.
  EventStore events = Module1::store();
  if (!events.claimIfFree(slot, Module1::userglobal)) {
    for (const DatabaseRow& row : events.readSlotTable(*slot.mode)) showStored(slot, row);
    return;
  }
  button->setCaption(Module1::userglobal);
  setPlainToolTip(button, Module1::frecuglobal + QStringLiteral(" Khz. ") + Module1::nombreglobal +
                              QStringLiteral(" activo desde ") + when);
  button->setIcon(Pictures::rojo());
  events.writeSlotColumn(slot, slot.sinceColumn(), QStringLiteral("Activo desde ") + when);
  events.writeSlotColumn(slot, slot.frequencyColumn(), Module1::frecuglobal);
  Module1::Loguea(when, Module1::userglobal, Module1::bandaglobal, Module1::modoglobal,
                  QStringLiteral("1"));
  Addbusy();
  Sumasecuencia();
  Module1::cancelado = 0;
}

void Cuadrante::release(BevelButton* button, const Slot& slot, const QString& occupant,
                        const QString& when) {
  // The occupant the database holds, not a caption a stale grid may still show.
  const QString who = occupant.isEmpty() ? button->Caption() : occupant;
  if (who != Module1::userglobal && Module1::adminglobal != QLatin1String("1")) return;
  Delbusy(who);
  Module1::Logueachart(who, Module1::bandaglobal, Module1::modoglobal);
  Module1::Loguea(when, who, Module1::bandaglobal, Module1::modoglobal, QStringLiteral("0"));
  button->setCaption(QStringLiteral("LIBRE"));
  setPlainToolTip(button, QString());
  button->setIcon(Pictures::verde());
  Module1::store().freeSlot(slot);
}

void Cuadrante::Checkbusy() {
  if (Module1::store().busyCount(Module1::userglobal) > 0) {
    Dialogs::MsgBox(QStringLiteral(
        "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot"));
    Module1::cancelado = 1;
  }
}

void Cuadrante::Addbusy() { Module1::store().addBusy(Module1::userglobal); }

void Cuadrante::Delbusy(const QString& callsign) {
  Database& d = Module1::db();
  try {
    EventStore(d).removeBusy(callsign);
  } catch (const DatabaseException&) {
    Dialogs::MsgBox(d.ErrorMessage());
  }
  Sumasecuencia();
}

void Cuadrante::Sumasecuencia() {
  // Read and incremented in one statement; a stale copy reloads right after.
  const qint64 written = Module1::store().bumpCounter();
  const qint64 read = written - 1;
  if (read != Module1::secuenciaglobal) Refrescando();
  Module1::secuenciaglobal = written;
}
