#pragma once
// What the database hands back and takes: its failures, a row's values by
// column name without regard to case, every row of a query with a cursor, and
// rows kept as the server sent them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>
#include <utility>
#include <vector>

// A failed connect or statement: the server's own error number and text.
class DatabaseException : public std::runtime_error {
 public:
  DatabaseException(int errorNumber, const QString& message);
  // A failure the caller knows to be the connection's, whatever its number.
  DatabaseException(int errorNumber, const QString& message, bool connectionLoss);
  int ErrorNumber;
  QString Message;
  // The server's numbers the program acts on.
  static constexpr int kDuplicateKey = 1062;
  static constexpr int kLockWaitTimeout = 1205;  // the statement waited too long for a row
  static constexpr int kDeadlock = 1213;         // the server rolled the whole transaction back
  // The server's set-up refuses what the program needs: a statement-format
  // binary log (a write at read committed), a cluster (the named lock).
  static constexpr int kStatementBinlog = 1665;
  static constexpr int kNotSupported = 1235;
  // The connection itself failed (server gone, link lost or timed out), not the statement.
  bool IsConnectionLoss() const { return connectionLoss_; }

 private:
  bool connectionLoss_;
};

// A lookup of a column that a row or result lacks (of `table` where known): a
// failure, never an empty value, so a schema that lacks a column does not read
// as free slots or empty captions.
DatabaseException missingColumn(const QString& column, const QString& table = {});

// Table and column names that a caller hands over reach a statement's text
// only once they pass here.
bool isIdentifier(const QString& name);
DatabaseException badIdentifier(const QString& name);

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

class Database;

// Every row of a query, in the server's order, with a cursor on the current
// one. Range-for visits each row once; the cursor methods serve the older
// record-set style (Eof/MoveNext/Field).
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
  bool HasColumn(const QString& name) const;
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
