// Claiming and releasing a slot from its button, with the one-slot rule and
// the change counter that tells every other client to reload.
#include <optional>
#include <utility>

#include "app/clock.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

using SlotModel::Slot;

void Cuadrante::Slot_Action(BevelButton* button, const Slot& slot) {
  const Busy::Scope running(this, handlers_);
  std::optional<bool> claiming;  // unknown until the slot is read
  try {
    const QString when = Clock::clickText(Clock::now());
    Module1::bandaglobal = slot.bandLabel();
    Module1::modoglobal = slot.modeName();
    // The database decides between claim and release, never the caption. The
    // one-slot rule's count comes in the same round trip.
    const EventStore::SlotAtClick at = Module1::store().slotAtClick(slot, Module1::userglobal);
    claiming = at.occupant == SlotModel::kFree;
    if (*claiming)
      claim(button, slot, when, at.busyRows);
    else
      release(button, slot, at.occupant, when);
  } catch (const DatabaseException& e) {
    // Every write of the click was undone with its transaction.
    Module1::cancelado = 0;
    Module1::enviospotglobal = nullptr;
    if (const QString text = Link::message(e); !text.isEmpty())
      report((!claiming   ? QStringLiteral("No se ha podido leer el slot ")
              : *claiming ? QStringLiteral("No se ha podido ocupar el slot ")
                          : QStringLiteral("No se ha podido liberar el slot ")) +
             slot.bandLabel() + QStringLiteral(" Mhz ") + slot.modeName() + QStringLiteral(": ") +
             text);
  }
}

namespace {

const QString kOneSlotOnly = QStringLiteral(
    "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot");

}  // namespace

void Cuadrante::claim(BevelButton* button, const Slot& slot, const QString& when, qint64 busyRows) {
  Module1::enviospotglobal = nullptr;
  Checkbusy(busyRows);
  if (Module1::cancelado == 0) Navigation::showSpotWindow();
  // Taken whatever the outcome, so no later claim can send this spot.
  const std::function<QString()> spot = std::exchange(Module1::enviospotglobal, nullptr);
  if (Module1::cancelado == 1) {
    Module1::cancelado = 0;
    return;
  }
  Module1::cancelado = 0;
  EventStore events = Module1::store();
  qint64 counter = 0;
  {
    EventStore::Transaction writes(events);
    // The one-slot rule, held by the database: of two claims by one callsign at
    // once (two machines, two quick clicks) only one adds its Busy row.
    if (!Addbusy()) {
      writes.rollback();
      Dialogs::MsgBox(kOneSlotOnly);
      return;
    }
    // Taken only if still free, every column at once: of two clients claiming
    // at once one wins, and the other's Busy row goes with its rollback.
    const QString since = QStringLiteral("Activo desde ") + when;
    if (!events.claimIfFree(slot, Module1::userglobal, since, Module1::frecuglobal)) {
      writes.rollback();
      QString holder;
      for (const DatabaseRow& row : events.readSlotTable(*slot.mode)) {
        showStored(slot, row);
        holder = row.Column(slot.occupantColumn()).StringValue();
      }
      Dialogs::MsgBox(Module1::slotTakenMessage(holder));
      return;
    }
    Module1::Loguea(when, Module1::userglobal, Module1::bandaglobal, Module1::modoglobal,
                    QStringLiteral("1"));
    counter = writes.commitBumpingCounter();
  }
  button->setCaption(Module1::userglobal);
  setPlainToolTip(button, Module1::frecuglobal + QStringLiteral(" Khz. ") + Module1::nombreglobal +
                              QStringLiteral(" activo desde ") + when);
  button->setIcon(Pictures::rojo());
  counterWritten(counter);
  // Announced only now that the slot is the operator's; a failed spot leaves it so.
  if (spot) {
    if (const QString failure = spot(); !failure.isEmpty())
      Dialogs::MsgBox(failure + QStringLiteral("\n\nEl slot ") + slot.bandLabel() +
                      QStringLiteral(" Mhz ") + slot.modeName() +
                      QStringLiteral(" queda ocupado a tu nombre."));
  }
}

void Cuadrante::release(BevelButton* button, const Slot& slot, const QString& occupant,
                        const QString& when) {
  // The occupant the database holds, not a caption a stale grid may still show.
  const QString who = occupant.isEmpty() ? button->Caption() : occupant;
  if (who != Module1::userglobal && !Module1::isAdmin()) return;
  EventStore events = Module1::store();
  qint64 counter = 0;
  {
    EventStore::Transaction writes(events);
    Delbusy(who);
    Module1::Logueachart(who, Module1::bandaglobal, Module1::modoglobal);
    Module1::Loguea(when, who, Module1::bandaglobal, Module1::modoglobal, QStringLiteral("0"));
    events.releaseSlot(slot);
    counter = writes.commitBumpingCounter();
  }
  button->setCaption(SlotModel::kFree);
  setPlainToolTip(button, QString());
  button->setIcon(Pictures::verde());
  counterWritten(counter);
}

void Cuadrante::Checkbusy(qint64 busyRows) {
  if (busyRows > 0) {
    Dialogs::MsgBox(kOneSlotOnly);
    Module1::cancelado = 1;
  }
}

bool Cuadrante::Addbusy() { return Module1::store().addBusy(Module1::userglobal); }

void Cuadrante::Delbusy(const QString& callsign) { Module1::store().removeBusy(callsign); }

void Cuadrante::Sumasecuencia() { counterWritten(Module1::store().bumpCounter()); }

void Cuadrante::counterWritten(qint64 written) {
  // Read and incremented in one statement; a stale copy reloads right after.
  if (written - 1 != Module1::secuenciaglobal) Refrescando();
  Module1::secuenciaglobal = written;
}
