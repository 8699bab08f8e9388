#pragma once
// A list of rows and cells whose rows alternate two light greens over the
// whole cell.

#include <QColor>
#include <QStringList>
#include <QTableWidget>

class QAbstractItemDelegate;

class Listbox : public QTableWidget {
  Q_OBJECT
 public:
  Listbox(int columnCount, QWidget* parent = nullptr);

  static QColor rowColour(int row);  // even RGB(208,255,190), odd RGB(238,255,170)
  // The same row painting for a view over a model of its own (lists too big for items).
  static QAbstractItemDelegate* rowColourDelegate(QObject* parent);

  void SetHeadings(const QStringList& headings);
  void AddRow(const QStringList& cells);
  QString Cell(int row, int column) const;
  int RowCount() const { return rowCount(); }
  void DeleteAllRows() { setRowCount(0); }
};
