#pragma once
// The database client the windows call: one connection, statements with bound
// values, results read by column name without regard to case.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

// A failed connect or statement: the server's own error number and text.
class DatabaseException : public std::runtime_error {
 public:
  DatabaseException(int errorNumber, const QString& message)
      : std::runtime_error(message.toStdString()), ErrorNumber(errorNumber), Message(message) {}
  int ErrorNumber;
  QString Message;
  // The server's numbers the program acts on.
  static constexpr int kDuplicateKey = 1062;
  static constexpr int kLockWaitTimeout = 1205;  // the statement waited too long for a row
  static constexpr int kDeadlock = 1213;  // the server rolled the whole transaction back
  // The connection itself failed (server gone, link lost or timed out), not the statement.
  bool IsConnectionLoss() const;
};

// A lookup of a column that a row or result lacks (of `table` where known): a
// failure, never an empty value, so a schema that lacks a column does not read
// as free slots or empty captions.
DatabaseException missingColumn(const QString& column, const QString& table = {});

// One value of a result row. NULL reads as empty text or 0.
class DatabaseColumn {
 public:
  DatabaseColumn() = default;
  explicit DatabaseColumn(QVariant v) : value_(std::move(v)) {}
  QString StringValue() const;
  qint64 IntegerValue() const;
  QVariant Value() const { return value_; }
  bool IsNull() const { return value_.isNull(); }

 private:
  QVariant value_;
};

// Named column values: a row of a result, or a new row for Database::AddRow.
class DatabaseRow {
 public:
  DatabaseRow() = default;
  // Setting a column that is already there replaces its value.
  void Column(const QString& name, const QVariant& value);
  DatabaseColumn Column(const QString& name) const;  // missing column: DatabaseException
  bool HasColumn(const QString& name) const { return indexOf(name) >= 0; }
  const QStringList& ColumnNames() const { return names_; }
  const QVariantList& Values() const { return values_; }

 private:
  friend class RowSet;
  int indexOf(const QString& name) const;
  QStringList names_;
  QVariantList values_;
};

// Every row of a query, in the server's order, with a cursor on the current
// one. Range-for visits each row once; the cursor methods serve the older
// record-set style (Eof/MoveNext/Field).
class Database;

class RowSet {
 public:
  RowSet() = default;
  RowSet(QStringList columns, std::vector<QVariantList> rows);

  int RowCount() const { return int(rows_.size()); }
  bool AfterLastRow() const { return pos_ >= rows_.size(); }
  void MoveToNextRow() { ++pos_; }
  // Of the current row (past the last row: empty); a missing column: DatabaseException.
  DatabaseColumn Column(const QString& name) const;
  DatabaseColumn ColumnAt(int index) const;  // of the current row
  // Where a column stands, matched without regard to case (for reading many
  // rows by position); a missing column: DatabaseException.
  int ColumnIndex(const QString& name) const;
  DatabaseRow Row(int index) const;

  bool Eof() const { return AfterLastRow(); }
  void MoveNext() { MoveToNextRow(); }
  DatabaseColumn Field(const QString& name) const { return Column(name); }

  std::vector<DatabaseRow>::const_iterator begin() const;
  std::vector<DatabaseRow>::const_iterator end() const;

  // Row editing, for a set made by Database::SelectSQLForEdit. The current row
  // is addressed in its table by its key column, so exactly that row changes
  // even where other rows hold the same values. Each throws DatabaseException.
  void EditRow();
  // Between EditRow and SaveRow: the new value of a column of the current row.
  void Column(const QString& name, const QVariant& value);
  void SaveRow();
  void RemoveRow();
  void Close();

 private:
  friend class Database;
  void materialise() const;
  [[noreturn]] void fail(const QString& text) const;
  QVariant keyValue() const;
  Database* db_ = nullptr;  // set for an editable set only
  QString table_;
  QString key_;
  bool editing_ = false;
  DatabaseRow edits_;
  QStringList columns_;
  std::vector<QVariantList> rows_;
  std::size_t pos_ = 0;
  mutable std::vector<DatabaseRow> asRows_;
};
using RecordSet = RowSet;

struct st_mysql;
struct st_mysql_res;
class PreparedStatement;

// Every row of a query without values, kept as the server sent it: each
// value's bytes are reached by row and column without a conversion, for
// results too big to turn into a QVariant per value (the activity log).
class RawRowSet {
 public:
  RawRowSet() = default;

  int RowCount() const { return int(rows_); }
  // Where a column stands, matched without regard to case; a missing column:
  // DatabaseException.
  int ColumnIndex(const QString& name) const;
  // A value's bytes as stored (text in UTF-8); NULL reads as empty.
  QByteArrayView Value(int row, int column) const {
    const std::size_t at = cell(row, column);
    return QByteArrayView(bytes_.constData() + starts_[at], starts_[at + 1] - starts_[at]);
  }

 private:
  friend class Database;
  std::size_t cell(int row, int column) const {
    return std::size_t(row) * std::size_t(columns_.size()) + std::size_t(column);
  }
  QStringList columns_;
  std::size_t rows_ = 0;
  QByteArray bytes_;               // every value, one after the other, row by row
  std::vector<qsizetype> starts_;  // where each value starts in bytes_, then the end
};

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
  // or not at all.
  void Begin();
  // Runs one statement without values and then commits, in one round trip;
  // returns the id the statement set, none when it changed no row. A failed
  // commit throws like a statement.
  std::optional<qint64> ExecuteReturningIdAndCommit(const QString& sql);
  // Drops the open transaction's changes. Sends nothing after a lost
  // connection: the server has dropped them already, and a dead link would
  // only make the caller wait again.
  void Rollback() noexcept;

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
  int lastErrorCode_ = 0;
};
