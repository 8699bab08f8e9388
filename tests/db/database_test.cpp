// The database layer against the real MariaDB of the local event server.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <limits>

#include "db/database.h"
#include "db/eventstore.h"
#include "support/qtprint.h"
#include "support/testserver.h"

// Readable values in failure messages: type and text.
static void PrintTo(const QVariant& v, std::ostream* os) {
  *os << v.typeName() << ' ' << v.toString().left(80).toStdString();
}

// A new connection's settings: the local event server's database.
static void pointAtServer(Database& d) {
  d.Host = testserver::value("VELMORA_ADDRESS");
  d.Port = testserver::value("VELMORA_DB_PORT").toInt();
  d.DatabaseName = testserver::value("VELMORA_DATABASE");
  d.UserName = testserver::value("VELMORA_ACCOUNT");
  d.Password = testserver::value("VELMORA_PASSWORD");
}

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
  pointAtServer(wrong);
  wrong.Password = "not-the-password";
  try {
    wrong.Connect();
    FAIL() << "connected with a wrong password";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.ErrorNumber, 1045);
    // The server's own text, in its own language: Spanish on a server set up
    // as README asks (lc_messages = es_ES), since no session has asked yet.
    EXPECT_TRUE(e.Message.startsWith(QStringLiteral("Acceso denegado para usuario: 'kalvor'")))
        << e.Message.toStdString();
  }
  EXPECT_FALSE(wrong.TryConnect());
  EXPECT_TRUE(wrong.ErrorMessage().startsWith("Acceso denegado"));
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

