#include "db/database.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "db/preparedstatement.h"

bool DatabaseException::IsConnectionLoss() const {
  // The client library's codes for a server it cannot reach, lost or waited out.
  static constexpr int kCodes[] = {2002, 2003, 2006, 2013, 2055};
  for (int code : kCodes)
    if (ErrorNumber == code) return true;
  return false;
}

QString DatabaseColumn::StringValue() const {
  if (value_.isNull()) return {};
  if (value_.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value_.toByteArray());
  return value_.toString();
}

qint64 DatabaseColumn::IntegerValue() const {
  if (value_.isNull()) return 0;
  bool ok = false;
  const qint64 n = value_.toLongLong(&ok);
  if (ok) return n;
  return qint64(value_.toDouble());
}

int DatabaseRow::indexOf(const QString& name) const {
  for (int i = 0; i < names_.size(); ++i)
    if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void DatabaseRow::Column(const QString& name, const QVariant& value) {
  const int i = indexOf(name);
  if (i >= 0) {
    values_[i] = value;
  } else {
    names_.append(name);
    values_.append(value);
  }
}

namespace {

// A lookup of a column the row does not have is a failure, never an empty value:
// a schema that lacks a column must not read as free slots or empty captions.
[[noreturn]] void missingColumn(const QString& name) {
  throw DatabaseException(-1, QStringLiteral("Falta la columna ") + name +
                                  QStringLiteral(" en la respuesta de la base de datos"));
}

}  // namespace

DatabaseColumn DatabaseRow::Column(const QString& name) const {
  const int i = indexOf(name);
  if (i < 0) missingColumn(name);
  return DatabaseColumn(values_[i]);
}

RowSet::RowSet(QStringList columns, std::vector<QVariantList> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

DatabaseRow RowSet::Row(int index) const {
  DatabaseRow r;
  r.names_ = columns_;
  r.values_ = rows_.at(std::size_t(index));
  return r;
}

int RowSet::ColumnIndex(const QString& name) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  missingColumn(name);
}

DatabaseColumn RowSet::Column(const QString& name) const {
  const int i = ColumnIndex(name);
  return AfterLastRow() ? DatabaseColumn() : DatabaseColumn(rows_[pos_][i]);
}

DatabaseColumn RowSet::ColumnAt(int index) const {
  if (AfterLastRow() || index < 0 || index >= columns_.size()) return {};
  return DatabaseColumn(rows_[pos_][index]);
}

void RowSet::materialise() const {
  if (asRows_.size() == rows_.size()) return;
  asRows_.clear();
  asRows_.reserve(rows_.size());
  for (int i = 0; i < RowCount(); ++i) asRows_.push_back(Row(i));
}

std::vector<DatabaseRow>::const_iterator RowSet::begin() const {
  materialise();
  return asRows_.begin();
}
std::vector<DatabaseRow>::const_iterator RowSet::end() const {
  materialise();
  return asRows_.end();
}

namespace {

QAtomicInt connectionCounter;

// Table and column names reach a statement's text only through here.
bool isIdentifier(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(s).hasMatch();
}

QString quote(const QString& identifier) {
  return QLatin1Char('`') + identifier + QLatin1Char('`');
}

int errorNumber(const QSqlError& e) {
  bool ok = false;
  const int n = e.nativeErrorCode().toInt(&ok);
  return ok ? n : -1;
}

QString errorText(const QSqlError& e) {
  const QString db = e.databaseText();
  return db.isEmpty() ? e.text() : db;
}

}  // namespace

Database::Database()
    : connectionName_(QStringLiteral("velmora-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

Database::~Database() {
  prepared_.clear();
  {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.isValid()) db.close();
  }
  QSqlDatabase::removeDatabase(connectionName_);
}

void Database::fail(int code, const QString& text) {
  lastErrorCode_ = code;
  lastError_ = text;
  throw DatabaseException(code, text);
}

bool Database::TryConnect() {
  // A working connection is kept: closing it first would lose the database
  // whenever the reopen fails.
  if (IsConnected()) {
    try {
      SelectSQL(QStringLiteral("SELECT 1"));
      return true;
    } catch (const DatabaseException&) {
    }
  }
  // Reopened only while the link that carries the port is known to be up:
  // otherwise whatever now listens there would receive the password.
  if (LinkAlive && !LinkAlive()) {
    lastErrorCode_ = -1;
    lastError_ = QStringLiteral("Se ha perdido la conexión con el servidor del evento");
    return false;
  }
  try {
    Connect();
    return true;
  } catch (const DatabaseException&) {
    return false;
  }
}

bool Database::IsConnected() const {
  return QSqlDatabase::database(connectionName_, false).isOpen();
}

void Database::Connect() {
  QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                        ? QSqlDatabase::database(connectionName_, false)
                        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName_);
  if (!db.isValid()) fail(-1, QStringLiteral("QMYSQL driver not available"));
  prepared_.clear();  // statements belong to the connection they were prepared on
  if (db.isOpen()) db.close();
  db.setHostName(Host);
  db.setPort(Port);
  db.setDatabaseName(DatabaseName);
  db.setUserName(UserName);
  db.setPassword(Password);
  // TLS stays off unless asked for: the SSH session already carries the link.
  const int t = TimeOut > 0 ? TimeOut : 30;
  // The driver allows several statements in one text (SelectEach uses it for
  // selects); values are still only ever bound, never part of a statement's text.
  QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(t),
                      QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(t),
                      QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(t)};
  if (SSLEnabled) options << QStringLiteral("SSL_CIPHER=DEFAULT");
  db.setConnectOptions(options.join(QLatin1Char(';')));
  if (!db.open()) fail(errorNumber(db.lastError()), errorText(db.lastError()));
  QSqlQuery names(db);
  // The server's own error texts reach the user: in Spanish, like the rest.
  if (!names.exec(QStringLiteral("SET NAMES utf8mb4, lc_messages = 'es_ES'")))
    fail(errorNumber(names.lastError()), errorText(names.lastError()));
  lastError_.clear();
  lastErrorCode_ = 0;
}

