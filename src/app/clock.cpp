#include "app/clock.h"

namespace Clock {

namespace {
QDateTime fixedNow;
}

QDateTime now() { return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime(); }
void setNow(const QDateTime& fixed) { fixedNow = fixed; }
void useSystemTime() { fixedNow = QDateTime(); }

QString clickText(const QDateTime& m) {
  // Built by hand: a locale's short format would change what the activity log reads back.
  static const char* const kMonths[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                        "jul", "ago", "sep", "oct", "nov", "dic"};
  const QDate d = m.date();
  return QStringLiteral("%1 %2 %3 %4")
      .arg(d.day())
      .arg(QLatin1String(kMonths[d.month() - 1]))
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(m.time().toString(QStringLiteral("HH:mm:ss")));
}

QString dayText(const QDateTime& m) { return m.date().toString(QStringLiteral("yyyyMMdd")); }

}  // namespace Clock
