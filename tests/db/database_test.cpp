// The database layer against the real MariaDB of the local event server.
#include <gtest/gtest.h>

#include "db/database.h"
#include "support/testserver.h"

// Reset as the first base, so the connection `db` names is the one opened
// after the reset (a reset replaces the connection).
struct ResetDatabaseFirst {
  ResetDatabaseFirst() { testserver::resetDatabase(); }
};

class DatabaseTest : public ::testing::Test, private ResetDatabaseFirst {
 protected:
  Database& db = testserver::db();
};

TEST_F(DatabaseTest, ColumnsReadByNameInAnyCaseAndNullAsEmptyOrZero) {
  Database& d = testserver::db();
  d.ExecuteSQL("UPDATE `CWF` SET `CW1` = ? WHERE ID = 1 LIMIT 1", {"OFF"});
  RowSet rs = d.SelectSQL("SELECT * FROM CWF");
  ASSERT_EQ(rs.RowCount(), 1);
  EXPECT_EQ(rs.Column("cw1").StringValue(), "OFF");
  EXPECT_EQ(rs.Column("CW1").StringValue(), "OFF");
  EXPECT_EQ(rs.Column("Cw3").StringValue(), "ON");

  DatabaseRow day;
  day.Column("fecha", 20270105);
  day.Column("SSB14", 7);
  d.AddRow("Chart", day);
  RowSet chart = d.SelectSQL("SELECT * FROM Chart WHERE fecha = ?", {"20270105"});
  ASSERT_FALSE(chart.AfterLastRow());
  EXPECT_EQ(chart.Column("ssb14").IntegerValue(), 7);
  EXPECT_TRUE(chart.Column("FT814").IsNull());
  EXPECT_EQ(chart.Column("FT814").IntegerValue(), 0);
  EXPECT_EQ(chart.Column("FT814").StringValue(), "");
  // A column the row does not have is a failed lookup, never an empty value.
  EXPECT_THROW(chart.Column("no_such_column"), DatabaseException);
  for (const DatabaseRow& row : chart)
    EXPECT_THROW(row.Column("no_such_column"), DatabaseException);

  RowSet count = d.SelectSQL("SELECT COUNT(*) FROM Chart WHERE fecha = ?", {"20270105"});
  EXPECT_EQ(count.ColumnAt(0).IntegerValue(), 1);
}

// Values travel bound, so quotes, backslashes and accents are stored exactly.
TEST_F(DatabaseTest, TextIsStoredExactly) {
  Database& d = testserver::db();
  const QStringList texts = {
      QStringLiteral("José Núñez — ñandú €"),
      QStringLiteral("O'Brien \"quoted\" \\ back\\slash"),
      QStringLiteral("'); DROP TABLE Usuarios; --"),
      QStringLiteral("<b>html</b> & %s %d ?"),
      QString(),
  };
  for (const QString& t : texts) {
    d.ExecuteSQL("UPDATE `Preferencias` SET `Titulo` = ? WHERE ID = 1 LIMIT 1", {t});
    RowSet rs = d.SelectSQL("SELECT * FROM Preferencias");
    EXPECT_EQ(rs.Column("Titulo").StringValue(), t);

    DatabaseRow u;
    u.Column("Indicativo", "EA9ZZZ");
    u.Column("Nombre", t);
    d.AddRow("Usuarios", u);
    RowSet back = d.SelectSQL("SELECT * FROM Usuarios WHERE Nombre = ?", {t});
    EXPECT_EQ(back.RowCount(), 1) << t.toStdString();
    EXPECT_EQ(back.Column("Nombre").StringValue(), t);
    d.ExecuteSQL("DELETE FROM Usuarios WHERE Indicativo = ?", {"EA9ZZZ"});
  }
  EXPECT_EQ(d.SelectSQL("SELECT COUNT(*) FROM Usuarios").ColumnAt(0).IntegerValue(), 3);
}

