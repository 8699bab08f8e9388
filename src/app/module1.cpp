/*
 * Implements Module1's shared state and its activity-log routines. setUser, clearUser and reset
 * fill or empty the globals, and the cluster copies are packed into one record or stored back from
 * it. db() gates every statement: it throws when start-up made no connection or the program is
 * ending, and store() is built on it. date2log turns a click's text into the log's "YYYYMMDD HHMM"
 * form, which logRecord and Loguea append. Logueachart reads a callsign's latest claim in a mode
 * and adds the minutes since then to today's Chart row of that slot.
 */
#include "app/module1.h"

#include <QDateTime>
#include <QStringList>

#include "app/clock.h"
#include "db/database.h"
#include "db/slotmodel.h"
#include "ui/program.h"

void Module1::setUser(const EventStore::UserAccount& account) {
  userglobal = account.indicativo;
  nombreglobal = account.nombre;
  adminglobal = account.admin;
  passglobal = account.clave;
}

// A default-made account passes empty values to all four user fields through setUser.
void Module1::clearUser() { setUser({}); }

void Module1::reset() {
  clearUser();
  for (QString* s : {&tituloglobal, &QTCglobal, &Clusterdirglobal, &Clusterpuertoglobal,
                     &Clustertipoglobal, &Clustermycglobal, &Clusterspotglobal, &Clusterpassglobal,
                     &miverglobal, &bandaglobal, &modoglobal, &frecuglobal, &servidorglobal})
    s->clear();
  secuenciaglobal = 0;
  cancelado = 0;
  // No spot sender is left waiting from the previous session.
  enviospotglobal = nullptr;
}

EventSettings::Cluster Module1::clusterSettings() {
  return {.dir = Clusterdirglobal,
          .puerto = Clusterpuertoglobal,
          .tipo = Clustertipoglobal,
          .myc = Clustermycglobal,
          .spot = Clusterspotglobal,
          .pass = Clusterpassglobal};
}

void Module1::setClusterSettings(const EventSettings::Cluster& cluster) {
  Clusterdirglobal = cluster.dir;
  Clusterpuertoglobal = cluster.puerto;
  Clustertipoglobal = cluster.tipo;
  Clustermycglobal = cluster.myc;
  Clusterspotglobal = cluster.spot;
  Clusterpassglobal = cluster.pass;
}

QString Module1::slotTakenMessage(const QString& holder) {
  return QStringLiteral("El slot ") + bandaglobal + QStringLiteral(" Mhz ") + modoglobal +
         QStringLiteral(" lo acaba de ocupar ") + holder +
         QStringLiteral(": no se ha guardado tu actividad en él");
}

Database& Module1::db() {
  // Both refusals are thrown as DatabaseException, so callers handle them like any failed
  // statement and show this text.
  if (!DB) throw DatabaseException(0, QStringLiteral("No hay conexión con la base de datos"));
  // Whatever a window was doing when the end began, nothing more is written.
  if (Program::ending())
    throw DatabaseException(
        0, QStringLiteral("Velmora se está cerrando: no se envía nada más a la base de datos"));
  return *DB;
}

QString Module1::Uppercase(const QString& text) { return text.toUpper(); }

namespace {

// The word at `index`, or empty text when the text has fewer words.
QString part(const QStringList& parts, int index) {
  return index < parts.size() ? parts[index] : QString();
}

// Only one-character text is padded: "5" becomes "05"; "" and "123" are returned unchanged.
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
  } kMonths[] = {{{"ene", "jan"}, "01"},   {{"feb", nullptr}, "02"}, {{"mar", nullptr}, "03"},
                 {{"abr", "apr"}, "04"},   {{"may", nullptr}, "05"}, {{"jun", nullptr}, "06"},
                 {{"jul", nullptr}, "07"}, {{"ago", "aug"}, "08"},   {{"sep", nullptr}, "09"},
                 {{"oct", nullptr}, "10"}, {{"nov", nullptr}, "11"}, {{"dic", "dec"}, "12"}};
  // A malformed text gives empty pieces rather than a failure.
  const QStringList words = clickText.split(QLatin1Char(' '));
  // The fourth word is the time: "09:05:33" splits into "09", "05" and "33", and the seconds are
  // never used.
  const QStringList time = part(words, 3).split(QLatin1Char(':'));
  QString month = part(words, 1);
  // Spanish or English abbreviations match, ignoring case; a month text that matches none is
  // passed through as it is.
  for (const auto& m : kMonths) {
    bool match = false;
    for (const char* name : m.names)
      if (name && month.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) match = true;
    if (match) {
      month = QLatin1String(m.number);
      break;
    }
  }
  // "5 ene 2027 09:05:33" gives "2027" + "01" + "05" + " " + "09" + "05", that is "20270105 0905".
  return part(words, 2) + month + padOne(part(words, 0)) + QLatin1Char(' ') +
         padOne(part(time, 0)) + padOne(part(time, 1));
}

LogRecord Module1::logRecord(const QString& clickText, const QString& callsign, const QString& band,
                             const QString& mode, const QString& flag) {
  // The day is the clock's, not the click's, so only the time after date2log's blank comes from
  // the click text.
  return {.date = Clock::dayText(Clock::now()),
          .hora = part(date2log(clickText).split(QLatin1Char(' ')), 1),
          .callsign = callsign,
          .band = band,
          .mode = mode,
          .flag = flag};
}

void Module1::Loguea(const QString& clickText, const QString& callsign, const QString& band,
                     const QString& mode, const QString& flag) {
  store().appendLog(logRecord(clickText, callsign, band, mode, flag));
}

void Module1::Logueachart(const QString& callsign, const QString& band, const QString& mode) {
  EventStore events = store();
  std::optional<LogRecord> claim;
  try {
    // A failed read skips the count without telling anyone.
    claim = events.latestLog(callsign, mode);
  } catch (const DatabaseException&) {
    return;
  }
  if (!claim) return;  // no claim on record: nothing to count
  const QString& date = claim->date;
  const QString& hora = claim->hora;

  // "20270105" gives year 2027, month 01, day 05; hora "0905" gives 09:05.
  const QDate day(leadingNumber(date.left(4)), leadingNumber(date.mid(4, 2)),
                  leadingNumber(date.right(2)));
  const QTime at(leadingNumber(hora.left(2)), leadingNumber(hora.right(2)));
  // Out-of-range parts, such as month 13 or hour 25, make the date or time invalid, and nothing is
  // counted.
  if (!day.isValid() || !at.isValid()) return;
  const QDateTime now = Clock::now();
  // Whole minutes, truncated: 119 seconds count as 1.
  const qint64 minutes = QDateTime(day, at).secsTo(now) / 60;

  // The column is the model's slot of these labels, never text pasted into SQL.
  const SlotModel::Slot slot = SlotModel::slotFromLabels(band, mode);
  if (!slot.valid()) return;
  const QString today = Clock::dayText(now);

  // A claim less than a minute old, or one dated after now (negative minutes), adds nothing.
  if (minutes < 1) return;
  // The day's row is made by its first release; later ones add to it.
  if (!events.addChartMinutes(today, slot, minutes)) events.insertChartRow(today, slot, minutes);
}
