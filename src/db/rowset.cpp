/*
 * Implements the types declared in rowset.h: value conversion out of a QVariant, lookup of rows
 * and result sets by column name without regard to case, and editing of an editable set's current
 * row through statements addressed by its key column. Every name lookup goes through findColumn,
 * and columnOf turns a name that is absent into missingColumn's exception. Range-for over a RowSet
 * walks DatabaseRow copies built lazily into asRows_. Editing runs EditRow, then any number of
 * Column(name, value) calls, then SaveRow.
 */
#include "db/rowset.h"

#include <QRegularExpression>

#include "db/database.h"
#include "db/slotmodel.h"

using SlotModel::quoted;

// Both forms carry 1054, so callers can test the number alone; only the message says whether the
// table is known.
DatabaseException missingColumn(const QString& column, const QString& table) {
  // The server's own number for an unknown column.
  constexpr int kUnknownColumn = 1054;
  if (!table.isEmpty())
    return DatabaseException(
        kUnknownColumn, QStringLiteral("La tabla %1 no tiene la columna %2").arg(table, column));
  return DatabaseException(kUnknownColumn,
                           QStringLiteral("Falta la columna ") + column +
                               QStringLiteral(" en la respuesta de la base de datos"));
}

// Byte arrays are decoded as UTF-8, and other types go through QVariant's own text conversion.
QString DatabaseColumn::StringValue() const {
  if (value_.isNull()) return {};
  if (value_.typeId() == QMetaType::QByteArray) return QString::fromUtf8(value_.toByteArray());
  return value_.toString();
}

// Text such as "42" converts directly. "3.7" fails the integer conversion, goes through double and
// truncates to 3. Text that is not a number reads as 0.
qint64 DatabaseColumn::IntegerValue() const {
  if (value_.isNull()) return 0;
  bool ok = false;
  const qint64 n = value_.toLongLong(&ok);
  if (ok) return n;
  return qint64(value_.toDouble());
}

namespace {

// Where a column stands among `names`, matched without regard to case; -1 when absent.
int findColumn(const QStringList& names, const QString& name) {
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int columnOf(const QStringList& names, const QString& name) {
  const int i = findColumn(names, name);
  if (i < 0) throw missingColumn(name);
  return i;
}

}  // namespace

int DatabaseRow::indexOf(const QString& name) const { return findColumn(names_, name); }

// Names compare without regard to case, so setting "clave" after "Clave" replaces the value and
// keeps the first spelling and position.
void DatabaseRow::Column(const QString& name, const QVariant& value) {
  const int i = indexOf(name);
  if (i >= 0) {
    values_[i] = value;
  } else {
    names_.append(name);
    values_.append(value);
  }
}

DatabaseColumn DatabaseRow::Column(const QString& name) const {
  return DatabaseColumn(values_[columnOf(names_, name)]);
}

RowSet::RowSet(QStringList columns, std::vector<QVariantList> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

// at() throws std::out_of_range for an index outside the set.
DatabaseRow RowSet::Row(int index) const {
  DatabaseRow r;
  r.names_ = columns_;
  r.values_ = rows_.at(std::size_t(index));
  return r;
}

int RowSet::ColumnIndex(const QString& name) const { return columnOf(columns_, name); }

bool RowSet::HasColumn(const QString& name) const { return findColumn(columns_, name) >= 0; }

// The name is resolved before the cursor is checked, so a missing column throws even past the last
// row.
DatabaseColumn RowSet::Column(const QString& name) const {
  const int i = ColumnIndex(name);
  return AfterLastRow() ? DatabaseColumn() : DatabaseColumn(rows_[pos_][i]);
}

// Unlike Column, a bad position or a cursor past the last row yields an empty value instead of
// throwing.
DatabaseColumn RowSet::ColumnAt(int index) const {
  if (AfterLastRow() || index < 0 || index >= columns_.size()) return {};
  return DatabaseColumn(rows_[pos_][index]);
}

// The cache is rebuilt only when its size differs from the set's, so an empty set returns at once.
// That is also why SaveRow, which changes values but not the count, clears it.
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

int RawRowSet::ColumnIndex(const QString& name) const { return columnOf(columns_, name); }

bool isIdentifier(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(s).hasMatch();
}

DatabaseException badIdentifier(const QString& s) {
  return DatabaseException(-1, QStringLiteral("Nombre de tabla o columna no válido: ") + s);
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

// The name is spliced into the text of the UPDATE, so it must pass isIdentifier; only the value is
// bound.
void RowSet::Column(const QString& name, const QVariant& value) {
  if (!editing_) fail(QStringLiteral("La fila no está en edición"));
  if (!isIdentifier(name)) throw badIdentifier(name);
  edits_.Column(name, value);
}

// editing_ is cleared before the statement runs, so a failed UPDATE still leaves the row out of
// edit. An edit that set no column sends nothing. The bound values are the edited values in the
// order they were set, then the key, matching the placeholders.
void RowSet::SaveRow() {
  if (!editing_) fail(QStringLiteral("La fila no está en edición"));
  const QVariant key = keyValue();
  editing_ = false;
  if (edits_.ColumnNames().isEmpty()) return;
  QStringList sets;
  for (const QString& c : edits_.ColumnNames()) sets << quoted(c) + QStringLiteral(" = ?");
  QVariantList values = edits_.Values();
  values << key;
  db_->ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? LIMIT 1")
                      .arg(quoted(table_), sets.join(QStringLiteral(", ")), quoted(key_)),
                  values);
  // The set shows the row as now stored.
  QVariantList& row = rows_[pos_];
  // Only columns the result already has are updated here; an edited column the query did not
  // return stays absent from the set.
  for (int i = 0; i < edits_.ColumnNames().size(); ++i)
    for (int j = 0; j < columns_.size(); ++j)
      if (columns_[j].compare(edits_.ColumnNames()[i], Qt::CaseInsensitive) == 0)
        row[j] = edits_.Values()[i];
  asRows_.clear();
}

// Only the stored row is deleted. rows_ and the cursor are left as they are.
void RowSet::RemoveRow() {
  const QVariant key = keyValue();
  editing_ = false;
  db_->ExecuteSQL(
      QStringLiteral("DELETE FROM %1 WHERE %2 = ? LIMIT 1").arg(quoted(table_), quoted(key_)),
      {key});
}

// Clearing db_ makes any later EditRow, SaveRow or RemoveRow fail with the not-modifiable message.
void RowSet::Close() {
  rows_.clear();
  asRows_.clear();
  pos_ = 0;
  editing_ = false;
  db_ = nullptr;
}