TEST_F(DatabaseTest, RowsInServerOrderBothStyles) {
  Database& d = testserver::db();
  for (const char* c : {"EB1AAA", "EB2BBB", "EB3CCC"}) {
    DatabaseRow r;
    r.Column("callsign", c);
    d.AddRow("Busy", r);
  }
  QStringList seen;
  for (const DatabaseRow& row : d.SelectSQL("SELECT * FROM Busy ORDER BY callsign"))
    seen << row.Column("CALLSIGN").StringValue();
  EXPECT_EQ(seen, QStringList({"EB1AAA", "EB2BBB", "EB3CCC"}));

  QStringList older;
  for (RecordSet rs = d.SQLSelect("SELECT * FROM Busy ORDER BY callsign DESC"); !rs.Eof();
       rs.MoveNext())
    older << rs.Field("callsign").StringValue();
  EXPECT_EQ(older, QStringList({"EB3CCC", "EB2BBB", "EB1AAA"}));

  EXPECT_EQ(d.ExecuteSQL("DELETE FROM Busy WHERE callsign = ?", {"EB2BBB"}), 1);
  EXPECT_EQ(d.ExecuteSQL("DELETE FROM Busy WHERE callsign = ?", {"EB2BBB"}), 0);
  RowSet none = d.SelectSQL("SELECT * FROM Busy WHERE callsign = ?", {"NOBODY"});
  EXPECT_TRUE(none.AfterLastRow());
  EXPECT_EQ(none.RowCount(), 0);
}

TEST_F(DatabaseTest, FailuresCarryTheServersOwnNumberAndText) {
  Database& d = testserver::db();
  try {
    d.SelectSQL("SELECT * FROM NoSuchTable");
    FAIL() << "no exception";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.ErrorNumber, 1146);
    EXPECT_TRUE(e.Message.contains("NoSuchTable")) << e.Message.toStdString();
    EXPECT_TRUE(e.Message.contains("no existe")) << e.Message.toStdString();  // in Spanish
    EXPECT_EQ(d.ErrorMessage(), e.Message);
  }
  EXPECT_THROW(d.ExecuteSQL("UPDATE Preferencias SET NoColumn = ? WHERE ID = 1", {"x"}),
               DatabaseException);
  DatabaseRow bad;
  bad.Column("callsign; DROP TABLE Busy", "x");
  EXPECT_THROW(d.AddRow("Busy", bad), DatabaseException);
  EXPECT_THROW(d.AddRow("Busy`; --", DatabaseRow()), DatabaseException);

  Database wrong;
  wrong.Host = testserver::value("VELMORA_ADDRESS");
  wrong.Port = testserver::value("VELMORA_DB_PORT").toInt();
  wrong.DatabaseName = testserver::value("VELMORA_DATABASE");
  wrong.UserName = testserver::value("VELMORA_ACCOUNT");
  wrong.Password = "not-the-password";
  try {
    wrong.Connect();
    FAIL() << "connected with a wrong password";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.ErrorNumber, 1045);
    EXPECT_TRUE(e.Message.startsWith("Access denied for user 'kalvor'")) << e.Message.toStdString();
  }
  EXPECT_FALSE(wrong.TryConnect());
  EXPECT_TRUE(wrong.ErrorMessage().startsWith("Access denied"));
}

// A statement with values is prepared once and reused; every use binds its own
// values, of every kind the program passes.
TEST_F(DatabaseTest, PreparedStatementsTakeNewValuesAtEveryUse) {
  Database& db = testserver::db();
  const QString insert = QStringLiteral(
      "INSERT INTO `Log` (`date`, `hora`, `callsign`, `band`, `mode`, `flag`) VALUES (?, ?, ?, ?, "
      "?, ?)");
  const QVariantList rows[] = {
      {QStringLiteral("20270105"), QStringLiteral("0905"), QStringLiteral("EA1ÑÜ"),
       QStringLiteral("1.8"), QStringLiteral("SSB"), 1},
      {QStringLiteral("20270106"), QString(), QStringLiteral("x'); DROP TABLE Log; --"),
       QStringLiteral("QO100"), QStringLiteral("ECHOLINK"), qint64(0)},
  };
  for (const QVariantList& r : rows) db.ExecuteSQL(insert, r);
  const QString select =
      QStringLiteral("SELECT * FROM `Log` WHERE `callsign` = ? ORDER BY `id` DESC LIMIT 1");
  for (const QVariantList& r : rows) {
    RowSet rs = db.SelectSQL(select, {r[2]});
    ASSERT_EQ(rs.RowCount(), 1);
    EXPECT_EQ(rs.Column("date").StringValue(), r[0].toString());
    EXPECT_FALSE(rs.Column("hora").IsNull());  // an empty text is stored as text
    EXPECT_EQ(rs.Column("hora").StringValue(), r[1].toString());
    EXPECT_EQ(rs.Column("band").StringValue(), r[3].toString());
    EXPECT_EQ(rs.Column("flag").StringValue(), r[5].toString());
  }
  EXPECT_EQ(db.SelectSQL("SELECT COUNT(*) FROM `Log` WHERE `date` = ?", {"20270106"})
                .ColumnAt(0)
                .IntegerValue(),
            1);
}

