// The activity log window's and the purge's statements.
#include "db/eventstore.h"

RecordSet EventStore::readLog() { return db_.SelectSQL(QStringLiteral("SELECT * FROM `Log`")); }

void EventStore::purgeBefore(const QString& day) {
  db_.ExecuteSQL(QStringLiteral("DELETE FROM `Log` WHERE `date` < ?"), {day});
  db_.ExecuteSQL(QStringLiteral("DELETE FROM `Chart` WHERE `fecha` < ?"), {day});
}
