#include "db/database.h"

#include <mysql.h>


#include "db/preparedstatement.h"
#include "db/slotmodel.h"

namespace {

// The client library's codes for a server it cannot reach, lost or waited out,
// and MariaDB's for a session it killed; nothing of the session survives.
// (A transaction left idle too long ends the connection, which the client
// then finds lost.)
bool isConnectionLossCode(int code) {
  for (int loss : {2002, 2003, 2006, 2013, 2055, 1927})
    if (code == loss) return true;
  return false;
}

// MySQL tells a session it ends for idleness by this number before it closes
// the connection; MariaDB gives the number to an unrelated error of its own.
constexpr int kMySqlIdleDisconnect = 4031;

}  // namespace

DatabaseException::DatabaseException(int errorNumber, const QString& message)
    : DatabaseException(errorNumber, message, isConnectionLossCode(errorNumber)) {}

DatabaseException::DatabaseException(int errorNumber, const QString& message, bool connectionLoss)
    : std::runtime_error(message.toStdString()),
      ErrorNumber(errorNumber),
      Message(message),
      connectionLoss_(connectionLoss) {}

namespace {

using SlotModel::quoted;

// Whether the server would read more than one statement in `sql`: a ';'
// outside quotes. Up to the first backslash inside a quoted text or the first
// comment the scan reads the text as the server does; past them the server's
// reading depends on its settings and comment rules, so any ';' at all counts.
bool stacksStatements(QStringView sql) {
  QChar quote;  // the open quote, if any
  bool sure = true;
  for (qsizetype i = 0; i < sql.size(); ++i) {
    const QChar c = sql[i];
    if (!sure) {
      if (c == u';') return true;
    } else if (!quote.isNull()) {
      if (c == u'\\' && quote != u'`')
        sure = false;
      else if (c == quote)
        quote = QChar();
    } else if (c == u';') {
      return true;
    } else if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u'#' || sql.mid(i).startsWith(u"--") || sql.mid(i).startsWith(u"/*")) {
      sure = false;
    }
  }
  return false;
}

constexpr unsigned kBinaryCharset = 63;

QStringList columnNames(MYSQL_RES* result) {
  const unsigned count = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  QStringList names;
  names.reserve(qsizetype(count));
  for (unsigned c = 0; c < count; ++c)
    names << QString::fromUtf8(fields[c].name, qsizetype(fields[c].name_length));
  return names;
}

struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

const QString kNoConnection = QStringLiteral("No hay conexión con la base de datos");

}  // namespace

QVariant columnValue(const st_mysql_field& field, const char* bytes, unsigned long length) {
  if (!bytes) return {};
  const QByteArrayView value(bytes, qsizetype(length));
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      if (field.type == MYSQL_TYPE_LONGLONG && (field.flags & UNSIGNED_FLAG))
        return QVariant(value.toULongLong());
      return QVariant(value.toLongLong());
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return QVariant(value.toDouble());
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
      if (field.charsetnr == kBinaryCharset) return QVariant(value.toByteArray());
      break;
    default:  // decimals, days and times: the server's own text, exact
      break;
  }
  return QVariant(QString::fromUtf8(value));
}

