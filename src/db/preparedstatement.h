#pragma once
// One statement prepared on the server once and executed as often as needed,
// each execution a single round trip (the driver's own prepared queries reset
// the statement on the server before every execution, a second round trip).

#include <QString>
#include <QVariantList>
#include <optional>

#include "db/database.h"

struct st_mysql;
struct st_mysql_bind;
struct st_mysql_field;
struct st_mysql_stmt;

// What a value reads as, from its text as the server sends it (bytes: null
// for NULL), the same for a statement with bound values and one without:
// whole numbers as 64-bit integers, floating point as double, binary strings
// as bytes, everything else (decimals, days and times included) as its text.
QVariant columnValue(const st_mysql_field& field, const char* bytes, unsigned long length);

class PreparedStatement {
 public:
  // A statement for the connection, prepared at its first execution; throws
  // DatabaseException.
  PreparedStatement(st_mysql* connection, const QString& sql);
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  struct Outcome {
    std::optional<RowSet> rows;  // for a statement that returns rows
    qint64 affected = 0;
    qint64 insertId = 0;
  };
  // Binds the values in order and runs the statement; throws DatabaseException.
  Outcome execute(const QVariantList& values);

 private:
  // An execution's last two steps: the bound values sent (with the statement
  // itself the first time), then the result read whole.
  void run(st_mysql_bind* params, unsigned count);
  Outcome fetch();
  [[noreturn]] void fail();
  QByteArray text_;
  st_mysql_stmt* stmt_ = nullptr;
  bool prepared_ = false;
};
