// Claiming and releasing a slot from its button, with the one-slot rule and
// the change counter that tells every other client to reload.
#include "bevelbutton.h"
#include "clock.h"
#include "cuadrante.h"
#include "database.h"
#include "dialogs.h"
#include "module1.h"
#include "pictures.h"
#include "spot/cluster.h"

using SlotModel::Slot;
using SlotModel::quoted;

namespace {

// Writes one column of the slot's row; the statement's shape is the same for all three.
int writeColumn(const Slot& slot, const QString& column, const QString& value) {
  return Module1::db().ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = 1 LIMIT 1")
                             .arg(quoted(slot.slotTable()), quoted(column)),
                         {value});
}

}  // namespace

void Cuadrante::Slot_Action(BevelButton* button, const Slot& slot) {
  try {
    const QString when = Clock::clickText(Clock::now());
    Module1::bandaglobal = slot.bandLabel();
    Module1::modoglobal = slot.modeName();
    // The database decides between claim and release, never the caption.
    const QString occupant = Module1::storedOccupant(slot);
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
  if (Module1::cancelado == 0) Windows::showModal<cluster>();
  if (Module1::cancelado == 1) {
    Module1::cancelado = 0;
    return;
  }
  // Taken only if still free: of two clients claiming at once, one wins and
  // the other ends as if the spot window had found the slot taken.
  const int claimed = Module1::db().ExecuteSQL(
      QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = 1 AND %2 = 'LIBRE' LIMIT 1")
          .arg(quoted(slot.slotTable()), quoted(slot.occupantColumn())),
      {Module1::userglobal});
  if (claimed == 0) {
    for (const DatabaseRow& row :
         Module1::db().SelectSQL(QStringLiteral("SELECT * FROM ") + quoted(slot.slotTable())))
      showStored(slot, row);
    return;
  }
  button->setCaption(Module1::userglobal);
  setPlainToolTip(button, Module1::frecuglobal + QStringLiteral(" Khz. ") + Module1::nombreglobal +
                              QStringLiteral(" activo desde ") + when);
  button->setIcon(Pictures::rojo());
  writeColumn(slot, slot.sinceColumn(), QStringLiteral("Activo desde ") + when);
  writeColumn(slot, slot.frequencyColumn(), Module1::frecuglobal);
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
  writeColumn(slot, slot.occupantColumn(), QStringLiteral("LIBRE"));
  writeColumn(slot, slot.sinceColumn(), QString());
  writeColumn(slot, slot.frequencyColumn(), QString());
}

void Cuadrante::Checkbusy() {
  RowSet count = Module1::db().SelectSQL(QStringLiteral("SELECT COUNT(*) FROM `Busy` WHERE callsign = ?"),
                                {Module1::userglobal});
  if (count.ColumnAt(0).IntegerValue() > 0) {
    Dialogs::MsgBox(QStringLiteral(
        "Actualmente tienes un slot activo. Desactivalo primero para seleccionar otro slot"));
    Module1::cancelado = 1;
  }
}

void Cuadrante::Addbusy() {
  DatabaseRow row;
  row.Column(QStringLiteral("callsign"), Module1::userglobal);
  Module1::db().AddRow(QStringLiteral("Busy"), row);
}

void Cuadrante::Delbusy(const QString& callsign) {
  Database& d = Module1::db();
  try {
    d.ExecuteSQL(QStringLiteral("DELETE FROM `Busy` WHERE callsign = ?"), {callsign});
  } catch (const DatabaseException&) {
    Dialogs::MsgBox(d.ErrorMessage());
  }
  Sumasecuencia();
}

void Cuadrante::Sumasecuencia() {
  const qint64 read = storedCounter();
  if (read != Module1::secuenciaglobal) Refrescando();
  // Added in the database itself, so two clients incrementing at once both count.
  Module1::db().ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET Secuencia = Secuencia + 1 WHERE ID = 1 LIMIT 1"));
  Module1::secuenciaglobal = read + 1;
}
