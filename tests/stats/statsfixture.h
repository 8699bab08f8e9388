#pragma once
// A statistics window on the local event server's database, with the clock
// set to a known day; the grid fixture's windows and recorder come along.

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/clock.h"
#include "grid/gridfixture.h"
#include "stats/stats.h"
#include "ui/listbox.h"

class StatsTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    setDay(QDate(2027, 1, 5));
  }

  void TearDown() override {
    Clock::useSystemTime();
    GridTest::TearDown();
  }

  static void setDay(const QDate& day) { Clock::setNow(QDateTime(day, QTime(10, 30))); }

  Stats* openStats() {
    stats = Windows::show<Stats>();
    return stats;
  }

  BevelButton* cell(const QString& name) const {
    BevelButton* b = stats->ControlByName(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
  }

  template <typename T = QWidget>
  T* statsControl(const char* name) const {
    T* w = stats->control<T>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  void click(const char* name) const {
    QTest::mouseClick(statsControl<BevelButton>(name), Qt::LeftButton);
  }

  // One Chart row: the day and some minute columns (an empty QVariant: NULL).
  static void chartRow(int day, const std::vector<std::pair<const char*, QVariant>>& minutes) {
    QString columns = QStringLiteral("fecha");
    QString marks = QStringLiteral("?");
    QVariantList values{day};
    for (const auto& [column, value] : minutes) {
      columns += QStringLiteral(", `%1`").arg(QLatin1String(column));
      marks += QStringLiteral(", ?");
      values << value;
    }
    sql(QStringLiteral("INSERT INTO `Chart` (%1) VALUES (%2)").arg(columns, marks), values);
  }

  Stats* stats = nullptr;
};