[[noreturn]] void Database::fail(const QSqlError& error) {
  fail(errorNumber(error), errorText(error));
}

void* Database::connectionHandle() {
  const QVariant handle = QSqlDatabase::database(connectionName_, false).driver()->handle();
  // The driver hands out its connection as MYSQL* (named st_mysql* in some builds).
  const QByteArray type = QByteArray(handle.typeName()).toLower();
  if (!handle.isValid() || !type.contains("mysql") || !type.endsWith('*') || !handle.data())
    fail(-1, QStringLiteral("No hay conexión con la base de datos"));
  void* connection = *static_cast<void* const*>(handle.data());
  if (!connection) fail(-1, QStringLiteral("No hay conexión con la base de datos"));
  return connection;
}

PreparedStatement& Database::prepared(const QString& sql) {
  auto it = prepared_.find(sql);
  if (it != prepared_.end()) return *it->second;
  auto statement =
      std::make_unique<PreparedStatement>(static_cast<st_mysql*>(connectionHandle()), sql);
  return *prepared_.emplace(sql, std::move(statement)).first->second;
}

struct Database::Outcome : PreparedStatement::Outcome {};

Database::Outcome Database::runPrepared(const QString& sql, const QVariantList& values) {
  if (BeforeStatement) BeforeStatement(sql);
  try {
    return Outcome{prepared(sql).execute(values)};
  } catch (const DatabaseException& e) {
    prepared_.erase(sql);  // prepared again at the next use (e.g. after a reconnect)
    fail(e.ErrorNumber, e.Message);
  }
}

void Database::runText(const QString& sql, QSqlQuery& q) {
  if (BeforeStatement) BeforeStatement(sql);
  q.setForwardOnly(true);
  if (!q.exec(sql)) fail(q.lastError());
}

namespace {

// Every row of the query's current result, then the result is released so the
// connection can take the next statement.
std::optional<RowSet> readResult(QSqlQuery& q) {
  const QSqlRecord rec = q.record();
  QStringList columns;
  columns.reserve(rec.count());
  for (int i = 0; i < rec.count(); ++i) columns << rec.fieldName(i);
  std::vector<QVariantList> rows;
  while (q.next()) {
    QVariantList row;
    row.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) row << q.value(i);
    rows.push_back(std::move(row));
  }
  if (q.lastError().isValid()) return std::nullopt;
  return RowSet(std::move(columns), std::move(rows));
}

}  // namespace

RowSet Database::SelectSQL(const QString& sql, const QVariantList& values) {
  if (!values.isEmpty()) {
    Outcome outcome = runPrepared(sql, values);
    if (!outcome.rows) fail(-1, QStringLiteral("la sentencia no devuelve filas"));
    return std::move(*outcome.rows);
  }
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  runText(sql, q);
  std::optional<RowSet> rows = readResult(q);
  const QSqlError error = q.lastError();
  q.finish();
  if (!rows) fail(error);
  return std::move(*rows);
}

int Database::ExecuteSQL(const QString& sql, const QVariantList& values) {
  if (!values.isEmpty()) return int(runPrepared(sql, values).affected);
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  runText(sql, q);
  const int changed = q.numRowsAffected();
  q.finish();
  return changed;
}

qint64 Database::ExecuteReturningId(const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  runText(sql, q);
  const qint64 id = q.lastInsertId().toLongLong();
  q.finish();
  return id;
}

