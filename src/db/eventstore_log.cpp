// The activity log window's and the purge's statements, and the log's CSV form.
#include <array>

#include "db/eventstore.h"

namespace {

// The columns of LogTable's fields, in their order.
constexpr const char* kLogColumns[] = {"id", "date", "hora", "callsign", "band", "mode", "flag"};
static_assert(std::size(kLogColumns) == LogTable::FieldCount);
// What a CSV line holds: every field but the key, in order.
constexpr int kFirstCsvField = LogTable::Date;

// One value as written: as stored, or quoted when it holds a comma, a quote, CR or LF.
void appendField(QByteArray& out, QByteArrayView value) {
  bool quote = false;
  for (const char c : value)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  if (!quote) {
    out.append(value);
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

LogTable EventStore::readLog() {
  LogTable records;
  records.rows_ = db_.SelectRaw(QStringLiteral("SELECT * FROM `Log`"));
  // Records without one of the columns are a failed lookup, before anything
  // is shown or written.
  if (records.RowCount() > 0)
    for (int f = 0; f < LogTable::FieldCount; ++f)
      records.at_[f] = records.rows_.ColumnIndex(QLatin1String(kLogColumns[f]));
  return records;
}

bool EventStore::writeLogCsv(const LogTable& records,
                             const std::function<bool(QByteArrayView)>& sink) {
  constexpr qsizetype kBlock = 64 * 1024;
  QByteArray block;
  block.reserve(kBlock + 1024);
  for (int r = 0; r < records.RowCount(); ++r) {
    for (int f = kFirstCsvField; f < LogTable::FieldCount; ++f) {
      if (f > kFirstCsvField) block += ',';
      appendField(block, records.Value(r, LogTable::Field(f)));
    }
    block += '\n';
    if (block.size() >= kBlock) {
      if (!sink(block)) return false;
      block.resize(0);  // keeps its capacity
    }
  }
  return block.isEmpty() || sink(block);
}

void EventStore::purgeBefore(const QString& day) {
  db_.ExecuteSQL(QStringLiteral("DELETE FROM `Log` WHERE `date` < ?"), {day});
  db_.ExecuteSQL(QStringLiteral("DELETE FROM `Chart` WHERE `fecha` < ?"), {day});
}