// Statements prepared on a connection are forgotten when it is opened again,
// and a statement that failed is prepared afresh at its next use.
TEST_F(DatabaseTest, PreparedStatementsSurviveAReconnectAndAFailure) {
  Database& db = testserver::db();
  const QString count = QStringLiteral("SELECT COUNT(*) FROM `Busy` WHERE callsign = ?");
  EXPECT_EQ(db.SelectSQL(count, {"EA1AAA"}).ColumnAt(0).IntegerValue(), 0);
  db.Connect();
  db.ExecuteSQL("INSERT INTO `Busy` (`callsign`) VALUES (?)", {"EA1AAA"});
  EXPECT_EQ(db.SelectSQL(count, {"EA1AAA"}).ColumnAt(0).IntegerValue(), 1);

  db.ExecuteSQL("RENAME TABLE `Busy` TO `Busy_away`");
  EXPECT_THROW(db.SelectSQL(count, {"EA1AAA"}), DatabaseException);
  db.ExecuteSQL("RENAME TABLE `Busy_away` TO `Busy`");
  EXPECT_EQ(db.SelectSQL(count, {"EA1AAA"}).ColumnAt(0).IntegerValue(), 1);
}

// Several selects in one round trip: every result in order, up to the first
// that fails, whose error comes back beside them.
TEST_F(DatabaseTest, SelectEachReturnsResultsUpToTheFirstFailure) {
  Database& db = testserver::db();
  Database::Results all = db.SelectEach({"SELECT 1 AS a", "SELECT 'x' AS b, NULL AS c"});
  ASSERT_FALSE(all.error);
  ASSERT_EQ(all.rowSets.size(), 2u);
  EXPECT_EQ(all.rowSets[0].Column("A").IntegerValue(), 1);
  EXPECT_EQ(all.rowSets[1].Column("b").StringValue(), "x");
  EXPECT_TRUE(all.rowSets[1].Column("c").IsNull());

  Database::Results cut =
      db.SelectEach({"SELECT 1 AS a", "SELECT * FROM `NoSuchTable`", "SELECT 2 AS a"});
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->ErrorNumber, 1146);  // table doesn't exist
  EXPECT_EQ(cut.rowSets.size(), 1u);
  // The connection takes the next statement as usual.
  EXPECT_EQ(db.SelectSQL("SELECT 3 AS a").Column("a").IntegerValue(), 3);
}

// The older connect keeps a connection that answers, and reopens a lost one
// only while the link that carries it is the program's own.
TEST_F(DatabaseTest, OlderConnectKeepsAWorkingConnectionAndReopensOnlyOverAnOwnLink) {
  Database d;
  d.Host = testserver::value("VELMORA_ADDRESS");
  d.Port = testserver::value("VELMORA_DB_PORT").toInt();
  d.DatabaseName = testserver::value("VELMORA_DATABASE");
  d.UserName = testserver::value("VELMORA_ACCOUNT");
  d.Password = testserver::value("VELMORA_PASSWORD");
  d.Connect();
  auto id = [&d] { return d.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue(); };
  const qint64 first = id();
  d.Password = "not-the-password";  // a reopen would fail now
  EXPECT_TRUE(d.TryConnect());
  EXPECT_EQ(id(), first);

  testserver::rootSql(QStringLiteral("KILL %1;").arg(first));
  bool linkAsked = false;
  d.LinkAlive = [&linkAsked] {
    linkAsked = true;
    return false;
  };
  EXPECT_FALSE(d.TryConnect());
  EXPECT_TRUE(linkAsked);
  EXPECT_TRUE(d.ErrorMessage().startsWith("Se ha perdido")) << d.ErrorMessage().toStdString();

  d.Password = testserver::value("VELMORA_PASSWORD");
  d.LinkAlive = [] { return true; };
  EXPECT_TRUE(d.TryConnect());
  EXPECT_NE(id(), first);
}
