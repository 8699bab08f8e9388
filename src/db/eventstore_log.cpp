// The activity log window's and the purge's statements, and the log's CSV form.
#include <array>

#include "db/eventstore.h"

namespace {

constexpr const char* kLogColumns[] = {"id", "date", "hora", "callsign", "band", "mode", "flag"};
// What a CSV line holds: every column but the key, in order.
constexpr std::size_t kFirstCsvColumn = 1;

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

RawRowSet EventStore::readLog() {
  RawRowSet records = db_.SelectRaw(QStringLiteral("SELECT * FROM `Log`"));
  // Records without one of the columns read are a failed lookup, before
  // anything is shown or written.
  if (records.RowCount() > 0)
    for (const char* name : kLogColumns) records.ColumnIndex(QLatin1String(name));
  return records;
}

bool EventStore::writeLogCsv(const RawRowSet& records,
                             const std::function<bool(QByteArrayView)>& sink) {
  if (records.RowCount() == 0) return true;
  constexpr std::size_t kFields = std::size(kLogColumns) - kFirstCsvColumn;
  std::array<int, kFields> at{};
  for (std::size_t i = 0; i < kFields; ++i)
    at[i] = records.ColumnIndex(QLatin1String(kLogColumns[kFirstCsvColumn + i]));
  constexpr qsizetype kBlock = 64 * 1024;
  QByteArray block;
  block.reserve(kBlock + 1024);
  for (int r = 0; r < records.RowCount(); ++r) {
    for (std::size_t i = 0; i < kFields; ++i) {
      if (i > 0) block += ',';
      appendField(block, records.Value(r, at[i]));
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
