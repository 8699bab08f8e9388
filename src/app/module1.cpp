#include "module1.h"

#include <QDateTime>
#include <QStringList>

#include "clock.h"
#include "database.h"
#include "slotmodel.h"

void Module1::reset() {
  for (QString* s : {&userglobal, &nombreglobal, &adminglobal, &passglobal, &tituloglobal,
                     &QTCglobal, &Clusterdirglobal, &Clusterpuertoglobal, &Clustertipoglobal,
                     &Clustermycglobal, &Clusterspotglobal, &Clusterpassglobal, &miverglobal,
                     &bandaglobal, &modoglobal, &frecuglobal})
    s->clear();
  secuenciaglobal = 0;
  cancelado = 0;
}

Database& Module1::db() {
  if (!DB) throw DatabaseException(0, QStringLiteral("No hay conexión con la base de datos"));
  return *DB;
}

QString Module1::storedOccupant(const SlotModel::Slot& slot) {
  QString occupant;
  for (const DatabaseRow& row :
       db().SelectSQL(QStringLiteral("SELECT * FROM ") + SlotModel::quoted(slot.slotTable())))
    occupant = row.Column(slot.occupantColumn()).StringValue();
  return occupant;
}

QString Module1::Uppercase(const QString& text) { return text.toUpper(); }

namespace {

// The word at `index`, or empty text when the text has fewer words.
QString part(const QStringList& parts, int index) {
  return index < parts.size() ? parts[index] : QString();
}

QString padOne(const QString& s) { return s.size() == 1 ? QLatin1Char('0') + s : s; }

// The leading decimal number of a text; 0 when it has none.
int leadingNumber(const QString& s) {
  int n = 0, i = 0;
  while (i < s.size() && s[i].isDigit() && i < 9) n = n * 10 + s[i++].digitValue();
  return n;
}

}  // namespace

QString Module1::date2log(const QString& clickText) {
  static const struct {
    const char* names[2];
    const char* number;
  } kMonths[] = {{{"ene", "jan"}, "01"}, {{"feb", nullptr}, "02"}, {{"mar", nullptr}, "03"},
                 {{"abr", "apr"}, "04"}, {{"may", nullptr}, "05"}, {{"jun", nullptr}, "06"},
                 {{"jul", nullptr}, "07"}, {{"ago", "aug"}, "08"}, {{"sep", nullptr}, "09"},
                 {{"oct", nullptr}, "10"}, {{"nov", nullptr}, "11"}, {{"dic", "dec"}, "12"}};
  // A malformed text gives empty pieces rather than a failure.
  const QStringList words = clickText.split(QLatin1Char(' '));
  const QStringList time = part(words, 3).split(QLatin1Char(':'));
  QString month = part(words, 1);
  for (const auto& m : kMonths) {
    bool match = false;
    for (const char* name : m.names)
      if (name && month.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) match = true;
    if (match) {
      month = QLatin1String(m.number);
      break;
    }
  }
  return part(words, 2) + month + padOne(part(words, 0)) + QLatin1Char(' ') +
         padOne(part(time, 0)) + padOne(part(time, 1));
}

void Module1::Loguea(const QString& clickText, const QString& callsign, const QString& band,
                     const QString& mode, const QString& flag) {
  const QString hora = part(date2log(clickText).split(QLatin1Char(' ')), 1);
  DatabaseRow row;
  row.Column(QStringLiteral("date"), Clock::dayText(Clock::now()));
  row.Column(QStringLiteral("hora"), hora);
  row.Column(QStringLiteral("callsign"), callsign);
  row.Column(QStringLiteral("band"), band);
  row.Column(QStringLiteral("mode"), mode);
  row.Column(QStringLiteral("flag"), flag);
  DB->AddRow(QStringLiteral("Log"), row);
}

void Module1::Logueachart(const QString& callsign, const QString& /*band*/, const QString& mode) {
  QString date, hora;
  try {
    RowSet rs = DB->SelectSQL(
        QStringLiteral("SELECT * FROM `Log` WHERE callsign = ? AND mode = ? ORDER BY id DESC LIMIT 1"),
        {callsign, mode});
    if (rs.AfterLastRow()) return;  // no claim on record: nothing to count
    date = rs.Column(QStringLiteral("date")).StringValue();
    hora = rs.Column(QStringLiteral("hora")).StringValue();
  } catch (const DatabaseException&) {
    return;
  }

  const QDate day(leadingNumber(date.left(4)), leadingNumber(date.mid(4, 2)),
                  leadingNumber(date.right(2)));
  const QTime at(leadingNumber(hora.left(2)), leadingNumber(hora.right(2)));
  if (!day.isValid() || !at.isValid()) return;
  const QDateTime now = Clock::now();
  const qint64 minutes = QDateTime(day, at).secsTo(now) / 60;

  // The column comes from the slot the handler noted, never from the texts passed in.
  const SlotModel::Slot slot = SlotModel::slotFromLabels(bandaglobal, modoglobal);
  if (!slot.valid()) return;
  const QString column = SlotModel::quoted(slot.chartColumn());
  const QString today = Clock::dayText(now);

  RowSet count = DB->SelectSQL(QStringLiteral("SELECT COUNT(*) FROM `Chart` WHERE fecha = ?"), {today});
  if (minutes < 1) return;
  if (count.ColumnAt(0).IntegerValue() == 0) {
    DatabaseRow row;
    row.Column(QStringLiteral("fecha"), today.toLongLong());
    row.Column(slot.chartColumn(), minutes);
    DB->AddRow(QStringLiteral("Chart"), row);
  } else {
    // Added in the database itself, so two releases at once both count; one row
    // only, so a day that two clients inserted twice is not counted twice.
    DB->ExecuteSQL(QStringLiteral("UPDATE `Chart` SET %1 = COALESCE(%1, 0) + ? WHERE fecha = ? LIMIT 1")
                       .arg(column),
                   {minutes, today});
  }
}
