#include "db/database.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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

DatabaseColumn RowSet::Column(const QString& name) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
      return AfterLastRow() ? DatabaseColumn() : DatabaseColumn(rows_[pos_][i]);
  missingColumn(name);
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

void bindAll(QSqlQuery& q, const QVariantList& values) {
  for (int i = 0; i < values.size(); ++i) {
    // An empty text is text, not NULL (a null QString would bind as NULL).
    const QVariant& v = values[i];
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
      q.bindValue(i, QStringLiteral(""));
    else
      q.bindValue(i, v);
  }
}

}  // namespace

Database::Database()
    : connectionName_(QStringLiteral("velmora-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

Database::~Database() {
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
  if (db.isOpen()) db.close();
  db.setHostName(Host);
  db.setPort(Port);
  db.setDatabaseName(DatabaseName);
  db.setUserName(UserName);
  db.setPassword(Password);
  // TLS stays off unless asked for: the SSH session already carries the link.
  const int t = TimeOut > 0 ? TimeOut : 30;
  QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(t),
                      QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(t),
                      QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(t)};
  if (SSLEnabled) options << QStringLiteral("SSL_CIPHER=DEFAULT");
  db.setConnectOptions(options.join(QLatin1Char(';')));
  if (!db.open()) fail(errorNumber(db.lastError()), errorText(db.lastError()));
  QSqlQuery names(db);
  if (!names.exec(QStringLiteral("SET NAMES utf8mb4")))
    fail(errorNumber(names.lastError()), errorText(names.lastError()));
  lastError_.clear();
  lastErrorCode_ = 0;
}

RowSet Database::SelectSQL(const QString& sql, const QVariantList& values) {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) fail(errorNumber(q.lastError()), errorText(q.lastError()));
  bindAll(q, values);
  if (!q.exec()) fail(errorNumber(q.lastError()), errorText(q.lastError()));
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
  if (q.lastError().isValid()) fail(errorNumber(q.lastError()), errorText(q.lastError()));
  return RowSet(std::move(columns), std::move(rows));
}

int Database::ExecuteSQL(const QString& sql, const QVariantList& values) {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  QSqlQuery q(db);
  if (!q.prepare(sql)) fail(errorNumber(q.lastError()), errorText(q.lastError()));
  bindAll(q, values);
  if (!q.exec()) fail(errorNumber(q.lastError()), errorText(q.lastError()));
  return q.numRowsAffected();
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
