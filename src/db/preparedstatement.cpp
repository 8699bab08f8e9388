#include "db/preparedstatement.h"

#include <mysql.h>

#include <algorithm>
#include <vector>

namespace {

// A value longer than this is fetched again at its whole length; most are shorter.
constexpr unsigned long kInitialBuffer = 256;

}  // namespace

PreparedStatement::PreparedStatement(st_mysql* connection, const QString& sql)
    : text_(sql.toUtf8()) {
  stmt_ = mysql_stmt_init(connection);
  if (!stmt_) throw databaseFailure(mysql_errno(connection), mysql_error(connection));
}

PreparedStatement::~PreparedStatement() {
  if (stmt_) mysql_stmt_close(stmt_);
}

void PreparedStatement::fail() {
  throw databaseFailure(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
}

PreparedStatement::Outcome PreparedStatement::execute(const QVariantList& values) {
  // Parameters: texts as UTF-8, whole numbers as 64-bit integers.
  const int count = int(values.size());
  const std::size_t n = std::size_t(count);
  if (prepared_ && unsigned(count) != mysql_stmt_param_count(stmt_))
    throw DatabaseException(-1, QStringLiteral("número de valores distinto del de la sentencia"));
  std::vector<MYSQL_BIND> params(n);
  std::vector<QByteArray> texts(n);
  std::vector<long long> numbers(n);
  std::vector<double> reals(n);
  for (int i = 0; i < count; ++i) {
    MYSQL_BIND& b = params[std::size_t(i)];
    b = MYSQL_BIND{};
    const QVariant& v = values[i];
    switch (v.typeId()) {
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Bool:
        numbers[std::size_t(i)] = v.toLongLong();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &numbers[std::size_t(i)];
        break;
      case QMetaType::Double:
        reals[std::size_t(i)] = v.toDouble();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reals[std::size_t(i)];
        break;
      default:
        if (v.isNull() && v.typeId() != QMetaType::QString) {
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        }
        // An empty text is text, not NULL.
        texts[std::size_t(i)] =
            v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        b.buffer_type = v.typeId() == QMetaType::QByteArray ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = texts[std::size_t(i)].data();
        b.buffer_length = static_cast<unsigned long>(texts[std::size_t(i)].size());
        break;
    }
  }
  if (prepared_) {
    if (count > 0 && mysql_stmt_bind_param(stmt_, params.data()) != 0) fail();
    if (mysql_stmt_execute(stmt_) != 0) fail();
  } else {
    // The first use sends the statement and its values together: prepare and
    // execution in one round trip; later uses only execute.
    unsigned int prebound = unsigned(count);
    mysql_stmt_attr_set(stmt_, STMT_ATTR_PREBIND_PARAMS, &prebound);
    if (count > 0 && mysql_stmt_bind_param(stmt_, params.data()) != 0) fail();
    if (mariadb_stmt_execute_direct(stmt_, text_.constData(), size_t(text_.size())) != 0) fail();
    prepared_ = true;
  }

  Outcome outcome;
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
  if (!meta) {
    outcome.affected = qint64(mysql_stmt_affected_rows(stmt_));
    outcome.insertId = qint64(mysql_stmt_insert_id(stmt_));
    return outcome;
  }
  struct Freed {
    MYSQL_RES* meta;
    MYSQL_STMT* stmt;
    ~Freed() {
      mysql_free_result(meta);
      mysql_stmt_free_result(stmt);
    }
  } freed{meta, stmt_};

  if (mysql_stmt_store_result(stmt_) != 0) fail();
  const unsigned columns = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  QStringList names;
  // Every value arrives as text, the one form columnValue reads.
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<QByteArray> buffers(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns);
  for (unsigned c = 0; c < columns; ++c) {
    names << QString::fromUtf8(fields[c].name, qsizetype(fields[c].name_length));
    buffers[c].resize(qsizetype(kInitialBuffer));
    binds[c] = MYSQL_BIND{};
    binds[c].buffer_type = MYSQL_TYPE_STRING;
    binds[c].buffer = buffers[c].data();
    binds[c].buffer_length = static_cast<unsigned long>(buffers[c].size());
    binds[c].length = &lengths[c];
    binds[c].is_null = &nulls[c];
  }
  if (mysql_stmt_bind_result(stmt_, binds.data()) != 0) fail();
  std::vector<QVariantList> rows;
  rows.reserve(std::size_t(mysql_stmt_num_rows(stmt_)));
  QByteArray whole;
  for (;;) {
    const int r = mysql_stmt_fetch(stmt_);
    if (r == MYSQL_NO_DATA) break;
    if (r != 0 && r != MYSQL_DATA_TRUNCATED) fail();
    QVariantList row;
    row.reserve(int(columns));
    for (unsigned c = 0; c < columns; ++c) {
      if (nulls[c]) {
        row << QVariant();
      } else if (lengths[c] <= binds[c].buffer_length) {
        row << columnValue(fields[c], buffers[c].constData(), lengths[c]);
      } else {
        // Longer than its buffer: only the buffer's worth arrived; the rest
        // is already here, so the whole value costs no round trip.
        whole.resize(qsizetype(lengths[c]));
        MYSQL_BIND b{};
        unsigned long length = 0;
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = whole.data();
        b.buffer_length = lengths[c];
        b.length = &length;
        if (mysql_stmt_fetch_column(stmt_, &b, c, 0) != 0) fail();
        row << columnValue(fields[c], whole.constData(), std::min(length, lengths[c]));
      }
    }
    rows.push_back(std::move(row));
  }
  outcome.rows = RowSet(std::move(names), std::move(rows));
  return outcome;
}
