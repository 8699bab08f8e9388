// The activity log window, its CSV export and the purge of old activity,
// driven by object name against the real event database.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "admin/fechaborra.h"
#include "admin/log.h"
#include "app/link.h"
#include "app/navigation.h"
#include "db/database.h"
#include "editor/editabandas.h"
#include "support/eventfixture.h"
#include "support/modaldriver.h"
#include "support/qtprint.h"
#include "ui/dialogs.h"
#include "ui/listbox.h"

namespace {

// Exercises the activity log window, opened through Navigation::showLog, over Log and Chart rows
// written straight into the test database. The LogWindow fixture records every dialog in a
// Dialogs::Recorder, so messages, beeps and save prompts are checked without being shown, and a
// save prompt's answer is set in advance. A lost connection is made by killing the test session
// from the server side. A refused connection comes from a Database aimed at port 1, and the link's
// state from replacing LinkAlive. The modal purge window is driven through modaldriver.
void addLog(const QString& date, const QString& hora, const QString& callsign, const QString& band,
            const QString& mode, const QString& flag) {
  testserver::db().ExecuteSQL(
      "INSERT INTO `Log` (`date`, hora, callsign, band, mode, flag) VALUES (?, ?, ?, ?, ?, ?)",
      {date, hora, callsign, band, mode, flag});
}

// Each chart row gets SSB14 = 7 and the day as an integer, as the purge cases enter it.
void addChart(int day) {
  testserver::db().ExecuteSQL("INSERT INTO `Chart` (fecha, SSB14) VALUES (?, 7)", {day});
}

// The first column of every row as a string, read with the cursor until Eof.
QStringList column(const char* sql) {
  QStringList out;
  RowSet rs = testserver::db().SelectSQL(QLatin1String(sql));
  for (; !rs.Eof(); rs.MoveNext()) out << rs.ColumnAt(0).StringValue();
  return out;
}
// Both are ordered by id, so the lists follow the order in which the rows went in.
QStringList logDays() { return column("SELECT `date` FROM `Log` ORDER BY id"); }
QStringList chartDays() { return column("SELECT fecha FROM `Chart` ORDER BY id"); }

// A file that cannot be opened reads as "<missing>", which no expected content equals, so a
// missing file fails a comparison instead of passing for an empty one.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE in a void helper only leaves the helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Types key by key, each key carrying its text as an input method delivers it.
void type(QLineEdit* field, const QString& text) {
  // Key_unknown carrying text: the field takes each character from the event's text, which the
  // accented and non-ASCII purge cases need.
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The common lost-session message; the load error adds it after its own prefix, while the export
// shows it alone.
const QString kSessionLost = QStringLiteral(
    "Se ha perdido la conexión SSH con el servidor del evento. Cierra Velmora y vuelve a abrirlo.");

// Drops the test's connection on the server's side, as a lost link would.
void dropConnection() {
  // Kills only the test's own session by its connection id, so the next statement on it finds the
  // link broken.
  Database& db = testserver::db();
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
}

// Each comparison adds as 0 or 1.
int count(const Dialogs::Recorder& r, Dialogs::Shown::Kind kind) {
  int n = 0;
  for (const Dialogs::Shown& s : r.shown()) n += s.kind == kind;
  return n;
}

class LogWindow : public EventTest {
 protected:
  // Opens as the menu does, then returns the registered instance: null when none exists or it has
  // closed.
  static Log* open() {
    Navigation::showLog();
    return Windows::find<Log>();
  }
  // Listbox1 is a QTableView; row counts and cells are read from its model.
  static QTableView* list(Log* w) { return w->control<QTableView>(QStringLiteral("Listbox1")); }
  static int rows(Log* w) { return list(w)->model()->rowCount(); }
  static QString cell(Log* w, int row, int column) {
    return list(w)->model()->index(row, column).data().toString();
  }
  static QPushButton* button(Window* w, const char* name) {
    QPushButton* b = w->control<QPushButton>(QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  static void click(Window* w, const char* name) {
    QTest::mouseClick(button(w, name), Qt::LeftButton);
  }

  // Presses "Borrar LOG" and runs `act` on the modal purge window once it is
  // up; returns when the log window's handler has returned. A purge window
  // still open after a while fails the test and is closed, so nothing hangs.
  static void purge(Log* w, const std::function<void(fechaborra*)>& act) {
    modaldriver::whileOpen<fechaborra>([w] { click(w, "PushButton3"); }, act, 30000);
  }

  Dialogs::Recorder dialogs;
};

// Three rows, one with a non-ASCII callsign. The window has no title-bar buttons, and the database
// key is a hidden first column. The widths keep the 15:25 ratio between FECHA and CALL, so a CALL
// column 250 wide gives 250 * 3 / 5 = 150 for FECHA.
TEST_F(LogWindow, ListsEveryRecordInSevenColumnsWithAlternatingRows) {
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  addLog("20270105", "0930", "EA1AAA", "14", "SSB", "0");
  addLog("20270106", "1200", "EB2ÑÁ", "1.8", "PSK31", "1");
  Log* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Log");
  EXPECT_EQ(w->content()->size(), QSize(1010, 696));
  EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);

  QTableView* l = list(w);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->geometry(), QRect(20, 36, 954, 514));
  const QStringList headings{"id", "FECHA", "HORA", "CALL", "BANDA", "MODO", "FLAG (1-ON 0-OFF)"};
  ASSERT_EQ(l->model()->columnCount(), 7);
  for (int c = 0; c < 7; ++c)
    EXPECT_EQ(l->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
  EXPECT_TRUE(l->horizontalHeader()->isSectionHidden(0));  // the key travels unseen
  // 15:15:25:15:15:15 of the width beside the scroll bar, nothing to scroll sideways.
  EXPECT_EQ(l->columnWidth(3) * 3 / 5, l->columnWidth(1));
  EXPECT_EQ(l->horizontalScrollBar()->maximum(), 0);

  // The expected rows take their ids from the database, which assigns them.
  const QStringList ids = column("SELECT id FROM `Log` ORDER BY id");
  const QStringList records[] = {{ids[0], "20270105", "0905", "EA1AAA", "14", "SSB", "1"},
                                 {ids[1], "20270105", "0930", "EA1AAA", "14", "SSB", "0"},
                                 {ids[2], "20270106", "1200", "EB2ÑÁ", "1.8", "PSK31", "1"}};
  ASSERT_EQ(rows(w), 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(cell(w, r, c), records[r][c]) << r << "," << c;

  // Each row's whole cell in its colour: even, odd, even.
  l->clearSelection();
  // With no selection or current cell, the grabbed pixels show the row colours and no highlight.
  l->setCurrentIndex({});
  const QImage shot = l->viewport()->grab().toImage();
  for (int r = 0; r < 3; ++r) {
    const QRect at = l->visualRect(l->model()->index(r, 4));
    // Column 4 is BANDA; the point 3 pixels left of its right edge and 2 below its top lies inside
    // the cell, away from its text.
    EXPECT_EQ(shot.pixelColor(at.right() - 3, at.top() + 2), Listbox::rowColour(r)) << r;
  }
  EXPECT_EQ(Listbox::rowColour(0), QColor(208, 255, 190));
  EXPECT_EQ(Listbox::rowColour(1), QColor(238, 255, 170));

  // Buttons left to right.
  const struct {
    const char* name;
    const char* caption;
    QRect at;
  } buttons[] = {{"PushButton3", "Borrar LOG", {245, 594, 123, 40}},
                 {"PushButton1", "Cerrar", {465, 594, 123, 40}},
                 {"PushButton2", "Exportar CVS", {703, 594, 123, 40}}};
  for (const auto& b : buttons) {
    EXPECT_EQ(button(w, b.name)->text(), b.caption);
    EXPECT_EQ(button(w, b.name)->geometry(), b.at) << b.name;
  }
  EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A second open of a live window returns it unchanged, without the row added meanwhile. After
// Cerrar its registry entry is gone, and the next open creates and loads a fresh window that shows
// both rows.
TEST_F(LogWindow, ShowingAnOpenWindowKeepsItsListAndReopeningReloads) {
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Log* w = open();
  addLog("20270105", "0930", "EA1AAA", "14", "SSB", "0");
  EXPECT_EQ(open(), w);
  EXPECT_EQ(rows(w), 1);

  click(w, "PushButton1");  // Cerrar
  EXPECT_EQ(Windows::find<Log>(), nullptr);
  Log* again = open();
  EXPECT_EQ(rows(again), 2);
}

// A Database with only a host and port 1 cannot connect. The load fails with the loss message and
// one beep, yet the window opens, empty.
TEST_F(LogWindow, FailedLoadsLeaveAnEmptyListAndWorkingButtons) {
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Database refused;
  refused.Host = QStringLiteral("127.0.0.1");
  refused.Port = 1;
  Module1::DB = &refused;
  Log* w = open();
  // What was lost and what to do, as every window tells a loss.
  EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Error al leer log: ") + kSessionLost});
  EXPECT_EQ(count(dialogs, Dialogs::Shown::Beep), 1);
  EXPECT_EQ(rows(w), 0);
  // "LOG" again, the database back: the same window loads.
  Module1::DB = &testserver::db();
  EXPECT_EQ(open(), w);
  EXPECT_EQ(rows(w), 1);
  // Still the one message from before: the reload went through without saying anything.
  EXPECT_EQ(dialogs.messages().size(), 1);
  addLog("20270105", "0930", "EA1AAA", "14", "SSB", "0");
  EXPECT_EQ(open(), w);  // once loaded, it stays as it is
  EXPECT_EQ(rows(w), 1);
  click(w, "PushButton1");
  EXPECT_EQ(Windows::find<Log>(), nullptr);

  // The query itself refused: the database's reason, an empty list.
  Module1::DB = &testserver::db();
  // Dropping the table makes the query fail on a live link. The message gives the database's
  // reason, which names Log, with no beep, unlike the lost link above.
  testserver::sql("DROP TABLE `Log`");
  dialogs.clear();
  w = open();
  ASSERT_EQ(dialogs.messages().size(), 1);
  EXPECT_TRUE(dialogs.messages()[0].startsWith("No se puede leer el log: "));
  EXPECT_TRUE(dialogs.messages()[0].contains("Log")) << qPrintable(dialogs.messages()[0]);
  EXPECT_EQ(count(dialogs, Dialogs::Shown::Beep), 0);
  EXPECT_EQ(rows(w), 0);

  // The export's query fails likewise: no dialog, no file.
  dialogs.clear();
  // The export reads the table before it asks for a file, so the failure comes with no save
  // prompt.
  click(w, "PushButton2");
  EXPECT_EQ(count(dialogs, Dialogs::Shown::SaveAs), 0);
  ASSERT_EQ(dialogs.messages().size(), 1);
  EXPECT_TRUE(dialogs.messages()[0].startsWith("No se puede leer el log: "));
}

// A field is quoted only when it holds a comma, a double quote, a newline or a carriage return,
// and quotes inside it are doubled: EA"2" becomes "EA""2""". Leading spaces, semicolons and
// apostrophes stay bare, empty fields stay empty, and text goes out as UTF-8.
TEST_F(LogWindow, ExportAppendsOneLineARecordQuotingOnlyWhatMustBe) {
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  addLog("20270105", "0906", "EA1,B", "1.8", "FT8", "0");
  addLog("20270105", "0907", "EA\"2\"", "QO100", "SSB,CW", "1");
  addLog("20270105", "0908", "EA3\nX", "7", "CW\r", "0");
  addLog("20270105", "0909", "EÑ4ÁÉ", "144", "ECHOLINK", "1");
  addLog("20270105", "0910", " EA5 ;'", "", "", "");
  const QByteArray lines =
      "20270105,0905,EA1AAA,14,SSB,1\n"
      "20270105,0906,\"EA1,B\",1.8,FT8,0\n"
      "20270105,0907,\"EA\"\"2\"\"\",QO100,\"SSB,CW\",1\n"
      "20270105,0908,\"EA3\nX\",7,\"CW\r\",0\n"
      "20270105,0909,E\xc3\x91"
      "4\xc3\x81\xc3\x89,144,ECHOLINK,1\n"
      "20270105,0910, EA5 ;',,,\n";
  Log* w = open();

  QTemporaryDir dir;
  const QString path = dir.filePath("export.csv");
  // The file already ends without a line end; the export appends right after it and adds no
  // separator.
  writeFile(path, "previo sin fin de linea");
  dialogs.setNextFileName(path);
  click(w, "PushButton2");
  ASSERT_EQ(dialogs.shown().size(), 2);
  EXPECT_EQ(dialogs.shown()[0].kind, Dialogs::Shown::SaveAs);
  // The name the save prompt suggests.
  EXPECT_EQ(dialogs.shown()[0].text, "Velmora_log_export.csv");
  EXPECT_EQ(dialogs.messages(), QStringList{"Exportación LOG a CSV realizada en " + path});
  EXPECT_EQ(readFile(path), "previo sin fin de linea" + lines);

  // Again, by a relative name: appended after the first copy, the message with the full path.
  const QString before = QDir::currentPath();
  // A relative name resolves against the current directory, so the test moves there and restores
  // it before the checks.
  QDir::setCurrent(dir.path());
  dialogs.clear();
  dialogs.setNextFileName("export.csv");
  click(w, "PushButton2");
  QDir::setCurrent(before);
  EXPECT_EQ(dialogs.messages(), QStringList{"Exportación LOG a CSV realizada en " +
                                            QDir(dir.path()).absoluteFilePath("export.csv")});
  EXPECT_EQ(readFile(path), "previo sin fin de linea" + lines + lines);
}

TEST_F(LogWindow, ExportReadsTheTableAfreshAndACancelWritesNothing) {
  Log* w = open();
  QTemporaryDir dir;
  const QString path = dir.filePath("vacio.csv");

  // An empty table: the file is made, empty, and the message still shows.
  dialogs.setNextFileName(path);
  click(w, "PushButton2");
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(dialogs.messages(), QStringList{"Exportación LOG a CSV realizada en " + path});

  // Records added after the window opened reach the file, not the list.
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  dialogs.clear();
  dialogs.setNextFileName(path);
  click(w, "PushButton2");
  EXPECT_EQ(readFile(path), QByteArray("20270105,0905,EA1AAA,14,SSB,1\n"));
  // The list keeps what it loaded when the window opened: no rows.
  EXPECT_EQ(rows(w), 0);

  // No file chosen: nothing written, nothing said.
  dialogs.clear();
  // No next name is set, so the recorder's prompt answers with no file.
  click(w, "PushButton2");
  EXPECT_EQ(count(dialogs, Dialogs::Shown::SaveAs), 1);
  EXPECT_TRUE(dialogs.messages().isEmpty());
  EXPECT_EQ(readFile(path), QByteArray("20270105,0905,EA1AAA,14,SSB,1\n"));
}

// 3000 rows give the export enough to write. Each case shows exactly one message and never the
// success text, and the missing directory is not created.
TEST_F(LogWindow, ExportThatCannotWriteSaysSoAndNeverClaimsSuccess) {
  for (int i = 0; i < 3000; ++i) addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Log* w = open();
  QTemporaryDir dir;
  const struct {
    QString path;
    QString message;
  } cases[] = {
      {dir.filePath("no/existe.csv"), "No se puede abrir el fichero " +
                                          dir.filePath("no/existe.csv") +
                                          ": no existe el fichero o el directorio"},
      {dir.path(), "No se puede abrir el fichero " + dir.path() + ": es un directorio"},
      // A full disk: refused at the first block written.
      {"/dev/full",
       "Error al escribir el fichero /dev/full: no queda espacio en el dispositivo. "
       "La exportación no se ha completado."},
  };
  for (const auto& c : cases) {
    dialogs.clear();
    dialogs.setNextFileName(c.path);
    click(w, "PushButton2");
    EXPECT_EQ(dialogs.messages(), QStringList{c.message}) << qPrintable(c.path);
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("no/existe.csv")));
}

// An export bigger than one block of writing: every line once, in order.
TEST_F(LogWindow, ExportOfManyRecordsWritesEachLineOnceInOrder) {
  // The recursive CTE inserts 5000 rows in one statement, with max_recursive_iterations set to
  // 10000, above the 5000 levels it needs. Every seventh callsign gets ",Ñ", so its field must be
  // quoted.
  testserver::sql(
      "SET SESSION max_recursive_iterations = 10000; "
      "INSERT INTO `Log` (`date`, hora, callsign, band, mode, flag) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "SELECT '20270105', LPAD(i MOD 2400, 4, '0'), CONCAT('EA', i, IF(i MOD 7 = 0, ',Ñ', '')), "
      "'14', 'SSB', i MOD 2 FROM n;");
  QByteArray lines;
  // The same lines, built here: for i = 7 the line is 20270105,0007,"EA7,Ñ",14,SSB,1, and for i =
  // 2401 the hour is 2401 % 2400 = 1, padded to 0001.
  for (int i = 1; i <= 5000; ++i)
    lines +=
        QStringLiteral("20270105,%1,%2,14,SSB,%3\n")
            .arg(i % 2400, 4, 10, QLatin1Char('0'))
            .arg(i % 7 == 0 ? QStringLiteral("\"EA%1,Ñ\"").arg(i) : QStringLiteral("EA%1").arg(i))
            .arg(i % 2)
            .toUtf8();
  // More than two 64 KiB blocks, so the export must write several.
  ASSERT_GT(lines.size(), 2 * 64 * 1024);
  Log* w = open();
  QTemporaryDir dir;
  const QString path = dir.filePath("grande.csv");
  dialogs.setNextFileName(path);
  click(w, "PushButton2");
  EXPECT_EQ(dialogs.messages(), QStringList{"Exportación LOG a CSV realizada en " + path});
  const QByteArray written = readFile(path);
  // Sizes first, so a mismatch prints two numbers and not the whole file.
  EXPECT_EQ(written.size(), lines.size());
  EXPECT_TRUE(written == lines);  // too long to print
}

// Opening asks the database for the records alone; a connection lost
// meanwhile is opened again first, and the records come all the same.
TEST_F(LogWindow, OpeningSendsOneStatementAndReopensALostConnection) {
  // Questions counts the statements this session has sent, so the difference is the window's one
  // query plus the second status query.
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Database& db = testserver::db();
  auto statements = [&db] {
    return db.SelectSQL("SHOW SESSION STATUS LIKE 'Questions'").ColumnAt(1).IntegerValue();
  };
  const qint64 before = statements();
  Log* w = open();
  EXPECT_EQ(statements() - before, 2);  // the records, then this count
  EXPECT_EQ(rows(w), 1);
  click(w, "PushButton1");

  // The session dies between two opens. The next open reconnects and loads without a message, and
  // the connection id afterwards is a new one.
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  w = open();
  EXPECT_EQ(rows(w), 1);
  EXPECT_TRUE(dialogs.shown().isEmpty());
  EXPECT_NE(db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue(), id);
}

// The export meets a dropped connection as every window does: reopened once
// while the link lives, and the export goes on; with the link gone the common
// message, no dialog and no file.
TEST_F(LogWindow, ExportReopensALostConnectionOrTellsTheLoss) {
  // Each case kills the session and sets LinkAlive. With the link up the export reconnects and
  // writes; with it down there is only the loss message, no prompt and no file. Link::reconnect
  // restores the session before the next case.
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Log* w = open();
  QTemporaryDir dir;
  const QString path = dir.filePath("export.csv");
  const struct {
    const char* what;
    bool linkAlive;
  } cases[] = {{"link up", true}, {"link gone", false}};
  Database& db = testserver::db();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path);
    dialogs.clear();
    if (c.linkAlive) dialogs.setNextFileName(path);
    // The lambda holds c by reference and is cleared right after the click, before the loop moves
    // on to the next case.
    db.LinkAlive = [&c] { return c.linkAlive; };
    dropConnection();
    click(w, "PushButton2");
    db.LinkAlive = nullptr;
    if (c.linkAlive) {
      EXPECT_EQ(dialogs.messages(), QStringList{"Exportación LOG a CSV realizada en " + path});
      EXPECT_EQ(readFile(path), QByteArray("20270105,0905,EA1AAA,14,SSB,1\n"));
    } else {
      EXPECT_EQ(dialogs.messages(), QStringList{kSessionLost});
      EXPECT_EQ(count(dialogs, Dialogs::Shown::SaveAs), 0);
      EXPECT_FALSE(QFile::exists(path));
    }
    ASSERT_TRUE(Link::reconnect());
  }
}

// A loss told elsewhere and not repaired; the link comes back and the log
// window opens, repairing it: a later loss is told again, not taken for the
// old one.
TEST_F(LogWindow, OpeningRepairsALossToldSoTheNextLossIsToldAgain) {
  addLog("20270105", "0905", "EA1AAA", "14", "SSB", "1");
  Database& db = testserver::db();
  db.LinkAlive = [] { return false; };
  dropConnection();
  try {
    // The counter read only serves to raise a DatabaseException on the dead link, which Link::tell
    // then shows.
    Module1::store().readCounter();
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
  db.LinkAlive = nullptr;
  ASSERT_EQ(dialogs.messages(), QStringList{kSessionLost});
  Log* w = open();
  EXPECT_EQ(rows(w), 1);
  // Opening after the loss adds no message.
  EXPECT_EQ(dialogs.messages().size(), 1);

  db.LinkAlive = [] { return false; };
  dropConnection();
  Editabandas* editor = Windows::show<Editabandas>();
  db.LinkAlive = nullptr;
  EXPECT_EQ(dialogs.messages(), (QStringList{kSessionLost, kSessionLost}));
  editor->Close();
}

// Each case refills three days in both tables. An accepted day deletes every row before it and
// opens a fresh log window; an empty field is accepted too but deletes nothing. Anything else that
// is not eight ASCII digits naming a real day shows the message, keeps both windows open and is
// then cancelled. The counter never moves.
TEST_F(LogWindow, PurgeByTypedDay) {
  const struct {
    const char* typed;
    QStringList logLeft;
    QStringList chartLeft;
    bool refused;  // a message, the purge window still open, nothing deleted or closed
  } cases[] = {
      {"20270102", {"20270102", "20270103"}, {"20270102", "20270103"}, false},
      {"2027010", {"20270101", "20270102", "20270103"}, {"20270101", "20270102", "20270103"}, true},
      {"202701021",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"2027O102",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"abcdefgh",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {" 20270102",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"2027010٢",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"", {"20270101", "20270102", "20270103"}, {"20270101", "20270102", "20270103"}, false},
      {"20991231", {}, {}, false},
      // Eight digits that name no day of the calendar.
      {"20251399",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"20270229",
       {"20270101", "20270102", "20270103"},
       {"20270101", "20270102", "20270103"},
       true},
      {"20280229", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Closes the previous case's window, so open() creates a new one that loads this case's rows.
    Windows::closeAll<Log>();
    testserver::sql("DELETE FROM `Log`; DELETE FROM `Chart`;");
    for (const char* day : {"20270101", "20270102", "20270103"}) {
      addLog(day, "1000", "EA1AAA", "14", "SSB", "1");
      addChart(QByteArray(day).toInt());
    }
    const qint64 counter = testserver::db()
                               .SelectSQL("SELECT Secuencia FROM `Preferencias`")
                               .ColumnAt(0)
                               .IntegerValue();
    dialogs.clear();
    // A QPointer, because an accepted purge closes this window, and it is deleted later.
    QPointer<Log> before = open();
    purge(before, [&](fechaborra* p) {
      EXPECT_EQ(p->control<QLineEdit>("TextField1")->text(), "");
      type(p->control<QLineEdit>("TextField1"), QString::fromUtf8(c.typed));
      click(p, "PushButton2");
      if (c.refused) {
        EXPECT_EQ(dialogs.messages(),
                  QStringList{"La fecha debe ser un día que exista, escrito con 8 cifras: "
                              "AAAAMMDD"});
        EXPECT_EQ(Windows::find<fechaborra>(), p);
        EXPECT_EQ(Windows::find<Log>(), before.data());
        click(p, "PushButton1");  // CANCELAR
      }
    });
    EXPECT_EQ(logDays(), c.logLeft);
    EXPECT_EQ(chartDays(), c.chartLeft);
    Log* after = Windows::find<Log>();
    ASSERT_NE(after, nullptr);
    if (c.refused) {
      EXPECT_EQ(after, before.data());
      EXPECT_FALSE(before->isClosed());
      EXPECT_EQ(rows(after), 3);
    } else {
      EXPECT_NE(after, before.data());
      EXPECT_TRUE(before->isClosed());
      EXPECT_EQ(rows(after), c.logLeft.size());  // the fresh window shows what is left
      EXPECT_TRUE(dialogs.messages().isEmpty());
    }
    EXPECT_EQ(testserver::db()
                  .SelectSQL("SELECT Secuencia FROM `Preferencias`")
                  .ColumnAt(0)
                  .IntegerValue(),
              counter);
    // The closed window lived until its handler returned and goes afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Refused, the window lives on; accepted, it is gone once the posted deletions have run.
    EXPECT_EQ(before.isNull(), !c.refused);
  }
}

// CANCELAR and the close box both leave the tables and the log window as they were. The list keeps
// its one row although the table now holds two.
TEST_F(LogWindow, PurgeCancelledOrClosedDeletesNothingAndKeepsTheList) {
  addLog("20270101", "1000", "EA1AAA", "14", "SSB", "1");
  addChart(20270101);
  Log* w = open();
  addLog("20270102", "1000", "EA1AAA", "14", "SSB", "0");
  purge(w, [](fechaborra* p) {
    type(p->control<QLineEdit>("TextField1"), "20991231");
    click(p, "PushButton1");
  });
  purge(w, [](fechaborra* p) {
    EXPECT_EQ(p->windowTitle(), "Borra Log");
    EXPECT_EQ(p->content()->size(), QSize(600, 210));
    EXPECT_EQ(p->control<QLineEdit>("TextField1")->placeholderText(), "AAAAMMDD");
    EXPECT_EQ(p->control<QLabel>("Label1")->text(), "¿ Desde qué fecha quieres borrar el log ?");
    EXPECT_EQ(button(p, "PushButton1")->text(), "CANCELAR");
    EXPECT_EQ(button(p, "PushButton2")->text(), "BORRAR");
    type(p->control<QLineEdit>("TextField1"), "20991231");
    p->close();  // the close box
  });
  EXPECT_EQ(Windows::find<Log>(), w);
  EXPECT_EQ(rows(w), 1);
  EXPECT_EQ(logDays(), (QStringList{"20270101", "20270102"}));
  EXPECT_EQ(chartDays(), QStringList{"20270101"});
  EXPECT_TRUE(dialogs.shown().isEmpty());
}

// The purge runs on a database that cannot connect. Nothing is deleted, and there are two messages
// and two beeps, the first without the loss text. A new log window opens, empty because its own
// load fails as well.
TEST_F(LogWindow, PurgeWithoutAConnectionDeletesNothingAndShowsTheLogAgain) {
  addLog("20270101", "1000", "EA1AAA", "14", "SSB", "1");
  addChart(20270101);
  Log* w = open();
  Database refused;
  refused.Host = QStringLiteral("127.0.0.1");
  refused.Port = 1;
  Module1::DB = &refused;
  purge(w, [](fechaborra* p) {
    type(p->control<QLineEdit>("TextField1"), "20991231");
    click(p, "PushButton2");
  });
  // Once for the purge, once more for the new window's own load.
  EXPECT_EQ(
      dialogs.messages(),
      (QStringList{"Error al leer log", QStringLiteral("Error al leer log: ") + kSessionLost}));
  EXPECT_EQ(count(dialogs, Dialogs::Shown::Beep), 2);
  Log* after = Windows::find<Log>();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, w);
  EXPECT_EQ(rows(after), 0);
  EXPECT_EQ(logDays(), QStringList{"20270101"});
  EXPECT_EQ(chartDays(), QStringList{"20270101"});
}

// With Chart dropped, the Log rows before the typed day are still deleted and stay deleted. The
// message names Chart, and a fresh window shows the one row left.
TEST_F(LogWindow, AFailedDeletionSaysWhyKeepsWhatWasDoneAndShowsTheLogAgain) {
  addLog("20270101", "1000", "EA1AAA", "14", "SSB", "1");
  addLog("20270105", "1000", "EA1AAA", "14", "SSB", "0");
  Log* w = open();
  testserver::sql("DROP TABLE `Chart`");
  purge(w, [](fechaborra* p) {
    type(p->control<QLineEdit>("TextField1"), "20270102");
    click(p, "PushButton2");
  });
  ASSERT_EQ(dialogs.messages().size(), 1);
  EXPECT_TRUE(dialogs.messages()[0].startsWith("No se puede borrar el log: "));
  EXPECT_TRUE(dialogs.messages()[0].contains("Chart")) << qPrintable(dialogs.messages()[0]);
  EXPECT_EQ(logDays(), QStringList{"20270105"});
  Log* after = Windows::find<Log>();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, w);
  EXPECT_EQ(rows(after), 1);
}

}  // namespace