Database::Results Database::SelectEach(const QStringList& statements) {
  Results results;
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  q.setForwardOnly(true);
  auto failure = [&q] {
    return DatabaseException(errorNumber(q.lastError()), errorText(q.lastError()));
  };
  const QString text = statements.join(QStringLiteral(";\n"));
  if (BeforeStatement) BeforeStatement(text);
  if (!q.exec(text)) {
    results.error = failure();
    return results;
  }
  for (int i = 0; i < statements.size(); ++i) {
    std::optional<RowSet> rows = readResult(q);
    if (!rows) {
      results.error = failure();
      break;
    }
    results.rowSets.push_back(std::move(*rows));
    if (i + 1 < statements.size() && !q.nextResult()) {
      results.error = failure();
      break;
    }
  }
  q.finish();
  return results;
}

RowSet Database::SelectSQLForEdit(const QString& table, const QString& key, const QString& sql,
                                  const QVariantList& values) {
  if (!isIdentifier(table) || !isIdentifier(key))
    fail(-1, QStringLiteral("Nombre de tabla o columna no válido"));
  RowSet rs = SelectSQL(sql, values);
  if (!rs.columns_.contains(key, Qt::CaseInsensitive))
    fail(-1, QStringLiteral("La consulta no devuelve la columna ") + key);
  rs.db_ = this;
  rs.table_ = table;
  rs.key_ = key;
  return rs;
}

void RowSet::fail(const QString& text) const { throw DatabaseException(-1, text); }

QVariant RowSet::keyValue() const {
  if (!db_) fail(QStringLiteral("Este resultado no se puede modificar"));
  if (AfterLastRow()) fail(QStringLiteral("No hay fila actual"));
  return Column(key_).Value();
}

void RowSet::EditRow() {
  keyValue();  // checks that there is a row to edit
  edits_ = DatabaseRow();
  editing_ = true;
}

void RowSet::Column(const QString& name, const QVariant& value) {
  if (!editing_) fail(QStringLiteral("La fila no está en edición"));
  if (!isIdentifier(name)) fail(QStringLiteral("Nombre de columna no válido"));
  edits_.Column(name, value);
}

void RowSet::SaveRow() {
  if (!editing_) fail(QStringLiteral("La fila no está en edición"));
  const QVariant key = keyValue();
  editing_ = false;
  if (edits_.ColumnNames().isEmpty()) return;
  QStringList sets;
  for (const QString& c : edits_.ColumnNames()) sets << quote(c) + QStringLiteral(" = ?");
  QVariantList values = edits_.Values();
  values << key;
  db_->ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? LIMIT 1")
                      .arg(quote(table_), sets.join(QStringLiteral(", ")), quote(key_)),
                  values);
  // The set shows the row as now stored.
  QVariantList& row = rows_[pos_];
  for (int i = 0; i < edits_.ColumnNames().size(); ++i)
    for (int j = 0; j < columns_.size(); ++j)
      if (columns_[j].compare(edits_.ColumnNames()[i], Qt::CaseInsensitive) == 0)
        row[j] = edits_.Values()[i];
  asRows_.clear();
}

void RowSet::RemoveRow() {
  const QVariant key = keyValue();
  editing_ = false;
  db_->ExecuteSQL(
      QStringLiteral("DELETE FROM %1 WHERE %2 = ? LIMIT 1").arg(quote(table_), quote(key_)), {key});
}

void RowSet::Close() {
  rows_.clear();
  asRows_.clear();
  pos_ = 0;
  editing_ = false;
  db_ = nullptr;
}

void Database::AddRow(const QString& table, const DatabaseRow& row) {
  if (!isIdentifier(table)) fail(-1, QStringLiteral("invalid table name"));
  QStringList cols, marks;
  for (const QString& c : row.ColumnNames()) {
    if (!isIdentifier(c)) fail(-1, QStringLiteral("invalid column name"));
    cols << quote(c);
    marks << QStringLiteral("?");
  }
  const QString sql =
      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
          .arg(quote(table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
  ExecuteSQL(sql, row.Values());
}

void Database::Begin() {
  lastErrorCode_ = 0;  // Rollback reads it: only this transaction's failures count
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  runText(QStringLiteral("START TRANSACTION"), q);
  q.finish();
}

qint64 Database::ExecuteReturningIdAndCommit(const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  runText(sql + QStringLiteral(";\nCOMMIT"), q);
  const qint64 id = q.lastInsertId().toLongLong();
  // The commit's own reply: a commit that failed must not pass for one that did.
  if (!q.nextResult() && q.lastError().isValid()) fail(q.lastError());
  q.finish();
  return id;
}

void Database::Rollback() noexcept {
  if (DatabaseException(lastErrorCode_, {}).IsConnectionLoss() || !IsConnected()) return;
  QSqlQuery q(QSqlDatabase::database(connectionName_, false));
  q.exec(QStringLiteral("ROLLBACK"));  // a failure here leaves nothing to undo
  q.finish();
}