DatabaseException databaseFailure(unsigned code, const char* text) {
  // The server speaks Spanish once the session is set up, but for the lock
  // failures its storage engine reports and the refusals of its own set-up,
  // which only its administrator can mend; the client library only English.
  // Those are told here.
  static const struct {
    unsigned code;
    const char* text;
  } kOwnTexts[] = {
      {DatabaseException::kLockWaitTimeout,
       "Otra operación tiene bloqueado este dato en este momento; inténtalo de nuevo"},
      {DatabaseException::kDeadlock,
       "Dos operaciones se han bloqueado mutuamente; inténtalo de nuevo"},
      {DatabaseException::kStatementBinlog,
       "El servidor de la base de datos guarda su registro binario en formato de sentencias "
       "(binlog_format = STATEMENT), que no admite las escrituras de Velmora. Su administrador "
       "debe cambiar binlog_format a ROW o MIXED. No se ha guardado nada."},
      {1927, "El servidor de la base de datos ha cerrado la conexión"},
      {2002, "No se puede conectar con el servidor de la base de datos"},
      {2003, "No se puede conectar con el servidor de la base de datos"},
      {2005, "No se encuentra el servidor de la base de datos"},
      {2006, "Se ha perdido la conexión con el servidor de la base de datos"},
      {2008, "No queda memoria para la respuesta de la base de datos"},
      {2013, "Se ha perdido la conexión con el servidor de la base de datos durante la consulta"},
      {2014, "Sentencias de la base de datos fuera de orden"},
      {2026, "Error en la conexión cifrada con la base de datos"},
      {2055, "Se ha perdido la conexión con el servidor de la base de datos"},
  };
  for (const auto& c : kOwnTexts)
    if (c.code == code) return DatabaseException(int(code), QString::fromUtf8(c.text));
  if ((code >= 2000 && code < 3000) || (code >= 5000 && code < 6000))
    return DatabaseException(int(code),
                             QStringLiteral("Error %1 del cliente de la base de datos").arg(code));
  return DatabaseException(int(code), QString::fromUtf8(text));
}

namespace {

int timeOutOf(int setting) { return setting > 0 ? setting : 30; }

}  // namespace

int Database::LockWaitSeconds() const {
  // Below the read time-out, however short: at one second, no wait at all
  // (MariaDB's 0; MySQL raises it to its least, 1).
  return timeOutOf(TimeOut) / 2;
}

QByteArray Database::setupStatement() const {
  // The server's own error texts reach the user, so in Spanish like the rest.
  // A client whose link dies with a transaction open must not keep the
  // event's rows locked for hours: the server rolls back a transaction left
  // idle about as long as the client waits for a reply. A lock wait ends
  // before the client's read time-out, so it is told as a busy row, never as
  // a lost connection. The idle bound is MariaDB's alone: other servers read
  // it as a comment.
  return QStringLiteral(
             "SET lc_messages = 'es_ES', innodb_lock_wait_timeout = %1 "
             "/*M!100300 , idle_transaction_timeout = %2 */")
      .arg(LockWaitSeconds())
      .arg(timeOutOf(TimeOut))
      .toLatin1();
}

Database::Database() = default;

Database::~Database() { close(); }

void Database::close() {
  prepared_.clear();  // statements belong to the connection they were prepared on
  if (mysql_) mysql_close(mysql_);
  mysql_ = nullptr;
}

void Database::fail(int code, const QString& text) { fail(DatabaseException(code, text)); }

void Database::fail(const DatabaseException& failed) {
  const DatabaseException e = asServerMeantIt(failed);
  lastWasLoss_ = e.IsConnectionLoss();
  lastError_ = e.Message;
  throw e;
}

DatabaseException Database::asServerMeantIt(const DatabaseException& e) const {
  if (e.ErrorNumber != kMySqlIdleDisconnect || mariaDb_) return e;
  return DatabaseException(
      e.ErrorNumber,
      QStringLiteral("El servidor de la base de datos ha cerrado la conexión por inactividad"),
      true);
}

DatabaseException Database::failure() const {
  if (!mysql_) return DatabaseException(-1, kNoConnection);
  return asServerMeantIt(databaseFailure(mysql_errno(mysql_), mysql_error(mysql_)));
}

void Database::fail() { fail(failure()); }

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

bool Database::IsConnected() const { return mysql_ != nullptr; }

