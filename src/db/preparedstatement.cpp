#include "db/preparedstatement.h"

#include <mysql.h>

#include <vector>

namespace {

bool isInteger(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

constexpr unsigned kBinaryCharset = 63;

}  // namespace

PreparedStatement::PreparedStatement(st_mysql* connection, const QString& sql)
    : text_(sql.toUtf8()) {
  stmt_ = mysql_stmt_init(connection);
  if (!stmt_)
    throw DatabaseException(int(mysql_errno(connection)),
                            QString::fromUtf8(mysql_error(connection)));
  // Lets a result's buffers be sized to its longest value.
  const my_bool updateMaxLength = 1;
  mysql_stmt_attr_set(stmt_, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
}

PreparedStatement::~PreparedStatement() {
  if (stmt_) mysql_stmt_close(stmt_);
}

void PreparedStatement::fail() {
  throw DatabaseException(int(mysql_stmt_errno(stmt_)), QString::fromUtf8(mysql_stmt_error(stmt_)));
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
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  QStringList names;
  std::vector<MYSQL_BIND> binds(columns);
  std::vector<QByteArray> buffers(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns);
  for (unsigned c = 0; c < columns; ++c) {
    names << QString::fromUtf8(fields[c].name, int(fields[c].name_length));
    buffers[c].resize(qsizetype(fields[c].max_length) + 1);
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
  for (;;) {
    const int r = mysql_stmt_fetch(stmt_);
    if (r == MYSQL_NO_DATA) break;
    if (r == 1) fail();
    QVariantList row;
    row.reserve(int(columns));
    for (unsigned c = 0; c < columns; ++c) {
      if (nulls[c]) {
        row << QVariant();
        continue;
      }
      const QByteArray bytes(buffers[c].constData(), qsizetype(lengths[c]));
      if (isInteger(fields[c].type))
        row << QVariant(bytes.toLongLong());
      else if (fields[c].charsetnr == kBinaryCharset && fields[c].type != MYSQL_TYPE_NEWDECIMAL)
        row << QVariant(bytes);
      else
        row << QVariant(QString::fromUtf8(bytes));
    }
    rows.push_back(std::move(row));
  }
  outcome.rows = RowSet(std::move(names), std::move(rows));
  return outcome;
}
