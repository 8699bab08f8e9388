// The activity-log routines against the real database, with a set clock.
#include <gtest/gtest.h>

#include "app/clock.h"
#include "app/module1.h"
#include "db/database.h"
#include "support/eventfixture.h"
#include "support/testserver.h"

class ActivityLog : public EventTest {
 protected:
  void SetUp() override { EventTest::SetUp(); }
  void TearDown() override {
    Clock::useSystemTime();
    EventTest::TearDown();
  }

  static QDateTime at(const char* text) {
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  // A claim as the handlers record it, then a release at `releaseAt`.
  static void claimAndRelease(const char* callsign, const char* band, const char* mode,
                              const char* claimAt, const char* releaseAt) {
    Clock::setNow(at(claimAt));
    Module1::Loguea(Clock::clickText(at(claimAt)), callsign, band, mode, "1");
    Clock::setNow(at(releaseAt));
    Module1::bandaglobal = band;
    Module1::modoglobal = mode;
    Module1::Logueachart(callsign, band, mode);
  }
  static RowSet chart(const char* day) {
    return testserver::db().SelectSQL("SELECT * FROM Chart WHERE fecha = ?", {day});
  }
};

TEST_F(ActivityLog, LogueaTakesTheDayFromTheClockAndTheTimeFromTheClick) {
  // The spot window stayed open across midnight: day of the insert, time of the click.
  Clock::setNow(at("2027-01-06 00:01:10"));
  Module1::Loguea("5 ene 2027 23:59:40", "EA1AAA", "1.8", "PSK31", "1");
  RowSet rs = testserver::db().SelectSQL("SELECT * FROM Log");
  ASSERT_EQ(rs.RowCount(), 1);
  EXPECT_EQ(rs.Column("date").StringValue(), "20270106");
  EXPECT_EQ(rs.Column("hora").StringValue(), "2359");
  EXPECT_EQ(rs.Column("callsign").StringValue(), "EA1AAA");
  EXPECT_EQ(rs.Column("band").StringValue(), "1.8");
  EXPECT_EQ(rs.Column("mode").StringValue(), "PSK31");
  EXPECT_EQ(rs.Column("flag").StringValue(), "1");
}

TEST_F(ActivityLog, MinutesAddedToTodaysChartRow) {
  const struct {
    const char* claim;
    const char* release;
    qint64 minutes;  // 0: no row written
  } cases[] = {
      {"2027-01-05 10:15:10", "2027-01-05 10:15:55", 0},  // same minute
      {"2027-01-05 10:15:50", "2027-01-05 10:16:05", 1},  // seconds of the claim not kept
      {"2027-01-05 09:00:00", "2027-01-05 10:30:59", 90},
      {"2027-01-05 23:50:00", "2027-01-06 00:10:00", 20},  // across midnight: release day
      {"2027-01-05 10:00:00", "2027-01-05 09:00:00", 0},   // start after now
  };
  for (const auto& c : cases) {
    testserver::resetDatabase();
    Module1::DB = &testserver::db();
    claimAndRelease("EA1AAA", "14", "FT8", c.claim, c.release);
    const QString day = Clock::dayText(at(c.release));
    RowSet rs = testserver::db().SelectSQL("SELECT * FROM Chart WHERE fecha = ?", {day});
    if (c.minutes == 0) {
      EXPECT_EQ(rs.RowCount(), 0) << c.claim;
    } else {
      ASSERT_EQ(rs.RowCount(), 1) << c.claim;
      EXPECT_EQ(rs.Column("FT814").IntegerValue(), c.minutes) << c.claim;
      EXPECT_TRUE(rs.Column("SSB14").IsNull());
    }
  }
}

TEST_F(ActivityLog, LaterReleasesAddToTheDayRowAndReadNullAsZero) {
  claimAndRelease("EA1AAA", "14", "FT8", "2027-01-05 10:00:00", "2027-01-05 10:03:00");
  claimAndRelease("EA1AAA", "14", "FT8", "2027-01-05 11:00:00", "2027-01-05 11:05:00");
  claimAndRelease("EA2BBB", "1.8", "ECHOLINK", "2027-01-05 12:00:00", "2027-01-05 12:07:00");
  RowSet rs = chart("20270105");
  ASSERT_EQ(rs.RowCount(), 1);
  EXPECT_EQ(rs.Column("FT814").IntegerValue(), 8);
  EXPECT_EQ(rs.Column("ECHO1").IntegerValue(), 7);
}

TEST_F(ActivityLog, TheOccupantsLatestRecordOfThatModeCounts) {
  // An older claim, another mode's claim and another operator's claim are ignored.
  Clock::setNow(at("2027-01-05 08:00:00"));
  Module1::Loguea("5 ene 2027 08:00:00", "EA1AAA", "14", "FT8", "1");
  Module1::Loguea("5 ene 2027 08:00:00", "EA1AAA", "14", "SSB", "1");
  Module1::Loguea("5 ene 2027 09:50:00", "EA1AAA", "14", "FT8", "1");
  Module1::Loguea("5 ene 2027 09:58:00", "EA2BBB", "14", "FT8", "1");
  Clock::setNow(at("2027-01-05 10:00:00"));
  Module1::bandaglobal = "14";
  Module1::modoglobal = "FT8";
  Module1::Logueachart("EA1AAA", "14", "FT8");
  EXPECT_EQ(chart("20270105").Column("FT814").IntegerValue(), 10);

  // No record at all: nothing is written.
  Module1::Logueachart("NOBODY", "14", "FT8");
  EXPECT_EQ(chart("20270105").Column("FT814").IntegerValue(), 10);
}

// Two clients that both inserted the day's row must not have later minutes counted twice.
TEST_F(ActivityLog, ADuplicatedDayRowGetsTheMinutesOnce) {
  testserver::sql("INSERT INTO Chart (fecha, SSB14) VALUES (20270105, 2), (20270105, 3);");
  claimAndRelease("EA1AAA", "14", "SSB", "2027-01-05 10:00:00", "2027-01-05 10:04:00");
  RowSet total = testserver::db().SelectSQL(
      "SELECT SUM(COALESCE(SSB14, 0)) FROM Chart WHERE fecha = ?", {"20270105"});
  EXPECT_EQ(total.ColumnAt(0).IntegerValue(), 2 + 3 + 4);
}