void Database::Connect() {
  close();
  mysql_ = mysql_init(nullptr);
  if (!mysql_) fail(2008, QStringLiteral("No queda memoria para la conexión con la base de datos"));
  const unsigned t = unsigned(timeOutOf(TimeOut));
  mysql_options(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  mysql_options(mysql_, MYSQL_OPT_READ_TIMEOUT, &t);
  mysql_options(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &t);
  // The character set and the database go in the login itself; the rest in
  // the one statement the connection runs before the program's.
  mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(mysql_, MYSQL_INIT_COMMAND, setupStatement().constData());
  // TLS stays off unless asked for: the SSH session already carries the link.
  if (SSLEnabled) {
    const my_bool enforce = 1;
    mysql_options(mysql_, MYSQL_OPT_SSL_ENFORCE, &enforce);
  }
  const QByteArray host = Host.toUtf8(), user = UserName.toUtf8(), password = Password.toUtf8(),
                   database = DatabaseName.toUtf8();
  // Several statements in one text serve SelectEach's selects and a commit
  // sent with its last statement, joined by runTexts alone; values are still
  // only ever bound, never part of a statement's text.
  if (!mysql_real_connect(mysql_, host.constData(), user.constData(), password.constData(),
                          database.isEmpty() ? nullptr : database.constData(), unsigned(Port),
                          nullptr, CLIENT_MULTI_STATEMENTS)) {
    const DatabaseException e = failure();
    close();
    fail(e);
  }
  mariaDb_ = QByteArrayView(mysql_get_server_info(mysql_)).contains("MariaDB");
  lastError_.clear();
  lastWasLoss_ = false;
}

st_mysql* Database::connection() {
  if (!mysql_) fail(-1, kNoConnection);
  return mysql_;
}

PreparedStatement& Database::prepared(const QString& sql) {
  auto it = prepared_.find(sql);
  if (it != prepared_.end()) return *it->second;
  auto statement = std::make_unique<PreparedStatement>(connection(), sql);
  return *prepared_.emplace(sql, std::move(statement)).first->second;
}

struct Database::Outcome : PreparedStatement::Outcome {};

Database::Outcome Database::runPrepared(const QString& sql, const QVariantList& values) {
  if (BeforeStatement) BeforeStatement(sql);
  try {
    return Outcome{prepared(sql).execute(values)};
  } catch (const DatabaseException& e) {
    prepared_.erase(sql);  // prepared again at the next use (e.g. after a reconnect)
    fail(e);
  }
}

void Database::runText(const QString& sql) { runTexts({sql}); }

void Database::runTexts(const QStringList& statements) {
  // The connection reads several statements in one text (CLIENT_MULTI_STATEMENTS):
  // each one passes alone first, so a value pasted into a statement's text can
  // never stack a statement of its own.
  for (const QString& sql : statements)
    if (stacksStatements(sql))
      fail(-1, QStringLiteral("Sentencia rechazada: contiene un ';' fuera de comillas"));
  send(statements.join(QStringLiteral(";\n")));
}

void Database::send(const QString& sql) {
  if (BeforeStatement) BeforeStatement(sql);
  const QByteArray text = sql.toUtf8();
  if (mysql_real_query(connection(), text.constData(), static_cast<unsigned long>(text.size())))
    fail();
}

void Database::discardResults() {
  while (mysql_more_results(mysql_) && mysql_next_result(mysql_) == 0)
    Result(mysql_use_result(mysql_));
}

std::optional<RowSet> Database::readResult() {
  const Result result(mysql_use_result(mysql_));
  if (!result) {
    if (mysql_field_count(mysql_) == 0) return RowSet();  // a statement without rows
    return std::nullopt;
  }
  const unsigned count = mysql_num_fields(result.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  QStringList names = columnNames(result.get());
  std::vector<QVariantList> rows;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    QVariantList values;
    values.reserve(qsizetype(count));
    for (unsigned c = 0; c < count; ++c) values << columnValue(fields[c], row[c], lengths[c]);
    rows.push_back(std::move(values));
  }
  if (mysql_errno(mysql_)) return std::nullopt;
  return RowSet(std::move(names), std::move(rows));
}

RowSet Database::SelectSQL(const QString& sql, const QVariantList& values) {
  if (!values.isEmpty()) {
    Outcome outcome = runPrepared(sql, values);
    if (!outcome.rows) fail(-1, QStringLiteral("la sentencia no devuelve filas"));
    return std::move(*outcome.rows);
  }
  runText(sql);
  std::optional<RowSet> rows = readResult();
  if (!rows) fail();
  discardResults();
  return std::move(*rows);
}

RawRowSet Database::SelectRaw(const QString& sql) {
  runText(sql);
  RawRowSet out;
  const Result result(mysql_use_result(mysql_));
  if (!result) {
    if (mysql_field_count(mysql_) != 0) fail();
    discardResults();
    return out;
  }
  out.columns_ = columnNames(result.get());
  const unsigned count = mysql_num_fields(result.get());
  out.starts_.push_back(0);
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    for (unsigned c = 0; c < count; ++c) {
      out.bytes_.append(row[c], qsizetype(lengths[c]));
      out.starts_.push_back(out.bytes_.size());
    }
    ++out.rows_;
  }
  if (mysql_errno(mysql_)) fail();
  discardResults();
  return out;
}

