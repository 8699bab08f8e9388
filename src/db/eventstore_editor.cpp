// The slot enablement editor's statements.
#include "db/eventstore.h"

using SlotModel::quoted;

QString EventStore::enablementValue(const DatabaseRow& row, const SlotModel::Slot& slot) {
  // A schema without the slot's column fails, naming the slot's table, instead of reading as an
  // empty value.
  if (!row.HasColumn(slot.name())) throw missingColumn(slot.name(), slot.enablementTable());
  return row.Column(slot.name()).StringValue();
}

void EventStore::writeEnablement(const SlotModel::Slot& slot, const QString& value) {
  // Table and column names cannot be bound, so they are passed through quoted(); only the value is
  // a placeholder.
  db_.ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = 1 LIMIT 1")
                     .arg(quoted(slot.enablementTable()), quoted(slot.name())),
                 {value});
}
