/*
 * Provides a read-only table that selects whole rows and has no grid or headers, whose rows are
 * painted in two alternating colours. The painting lives in a delegate that other views can also
 * use. It fills the whole cell with the row's colour, then lets the standard delegate draw the
 * item with its own background cleared.
 */
#include "ui/listbox.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class RowColourDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The fill comes first and the item's background brush is then removed, so the standard
    // painting draws text over the row colour instead of covering it.
    p->fillRect(option.rect, Listbox::rowColour(index.row()));
    QStyleOptionViewItem o = option;
    o.backgroundBrush = Qt::NoBrush;
    QStyledItemDelegate::paint(p, o, index);
  }
};

}  // namespace

Listbox::Listbox(int columnCount, QWidget* parent) : QTableWidget(0, columnCount, parent) {
  // With the table as parent, the delegate is deleted along with it.
  setItemDelegate(rowColourDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setShowGrid(false);
  verticalHeader()->hide();
  horizontalHeader()->hide();
}

QAbstractItemDelegate* Listbox::rowColourDelegate(QObject* parent) {
  return new RowColourDelegate(parent);
}

QColor Listbox::rowColour(int row) {
  // The colour depends only on the row's position: after rows are removed or inserted, the stripes
  // follow position, not content.
  return row % 2 == 0 ? QColor(208, 255, 190) : QColor(238, 255, 170);
}

void Listbox::SetHeadings(const QStringList& headings) {
  setHorizontalHeaderLabels(headings);
  // The constructor hides the header, so headings appear only once this is called.
  horizontalHeader()->show();
}

void Listbox::AddRow(const QStringList& cells) {
  const int r = rowCount();
  insertRow(r);
  // Cells beyond columnCount are dropped. Columns without a cell get no item, and Cell reads them
  // as empty.
  for (int c = 0; c < cells.size() && c < columnCount(); ++c)
    setItem(r, c, new QTableWidgetItem(cells[c]));
}

QString Listbox::Cell(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  // A cell never set, or an index out of range, has no item and reads as an empty string.
  return it ? it->text() : QString();
}