int Database::ExecuteSQL(const QString& sql, const QVariantList& values) {
  if (!values.isEmpty()) return int(runPrepared(sql, values).affected);
  runText(sql);
  Result(mysql_store_result(mysql_));  // rows nobody asked for
  const int changed = int(mysql_affected_rows(mysql_));
  discardResults();
  return changed;
}

qint64 Database::ExecuteReturningId(const QString& sql) {
  runText(sql);
  Result(mysql_store_result(mysql_));
  const qint64 id = qint64(mysql_insert_id(mysql_));
  discardResults();
  return id;
}

Database::Results Database::SelectEach(const QStringList& statements) {
  Results results;
  try {
    runTexts(statements);
  } catch (const DatabaseException& e) {
    results.error = e;
    return results;
  }
  for (int i = 0; i < statements.size(); ++i) {
    std::optional<RowSet> rows = readResult();
    if (!rows) {
      results.error = failure();
      break;
    }
    results.rowSets.push_back(std::move(*rows));
    if (i + 1 < statements.size() && mysql_next_result(mysql_) != 0) {
      results.error =
          mysql_errno(mysql_)
              ? failure()
              : DatabaseException(-1, QStringLiteral("Faltan resultados de la consulta"));
      break;
    }
  }
  discardResults();
  return results;
}

RowSet Database::SelectSQLForEdit(const QString& table, const QString& key, const QString& sql,
                                  const QVariantList& values) {
  for (const QString& name : {table, key})
    if (!isIdentifier(name)) fail(badIdentifier(name));
  RowSet rs = SelectSQL(sql, values);
  if (!rs.HasColumn(key)) fail(missingColumn(key));
  rs.db_ = this;
  rs.table_ = table;
  rs.key_ = key;
  return rs;
}

void Database::AddRow(const QString& table, const DatabaseRow& row) {
  if (!isIdentifier(table)) fail(badIdentifier(table));
  QStringList cols, marks;
  for (const QString& c : row.ColumnNames()) {
    if (!isIdentifier(c)) fail(badIdentifier(c));
    cols << quoted(c);
    marks << QStringLiteral("?");
  }
  const QString sql =
      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
          .arg(quoted(table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
  ExecuteSQL(sql, row.Values());
}

std::vector<RowSet> Database::Begin(const QStringList& selects) {
  lastWasLoss_ = false;  // Rollback reads it: only this transaction's failures count
  // Read committed: each statement reads what is committed as it starts, and
  // no search locks the gaps between rows, so transactions on other rows
  // (another operator's Busy row, another slot) never wait for this one.
  Results begun =
      SelectEach(QStringList{QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"),
                             QStringLiteral("START TRANSACTION")} +
                 selects);
  if (begun.error) fail(*begun.error);
  begun.rowSets.erase(begun.rowSets.begin(), begun.rowSets.begin() + 2);
  return std::move(begun.rowSets);
}

std::optional<qint64> Database::ExecuteReturningIdAndCommit(const QString& sql,
                                                            const QStringList& after) {
  runTexts(QStringList{sql, QStringLiteral("COMMIT")} + after);
  Result(mysql_store_result(mysql_));
  std::optional<qint64> id;
  if (qint64(mysql_affected_rows(mysql_)) > 0) id = qint64(mysql_insert_id(mysql_));
  // The commit's own reply: a commit that failed must not pass for one that did.
  if (mysql_next_result(mysql_) > 0) fail();
  Result(mysql_store_result(mysql_));
  discardResults();
  return id;
}

void Database::Rollback(const QStringList& after) noexcept {
  if (lastWasLoss_ || !IsConnected()) return;
  // A failure here leaves nothing to undo.
  try {
    runTexts(QStringList{QStringLiteral("ROLLBACK")} + after);
    discardResults();
  } catch (const DatabaseException&) {
  }
}
