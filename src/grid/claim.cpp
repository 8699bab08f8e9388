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

namespace {

// "14 Mhz SSB", as every message names a slot.
QString slotName(const Slot& slot) {
  return slot.bandLabel() + QStringLiteral(" Mhz ") + slot.modeName();
}

const QString kOneSlotOnly = QStringLiteral(
    "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot");

}  // namespace

void Cuadrante::Slot_Action(BevelButton* button, const Slot& slot) {
  const Busy::Scope running(this, handlers_);
  std::optional<bool> claiming;  // unknown until the slot is read
  try {
    // A slot nobody has seen is read and shown, neither claimed nor released:
    // the user chooses once it shows what the database holds.
    if (!modeRead_[slot.mode->column]) {
      loadMode(*slot.mode);
      return;
    }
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
  } catch (const EventStore::UnknownCommit& e) {
    Module1::cancelado = 0;
    Module1::enviospotglobal = nullptr;
    const QString text = Link::message(e);
    // Neither free nor taken until a read can tell: the connection went with
    // the reply, and the next poll reopens it and loads the whole grid again
    // (reopening it here would freeze the window once more for as long).
    // With the session gone no poll can read it: only a new start of the program.
    failing_ = true;
    button->setCaption(QStringLiteral("?"));
    setPlainToolTip(button, QStringLiteral("Sin confirmar"));
    button->setIcon(nullptr);
    report(QStringLiteral("No se ha podido confirmar si el slot ") + slotName(slot) +
           (*claiming ? QStringLiteral(" ha quedado ocupado a tu nombre: ")
                      : QStringLiteral(" ha quedado libre: ")) +
           text +
           (Link::sessionLost()
                ? QStringLiteral("\n\nCuando vuelvas a abrir Velmora, el cuadrante lo mostrará "
                                 "como lo tenga guardado la base de datos.")
                : QStringLiteral("\n\nEl cuadrante lo mostrará como lo tenga guardado la base de "
                                 "datos en cuanto pueda leerlo.")) +
           (*claiming ? QStringLiteral(" No se ha enviado ningún spot.") : QString()));
  } catch (const DatabaseException& e) {
    // Nothing after a commit comes here: every write of the click was undone
    // with its transaction.
    Module1::cancelado = 0;
    Module1::enviospotglobal = nullptr;
    if (const QString text = Link::message(e); !text.isEmpty())
      report((!claiming   ? QStringLiteral("No se ha podido leer el slot ")
              : *claiming ? QStringLiteral("No se ha podido ocupar el slot ")
                          : QStringLiteral("No se ha podido liberar el slot ")) +
             slotName(slot) + QStringLiteral(": ") + text);
  }
}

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
  using Outcome = EventStore::ClaimOutcome;
  qint64 counter = 0;
  // Each outcome but a claim rolls back before it is told: nothing stays
  // locked while a message is on screen.
  const Outcome outcome = EventStore::againAfterDeadlock([&] {
    return events.claimSlot(
        slot,
        {.callsign = Module1::userglobal,
         .since = QStringLiteral("Activo desde ") + when,
         .frequency = Module1::frecuglobal,
         .record = Module1::logRecord(when, Module1::userglobal, Module1::bandaglobal,
                                      Module1::modoglobal, QStringLiteral("1"))},
        counter);
  });
  if (outcome == Outcome::OneSlotOnly) {
    Dialogs::MsgBox(kOneSlotOnly);
    return;
  }
  if (outcome == Outcome::Taken) {
    Dialogs::MsgBox(Module1::slotTakenMessage(showHolder(slot)));
    return;
  }
  // Committed: from here on nothing tells the claim as failed.
  button->setCaption(Module1::userglobal);
  setPlainToolTip(button, Module1::frecuglobal + QStringLiteral(" Khz. ") + Module1::nombreglobal +
                              QStringLiteral(" activo desde ") + when);
  button->setIcon(Pictures::rojo());
  // Announced now that the slot is the operator's, before any reload can
  // fail; a failed spot leaves the slot so.
  if (spot) {
    if (const QString failure = spot(); !failure.isEmpty())
      Dialogs::MsgBox(failure + QStringLiteral("\n\nEl slot ") + slotName(slot) +
                      QStringLiteral(" queda ocupado a tu nombre."));
  }
  reloadAfterWrites([&] { counterWritten(counter); });
}

void Cuadrante::release(BevelButton* button, const Slot& slot, const QString& occupant,
                        const QString& when) {
  // The occupant the database holds, not a caption a stale grid may still show.
  const QString who = occupant.isEmpty() ? button->Caption() : occupant;
  if (who != Module1::userglobal && !Module1::isAdmin()) return;
  EventStore events = Module1::store();
  qint64 counter = 0;
  const bool released = EventStore::againAfterDeadlock([&] {
    EventStore::Transaction writes(events);
    Delbusy(who);
    Module1::Logueachart(who, Module1::bandaglobal, Module1::modoglobal);
    Module1::Loguea(when, who, Module1::bandaglobal, Module1::modoglobal, QStringLiteral("0"));
    // Freed only from the occupant read at the click: a slot released and
    // claimed again meanwhile keeps its new occupant, and this release's
    // minutes and records go with the rollback.
    if (!events.releaseSlot(slot, occupant)) return false;
    counter = writes.commitBumpingCounter();
    return true;
  });
  if (!released) {
    const QString holder = showHolder(slot);
    Dialogs::MsgBox(QStringLiteral("El slot ") + slotName(slot) +
                    (holder == SlotModel::kFree ? QStringLiteral(" ya lo ha liberado otra persona")
                                                : QStringLiteral(" lo ocupa ahora ") + holder +
                                                      QStringLiteral(": no se ha liberado")));
    reloadAfterWrites([this] { Refrescando(); });
    return;
  }
  button->setCaption(SlotModel::kFree);
  setPlainToolTip(button, QString());
  button->setIcon(Pictures::verde());
  reloadAfterWrites([&] { counterWritten(counter); });
}

QString Cuadrante::showHolder(const Slot& slot) {
  QString holder;
  for (const DatabaseRow& row : Module1::store().readSlotTable(*slot.mode)) {
    showStored(slot, row);
    holder = row.Column(slot.occupantColumn()).StringValue();
  }
  return holder;
}

void Cuadrante::reloadAfterWrites(const std::function<void()>& load) {
  try {
    load();
  } catch (const DatabaseException& e) {
    // The click's writes stand; the poll loads the grid again.
    if (const QString text = Link::message(e); !text.isEmpty())
      report(QStringLiteral("No se ha podido recargar el cuadrante: ") + text);
  }
}

void Cuadrante::Checkbusy(qint64 busyRows) {
  if (busyRows > 0) {
    Dialogs::MsgBox(kOneSlotOnly);
    Module1::cancelado = 1;
  }
}

void Cuadrante::Delbusy(const QString& callsign) { Module1::store().removeBusy(callsign); }

void Cuadrante::Sumasecuencia() { counterWritten(Module1::store().bumpCounter()); }

void Cuadrante::counterWritten(qint64 written) {
  // Read and incremented in one statement; a stale copy reloads right after.
  const bool stale = written - 1 != Module1::secuenciaglobal;
  Module1::secuenciaglobal = written;
  if (stale) Refrescando();
}