// A statement without values travels as text on a connection that reads
// several statements in one text: a ';' that would start a second one is
// refused before anything is sent, however quotes, backslashes and comments
// fall; a ';' inside a quoted text or name is part of the one statement.
TEST_F(DatabaseTest, TextWithoutValuesNeverStacksASecondStatement) {
  Database d;
  pointAtServer(d);
  d.Connect();
  // A server that reads backslashes literally ends 'a\' early.
  d.ExecuteSQL("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  d.ExecuteSQL("INSERT INTO `Busy` (`callsign`) VALUES (?)", {"EA1AAA"});
  QStringList sent;
  d.BeforeStatement = [&sent](const QString& sql) { sent << sql; };

  const char* stacked[] = {
      "SELECT 1; DELETE FROM Busy",
      "DELETE FROM Busy;",
      "SELECT 'x';DELETE FROM Busy",
      "SELECT \"a\"\"\";DELETE FROM Busy",
      "SELECT 1 # '\n; DELETE FROM Busy; -- '",
      "SELECT 1 -- '\n; DELETE FROM Busy; -- '",
      "SELECT 1 /* ' */; DELETE FROM Busy; -- '",
      "SELECT 'a\\'; DELETE FROM Busy; -- '",
  };
  const std::function<void(const QString&)> plainText[] = {
      [&d](const QString& t) { d.SelectSQL(t); },
      [&d](const QString& t) { d.SelectRaw(t); },
      [&d](const QString& t) { d.ExecuteSQL(t); },
      [&d](const QString& t) { d.ExecuteReturningId(t); },
  };
  for (const char* text : stacked) {
    SCOPED_TRACE(text);
    for (const auto& run : plainText) {
      try {
        run(QString::fromUtf8(text));
        ADD_FAILURE() << "not refused";
      } catch (const DatabaseException& e) {
        EXPECT_EQ(e.Message, "Sentencia rechazada: contiene un ';' fuera de comillas");
      }
    }
    const Database::Results each = d.SelectEach({"SELECT 1 AS a", QString::fromUtf8(text)});
    EXPECT_TRUE(each.error);
    EXPECT_TRUE(each.rowSets.empty());
  }
  EXPECT_TRUE(sent.isEmpty()) << sent.join('\n').toStdString();
  EXPECT_EQ(d.SelectSQL("SELECT COUNT(*) FROM Busy").ColumnAt(0).IntegerValue(), 1);

  const struct {
    const char* text;
    const char* value;
  } single[] = {
      {"SELECT 'a;b' AS v", "a;b"},
      {"SELECT 'it''s; one' AS v", "it's; one"},
      {"SELECT \"x;y\" AS v", "x;y"},
      {"SELECT `v;w` AS v FROM (SELECT 'q' AS `v;w`) AS t", "q"},
      {"SELECT 'c' AS v -- sin punto y coma", "c"},
  };
  for (const auto& c : single)
    EXPECT_EQ(d.SelectSQL(QString::fromUtf8(c.text)).Column("v").StringValue(), c.value) << c.text;
  const Database::Results both = d.SelectEach({"SELECT 'a;b' AS v", "SELECT 2 AS v"});
  ASSERT_FALSE(both.error);
  ASSERT_EQ(both.rowSets.size(), 2u);
  EXPECT_EQ(both.rowSets[0].Column("v").StringValue(), "a;b");
}

// The latest record of a callsign on a mode comes back whole, as stored.
TEST_F(DatabaseTest, LatestLogRecordComesBackWhole) {
  EventStore store(db);
  const auto fields = [](const LogRecord& r) {
    return QStringList{r.date, r.hora, r.callsign, r.band, r.mode, r.flag};
  };
  const LogRecord records[] = {
      {"20270105", "0905", "EA1AAA", "14", "SSB", "1"},
      {"20270105", "1010", "EA1AAA", "7", "SSB", "0"},
      {"20270105", "1020", "EA1AAA", "21", "CW", "1"},
      {"20270105", "1030", "EA2BBB", "1.8", "SSB", "1"},
  };
  for (const LogRecord& r : records) store.appendLog(r);
  const std::optional<LogRecord> latest = store.latestLog("EA1AAA", "SSB");
  ASSERT_TRUE(latest);
  EXPECT_EQ(fields(*latest), fields(records[1]));
  EXPECT_FALSE(store.latestLog("EA1AAA", "FT8"));
}

// The older connect keeps a connection that answers, and reopens a lost one
// only while the link that carries it is the program's own.
TEST_F(DatabaseTest, OlderConnectKeepsAWorkingConnectionAndReopensOnlyOverAnOwnLink) {
  Database d;
  pointAtServer(d);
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

// A value reads the same, type and text, whether its statement carried bound
// values or not, whatever the column's type and however long the value (the
// bound path starts with small buffers and must fetch longer values whole).
TEST_F(DatabaseTest, EveryColumnTypeReadsTheSameWithAndWithoutBoundValues) {
  Database& db = testserver::db();
  db.ExecuteSQL(
      "CREATE TEMPORARY TABLE `Kinds` (k INT PRIMARY KEY, i INT, ui INT UNSIGNED, ti TINYINT, "
      "big BIGINT, ubig BIGINT UNSIGNED, y YEAR, d DATE, dt DATETIME, dt6 DATETIME(6), "
      "ts TIMESTAMP NULL, t TIME, dbl DOUBLE, f FLOAT, dec20 DECIMAL(20,6), vc VARCHAR(3000), "
      "txt LONGTEXT, bl LONGBLOB, vb VARBINARY(300), bits BIT(12), e ENUM('uno','dos')) "
      "DEFAULT CHARSET=utf8mb4");
  db.ExecuteSQL(
      "INSERT INTO `Kinds` VALUES "
      "(1, -7, 7, -128, -9223372036854775808, 18446744073709551615, 2027, '2027-01-05', "
      "'2027-01-05 09:05:33', '2027-01-05 09:05:33.123456', '2027-01-05 09:05:33', '-838:59:59', "
      "1e0 / 3, 0.1, -12345678901234.123456, 'corto ñ', 'texto', 'ab', 'x', b'101010101010', "
      "'dos'),"
      "(2, 2147483647, 4294967295, 127, 9223372036854775807, 0, 1901, '0000-00-00', "
      "'9999-12-31 23:59:59', '1000-01-01 00:00:00.000001', NULL, '00:00:00', "
      "1.7976931348623157e308, "
      "-3.4e38, 0.000001, REPEAT('ñá', 1400), REPEAT('Texto largo € ', 20000), "
      "UNHEX(REPEAT('00FF41', 30000)), UNHEX(REPEAT('00', 300)), b'0', 'uno'),"
      "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, '', '', '', NULL, NULL)");
  const RowSet text = db.SelectSQL("SELECT * FROM `Kinds` ORDER BY k");
  const RowSet bound = db.SelectSQL("SELECT * FROM `Kinds` WHERE k > ? ORDER BY k", {0});
  ASSERT_EQ(text.RowCount(), 3);
  ASSERT_EQ(bound.RowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    const DatabaseRow a = text.Row(r), b = bound.Row(r);
    ASSERT_EQ(a.ColumnNames(), b.ColumnNames());
    for (const QString& c : a.ColumnNames()) {
      SCOPED_TRACE(QStringLiteral("row %1, column %2").arg(r + 1).arg(c).toStdString());
      EXPECT_EQ(a.Column(c).Value().typeId(), b.Column(c).Value().typeId());
      EXPECT_EQ(a.Column(c).Value(), b.Column(c).Value());
      EXPECT_EQ(a.Column(c).StringValue(), b.Column(c).StringValue());
      EXPECT_EQ(a.Column(c).IsNull(), b.Column(c).IsNull());
    }
  }
  // What each reads as, through either path.
  for (const RowSet* rows : {&text, &bound}) {
    const DatabaseRow first = rows->Row(0), second = rows->Row(1), empty = rows->Row(2);
    EXPECT_EQ(first.Column("big").IntegerValue(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(first.Column("ubig").StringValue(), "18446744073709551615");
    EXPECT_EQ(first.Column("ti").IntegerValue(), -128);
    EXPECT_EQ(first.Column("d").StringValue(), "2027-01-05");
    EXPECT_EQ(first.Column("dt").StringValue(), "2027-01-05 09:05:33");
    EXPECT_EQ(first.Column("dt6").StringValue(), "2027-01-05 09:05:33.123456");
    EXPECT_EQ(first.Column("t").StringValue(), "-838:59:59");
    EXPECT_EQ(first.Column("dbl").Value().toDouble(), 1.0 / 3);
    EXPECT_EQ(first.Column("f").StringValue(), "0.1");
    EXPECT_EQ(first.Column("dec20").StringValue(), "-12345678901234.123456");
    EXPECT_EQ(first.Column("vc").StringValue(), "corto ñ");
    EXPECT_EQ(first.Column("bits").Value().toByteArray(), QByteArray("\x0a\xaa", 2));
    EXPECT_EQ(first.Column("e").StringValue(), "dos");
    EXPECT_EQ(second.Column("dbl").Value().toDouble(), 1.7976931348623157e308);
    EXPECT_EQ(second.Column("vc").StringValue(), QStringLiteral("ñá").repeated(1400));
    EXPECT_EQ(second.Column("txt").StringValue(), QStringLiteral("Texto largo € ").repeated(20000));
    EXPECT_EQ(second.Column("bl").Value().toByteArray(),
              QByteArray::fromHex("00FF41").repeated(30000));
    EXPECT_EQ(second.Column("vb").Value().toByteArray(), QByteArray(300, '\0'));
    EXPECT_TRUE(empty.Column("i").IsNull());
    EXPECT_EQ(empty.Column("i").IntegerValue(), 0);
    EXPECT_FALSE(empty.Column("txt").IsNull());
  }
}

// A new connection runs one statement of its own before the program's first:
// the session's Spanish messages and its bounds on lock waits and on a
// transaction left idle. The character set and the database travel in the
// login (the server's general log shows every command it received).
TEST_F(DatabaseTest, ANewConnectionSendsOneSetUpStatementBeforeTheFirstStatement) {
  const QString grantee =
      QStringLiteral("'%1'@'127.0.0.1'").arg(testserver::value("VELMORA_ACCOUNT"));
  testserver::rootSql(
      QStringLiteral("SET GLOBAL log_output = 'TABLE'; TRUNCATE TABLE mysql.general_log; "
                     "GRANT SELECT ON mysql.general_log TO %1; SET GLOBAL general_log = 1;")
          .arg(grantee));
  Database d;
  pointAtServer(d);
  d.TimeOut = 20;
  d.Connect();
  const RowSet session = d.SelectSQL(
      "SELECT CONNECTION_ID() AS id, @@character_set_client AS client, "
      "@@character_set_results AS results, @@lc_messages AS messages, DATABASE() AS db, "
      "@@innodb_lock_wait_timeout AS lockwait, @@idle_transaction_timeout AS idle");
  testserver::rootSql(QStringLiteral("SET GLOBAL general_log = 0;"));
  const RowSet seen = testserver::db().SelectSQL(
      "SELECT command_type, argument FROM mysql.general_log WHERE thread_id = ?",
      {session.Column("id").IntegerValue()});
  testserver::rootSql(QStringLiteral("REVOKE SELECT ON mysql.general_log FROM %1;").arg(grantee));

  QStringList commands;
  for (const DatabaseRow& r : seen)
    commands << r.Column("command_type").StringValue() + ": " + r.Column("argument").StringValue();
  ASSERT_EQ(commands.size(), 3) << commands.join('\n').toStdString();
  EXPECT_TRUE(commands[0].startsWith("Connect: ")) << commands[0].toStdString();
  EXPECT_TRUE(commands[1].startsWith("Query: SET lc_messages = 'es_ES', "))
      << commands[1].toStdString();
  EXPECT_TRUE(commands[2].startsWith("Query: SELECT CONNECTION_ID()")) << commands[2].toStdString();
  EXPECT_EQ(session.Column("client").StringValue(), "utf8mb4");
  EXPECT_EQ(session.Column("results").StringValue(), "utf8mb4");
  EXPECT_EQ(session.Column("messages").StringValue(), "es_ES");
  EXPECT_EQ(session.Column("db").StringValue(), testserver::value("VELMORA_DATABASE"));
  // A lock wait ends well before the client gives up on the reply; a
  // transaction left idle about as long as the client waits is rolled back.
  EXPECT_EQ(session.Column("lockwait").IntegerValue(), 10);
  EXPECT_EQ(session.Column("idle").IntegerValue(), 20);
}

// Every read time-out, however short, has a lock wait below it: a wait ends
// as a busy row, never as a lost connection.
TEST_F(DatabaseTest, ALockWaitEndsBeforeTheReadTimeOut) {
  for (const auto& [timeOut, lockWait] : {std::pair{1, 0}, {2, 1}, {3, 1}, {30, 15}}) {
    SCOPED_TRACE(timeOut);
    Database d;
    pointAtServer(d);
    d.TimeOut = timeOut;
    d.Connect();
    EXPECT_EQ(d.SelectSQL("SELECT @@innodb_lock_wait_timeout").ColumnAt(0).IntegerValue(),
              lockWait);
    EXPECT_EQ(d.LockWaitSeconds(), lockWait);
  }
}

// MariaDB gives 4031 to an unrelated failure of a statement (MySQL's number
// for a session it ended): it is told as the statement's, and the connection
// goes on.
TEST_F(DatabaseTest, MariaDbs4031IsAStatementsFailure) {
  Database& d = testserver::db();
  const qint64 id = d.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  try {
    d.ExecuteSQL("CREATE TRIGGER t BEFORE INSERT ON Log FOR EACH ROW FOLLOWS nosuch SET @x = 1");
    FAIL() << "no exception";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.ErrorNumber, 4031);
    EXPECT_FALSE(e.IsConnectionLoss());
    EXPECT_TRUE(e.Message.contains("nosuch")) << e.Message.toStdString();
  }
  EXPECT_EQ(d.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue(), id);
}

// The upgrade step for an event database set up from an older schema: the
// script writes one ALTER TABLE per slot table with a column narrower than
// 255 characters, each column keeping its own rules, comment and values; run
// again, it writes nothing.
TEST_F(DatabaseTest, TheWideningScriptWidensOnlyNarrowSlotColumns) {
  testserver::rootSql(
      "ALTER TABLE SSB MODIFY SSB14 VARCHAR(20) NOT NULL DEFAULT 'LIBRE' "
      "COMMENT 'Indicativo de quien ocupa el slot (o ''LIBRE'')\\\\\tsin más', "
      "MODIFY SSB14T VARCHAR(40) NULL, MODIFY SSB14F CHAR(8) NOT NULL DEFAULT '';"
      "ALTER TABLE DMR MODIFY DMR1F VARCHAR(10) CHARACTER SET latin1 NULL DEFAULT NULL;"
      "UPDATE SSB SET SSB14 = 'EA1AAA', SSB14T = NULL, SSB14F = '14250';");
  QFile script(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/widen-slot-columns.sql"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  const QString widening = QString::fromUtf8(script.readAll());
  const QString statements = testserver::rootSql(widening);
  EXPECT_EQ(statements.count("ALTER TABLE"), 2) << statements.toStdString();
  testserver::rootSql(statements);

  const auto column = [&](const char* table, const char* name) {
    return db
        .SelectSQL(
            "SELECT CONCAT_WS(' ', COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
            "CHARACTER_SET_NAME) FROM information_schema.COLUMNS "
            "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ?",
            {table, name})
        .ColumnAt(0)
        .StringValue();
  };
  EXPECT_EQ(column("SSB", "SSB14"), "varchar(255) NO 'LIBRE' utf8mb4");
  EXPECT_EQ(db.SelectSQL("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS "
                         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'SSB' "
                         "AND COLUMN_NAME = 'SSB14'")
                .ColumnAt(0)
                .StringValue(),
            "Indicativo de quien ocupa el slot (o 'LIBRE')\\\tsin más");
  EXPECT_EQ(column("SSB", "SSB14T"), "varchar(255) YES NULL utf8mb4");
  EXPECT_EQ(column("SSB", "SSB14F"), "varchar(255) NO '' utf8mb4");
  EXPECT_EQ(column("DMR", "DMR1F"), "varchar(255) YES NULL latin1");
  EXPECT_EQ(column("SSB", "SSB7"), "varchar(255) NO 'LIBRE' utf8mb4");  // untouched
  EXPECT_EQ(db.SelectSQL("SELECT CONCAT_WS('|', SSB14, SSB14T IS NULL, SSB14F) FROM SSB")
                .ColumnAt(0)
                .StringValue(),
            "EA1AAA|1|14250");
  EXPECT_EQ(testserver::rootSql(widening), "");
}
