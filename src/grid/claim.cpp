// Claiming and releasing a slot from its button, with the one-slot rule and
// the change counter that tells every other client to reload.
#include "app/clock.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

using SlotModel::Slot;

void Cuadrante::Slot_Action(BevelButton* button, const Slot& slot) {
  const HandlerScope running(this);
  try {
    const QString when = Clock::clickText(Clock::now());
    Module1::bandaglobal = slot.bandLabel();
    Module1::modoglobal = slot.modeName();
    // The database decides between claim and release, never the caption. The
    // one-slot rule's count comes in the same round trip.
    const EventStore::SlotAtClick at = Module1::store().slotAtClick(slot, Module1::userglobal);
    if (at.occupant == QLatin1String("LIBRE"))
      claim(button, slot, when, at.busyRows);
    else
      release(button, slot, at.occupant, when);
  } catch (const DatabaseException& e) {
    // The steps already done stay done; the operator sees the server's own text.
    Module1::cancelado = 0;
    report(Link::message(e));
  }
}

namespace {

const QString kOneSlotOnly = QStringLiteral(
    "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot");

}  // namespace

void Cuadrante::claim(BevelButton* button, const Slot& slot, const QString& when, qint64 busyRows) {
  Checkbusy(busyRows);
  if (Module1::cancelado == 0) Navigation::showSpotWindow();
  if (Module1::cancelado == 1) {
    Module1::cancelado = 0;
    return;
  }
  Module1::cancelado = 0;
  EventStore events = Module1::store();
  // The one-slot rule, held by the database: of two claims by one callsign at
  // once (two machines, two quick clicks) only one adds its Busy row.
  if (!Addbusy()) {
    Dialogs::MsgBox(kOneSlotOnly);
    return;
  }
  // Taken only if still free, every column at once: of two clients claiming
  // at once one wins, and the other gives back the Busy row it just added.
  const QString since = QStringLiteral("Activo desde ") + when;
  if (!events.claimIfFree(slot, Module1::userglobal, since, Module1::frecuglobal)) {
    events.removeBusy(Module1::userglobal);
    QString holder;
    for (const DatabaseRow& row : events.readSlotTable(*slot.mode)) {
      showStored(slot, row);
      holder = row.Column(slot.occupantColumn()).StringValue();
    }
    Dialogs::MsgBox(QStringLiteral("El slot ") + slot.bandLabel() + QStringLiteral(" Mhz ") +
                    slot.modeName() + QStringLiteral(" lo acaba de ocupar ") + holder +
                    QStringLiteral(": no se ha guardado tu actividad en él"));
    return;
  }
  button->setCaption(Module1::userglobal);
  setPlainToolTip(button, Module1::frecuglobal + QStringLiteral(" Khz. ") + Module1::nombreglobal +
                              QStringLiteral(" activo desde ") + when);
  button->setIcon(Pictures::rojo());
  Module1::Loguea(when, Module1::userglobal, Module1::bandaglobal, Module1::modoglobal,
                  QStringLiteral("1"));
  Sumasecuencia();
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
  Module1::store().releaseSlot(slot);
}

void Cuadrante::Checkbusy(qint64 busyRows) {
  if (busyRows > 0) {
    Dialogs::MsgBox(kOneSlotOnly);
    Module1::cancelado = 1;
  }
}

bool Cuadrante::Addbusy() { return Module1::store().addBusy(Module1::userglobal); }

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
