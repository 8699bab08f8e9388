#pragma once
// The one builder of the program's three grids of 208 slot buttons (slot grid,
// statistics, slot editor): the geometry rule, the band and mode headers, the
// corner label, and each window's own creation order, which is its tab order.

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "db/slotmodel.h"
#include "ui/controls.h"

class BevelButton;
class QWidget;

namespace SlotGrid {

// Cells of mode column k and band row j stand at (left + 87k, top + 37j);
// headers one pitch above and to the left of the first cell.
struct Geometry {
  int left;
  int top;
  int cellWidth;
  int cellHeight = 25;
  int headerWidth = 75;
  int pitchX = 87;
  int pitchY = 37;

  int columnLeft(int column) const { return left + pitchX * column; }
  int rowTop(int row) const { return top + pitchY * row; }
  int headerTop() const { return top - pitchY; }
  int bandHeaderLeft() const { return left - pitchX; }
};

// One step of a window's creation order.
struct Step {
  enum Kind {
    BandHeaders,  // every band header not created by a BandHeader step of its own
    BandHeader,   // one band header, by band token
    Corner,       // the corner label, by name
    Column,       // a mode's cells (not those created by Slot steps), then its header
    Columns,      // every mode's Column step, SSB to DMR, then CW (second on screen)
    Slot,         // one cell created apart, by slot name
    Control       // anything else of the window, by name: the window creates it
  } kind;
  const char* name = nullptr;
};

// Band header of row j: BevelButton<j + 2>.
QString bandHeaderName(const SlotModel::Band& band);

struct Builder {
  Geometry geometry;
  // Makes one cell from its placed record (name, position, size); the window
  // sets caption, picture and handler.
  std::function<BevelButton*(const SlotModel::Slot&, const ControlRecord&)> makeCell;
  // Makes a control of a Control step.
  std::function<void(const QString& name)> makeControl;
  // The picture of every header button.
  const QPixmap* (*headerPicture)() = nullptr;
  // A cell created apart takes its place in its column's tab order.
  bool apartCellsTabInColumn = true;
};

// The cells by slot, in model order (mode by mode, band by band).
class Cells {
 public:
  BevelButton* operator[](const SlotModel::Slot& slot) const;
  BevelButton*& at(const SlotModel::Slot& slot);

 private:
  std::array<BevelButton*, SlotModel::kModes.size() * SlotModel::kBands.size()> cells_{};
};

// Creates the grid in `parent` in the given order; returns the cells.
Cells build(QWidget* parent, const Builder& builder, std::initializer_list<Step> order);

}  // namespace SlotGrid
