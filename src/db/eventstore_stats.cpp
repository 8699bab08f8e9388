#include "db/eventstore.h"

using SlotModel::allSlots;
using SlotModel::quoted;

namespace {

// One row whatever matches: the server adds the days up, so a long range costs
// one statement. Each sum is cast back to a 64-bit integer by the server
// (clamped there, never wrapped), in the slot model's order.
QString sumsOfChart(const char* condition) {
  QStringList sums;
  sums.reserve(int(allSlots().size()));
  for (const SlotModel::Slot& slot : allSlots())
    sums << QStringLiteral("CAST(COALESCE(SUM(%1), 0) AS SIGNED)").arg(quoted(slot.chartColumn()));
  return QStringLiteral("SELECT ") + sums.join(QStringLiteral(", ")) +
         QStringLiteral(" FROM `Chart` WHERE ") + QLatin1String(condition);
}

std::vector<qint64> minutes(const RowSet& rows) {
  std::vector<qint64> sums(allSlots().size(), 0);
  if (rows.AfterLastRow()) return sums;
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i] = rows.ColumnAt(int(i)).IntegerValue();
  return sums;
}

}  // namespace

std::vector<qint64> EventStore::chartMinutesOfDay(const QString& day) {
  static const QString sql = sumsOfChart("fecha = ?");
  return minutes(db_.SelectSQL(sql, {day}));
}

std::vector<qint64> EventStore::chartMinutesOfRange(const QString& from, const QString& to) {
  // Above from - 1 and below to + 1, worked out by the server: whatever was typed
  // is a number to it, so the window checks nothing.
  static const QString sql = sumsOfChart("fecha > ? - 1 AND fecha < ? + 1");
  return minutes(db_.SelectSQL(sql, {from, to}));
}
