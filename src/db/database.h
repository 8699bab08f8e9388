#pragma once
// The database client the windows call: one connection, statements with bound
// values, results read by column name without regard to case.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "db/rowset.h"

// A failure reported by the client library or the server, told in Spanish:
// the program's own text where the server has none in Spanish, else `text`.
DatabaseException databaseFailure(unsigned code, const char* text);

struct st_mysql;
struct st_mysql_res;
class PreparedStatement;

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QString Host = QStringLiteral("127.0.0.1");
  int Port = 3306;
  QString DatabaseName;
  QString UserName;
  QString Password;
  bool SSLEnabled = false;
  int TimeOut = 30;  // seconds, for connect, read and write: a dead link fails, never freezes

  // Character set, database and the session's Spanish messages all travel
  // with the login: no statement of its own before the first query but one.
  void Connect();  // throws DatabaseException
  // The older form: true while the connection is open and answers; otherwise
  // reopens it (unless LinkAlive says the link that carries Port is gone).
  // False on failure, the text in ErrorMessage().
  bool TryConnect();
  // Whether the link that carries Host:Port is still the program's own; none: always.
  std::function<bool()> LinkAlive;
  bool IsConnected() const;

  // A statement without values travels as text and must be one statement: a
  // ';' outside quotes is refused (DatabaseException) before anything is sent,
  // so no text can stack a second statement. The same holds for SelectRaw,
  // ExecuteSQL and ExecuteReturningId.
  RowSet SelectSQL(const QString& sql, const QVariantList& values = {});
  RecordSet SQLSelect(const QString& sql, const QVariantList& values = {}) {
    return SelectSQL(sql, values);
  }
  // A query without values whose rows stay as the server sent them.
  RawRowSet SelectRaw(const QString& sql);
  // A result whose rows RowSet::EditRow/SaveRow/RemoveRow can rewrite or delete:
  // the rows of `table` that the query gives, each addressed by its `key`
  // column, which the query must return.
  RowSet SelectSQLForEdit(const QString& table, const QString& key, const QString& sql,
                          const QVariantList& values = {});
  // Runs one statement; returns the number of rows it changed.
  int ExecuteSQL(const QString& sql, const QVariantList& values = {});

  // Several selects without values in one round trip: the one public use of
  // a text with several statements, each checked alone as above before they
  // are joined, so the text holds exactly these. The results come back
  // in order up to the first statement that fails; that failure, if any, is
  // in `error`, so a caller can use what came before it.
  struct Results {
    std::vector<RowSet> rowSets;
    std::optional<DatabaseException> error;
  };
  Results SelectEach(const QStringList& statements);
  // Runs one statement without values; returns the id it set (LAST_INSERT_ID).
  qint64 ExecuteReturningId(const QString& sql);
  // Inserts one row; table and column names must be plain identifiers.
  void AddRow(const QString& table, const DatabaseRow& row);

  // A transaction: what runs between Begin and the commit takes effect whole
  // or not at all. Each statement in it reads what is committed when it
  // starts and locks no gaps between rows. `selects` (without values) run
  // right after its start in the same round trip; their rows are returned.
  std::vector<RowSet> Begin(const QStringList& selects = {});
  // Runs one statement without values and then commits, then `after` (without
  // values), all in one round trip; returns the id the statement set, none
  // when it changed no row. A failed commit throws like a statement.
  std::optional<qint64> ExecuteReturningIdAndCommit(const QString& sql,
                                                    const QStringList& after = {});
  // Drops the open transaction's changes, then runs `after` (without values)
  // in the same round trip. Sends nothing after a lost connection: the server
  // has dropped them already (and ended the session's locks), and a dead link
  // would only make the caller wait again.
  void Rollback(const QStringList& after = {}) noexcept;
  // How long a statement waits for a row another connection holds, in seconds:
  // below the read time-out, so a wait ends as a busy row, never as a lost link.
  int LockWaitSeconds() const;

  // Called with each statement's text just before it is sent (a test seam:
  // a test can break the link between two statements of one operation).
  std::function<void(const QString& sql)> BeforeStatement;

  QString ErrorMessage() const { return lastError_; }

 private:
  [[noreturn]] void fail(int code, const QString& text);
  [[noreturn]] void fail(const DatabaseException& e);
  // The connection's last failure.
  [[noreturn]] void fail();
  DatabaseException failure() const;
  // A failure as the server at the other end means it.
  DatabaseException asServerMeantIt(const DatabaseException& e) const;
  // The one statement a new connection runs before the program's first.
  QByteArray setupStatement() const;
  st_mysql* connection();
  // A statement with values, prepared once per connection and reused, so
  // each later use costs one round trip.
  PreparedStatement& prepared(const QString& sql);
  // Runs a statement with values; a failed one is prepared afresh next time.
  struct Outcome;
  Outcome runPrepared(const QString& sql, const QVariantList& values);
  // Sends one statement without values as text: one round trip, no prepare.
  void runText(const QString& sql);
  // Sends several such statements joined in one text, one result each.
  void runTexts(const QStringList& statements);
  void send(const QString& text);
  // The rows of the current result, read as they arrive; none after a failure.
  std::optional<RowSet> readResult();
  // Any further results of the last text are read and dropped, so the
  // connection takes the next statement.
  void discardResults();
  void close();
  std::unordered_map<QString, std::unique_ptr<PreparedStatement>> prepared_;
  st_mysql* mysql_ = nullptr;
  QString lastError_;
  bool lastWasLoss_ = false;
  bool mariaDb_ = true;  // until a server says otherwise
};
