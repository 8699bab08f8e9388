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

namespace {

// The values of one execution as the client library takes them: texts as
// UTF-8, whole numbers as 64-bit integers. Each bind points into the storage
// beside it, so a set is built in place and never copied.
struct BoundValues {
  explicit BoundValues(const QVariantList& values);
  BoundValues(const BoundValues&) = delete;
  BoundValues& operator=(const BoundValues&) = delete;
  std::vector<MYSQL_BIND> binds;
  std::vector<QByteArray> texts;
  std::vector<long long> numbers;
  std::vector<double> reals;
};

BoundValues::BoundValues(const QVariantList& values)
    : binds(std::size_t(values.size())),
      texts(std::size_t(values.size())),
      numbers(std::size_t(values.size())),
      reals(std::size_t(values.size())) {
  for (std::size_t i = 0; i < binds.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    const QVariant& v = values[qsizetype(i)];
    switch (v.typeId()) {
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Bool:
        numbers[i] = v.toLongLong();
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &numbers[i];
        break;
      case QMetaType::Double:
        reals[i] = v.toDouble();
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reals[i];
        break;
      default: {
        if (v.isNull() && v.typeId() != QMetaType::QString) {
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        }
        // An empty text is text, not NULL.
        const bool bytes = v.typeId() == QMetaType::QByteArray;
        texts[i] = bytes ? v.toByteArray() : v.toString().toUtf8();
        b.buffer_type = bytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        b.buffer = texts[i].data();
        b.buffer_length = static_cast<unsigned long>(texts[i].size());
        break;
      }
    }
  }
}

}  // namespace

PreparedStatement::Outcome PreparedStatement::execute(const QVariantList& values) {
  if (prepared_ && unsigned(values.size()) != mysql_stmt_param_count(stmt_))
    throw DatabaseException(-1, QStringLiteral("número de valores distinto del de la sentencia"));
  BoundValues bound(values);
  run(bound.binds.data(), unsigned(bound.binds.size()));
  return fetch();
}

void PreparedStatement::run(st_mysql_bind* params, unsigned count) {
  if (prepared_) {
    if (count > 0 && mysql_stmt_bind_param(stmt_, params) != 0) fail();
    if (mysql_stmt_execute(stmt_) != 0) fail();
    return;
  }
  // The first use sends the statement and its values together: prepare and
  // execution in one round trip; later uses only execute.
  mysql_stmt_attr_set(stmt_, STMT_ATTR_PREBIND_PARAMS, &count);
  if (count > 0 && mysql_stmt_bind_param(stmt_, params) != 0) fail();
  if (mariadb_stmt_execute_direct(stmt_, text_.constData(), size_t(text_.size())) != 0) fail();
  prepared_ = true;
}

PreparedStatement::Outcome PreparedStatement::fetch() {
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
