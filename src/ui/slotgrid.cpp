/*
 * Builds the slot cells and the band and mode headers of a grid window from a list of steps,
 * placing each control by the Geometry rule. Cells are kept in a flat array indexed by slot.
 * Controls are created in step order, which becomes the tab order. Bulk steps such as Columns and
 * BandHeaders skip any slot or band header that has its own step anywhere in the list, so that
 * control is created where its step stands. The Builder's callbacks create the cells' widgets and
 * the window's other controls.
 */
#include "ui/slotgrid.h"

#include <QWidget>
#include <algorithm>

#include "ui/bevelbutton.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::Mode;
using SlotModel::Slot;

namespace SlotGrid {

namespace {

// Column-major index, column × band count + row: mode column 2, band row 3 gives 2 × kBands.size()
// + 3.
std::size_t indexOf(const Slot& s) {
  return std::size_t(s.mode->column) * kBands.size() + std::size_t(s.band->row);
}

// Headers take the keyboard focus like every grid button.
BevelButton* header(QWidget* parent, const ControlRecord& record) {
  auto* b = createControl<BevelButton>(parent, record);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

}  // namespace

QString bandHeaderName(const Band& band) {
  return QStringLiteral("BevelButton%1").arg(2 + band.row);
}

// An invalid slot yields null instead of an index; at() does no such check.
BevelButton* Cells::operator[](const Slot& slot) const {
  return slot.valid() ? cells_[indexOf(slot)] : nullptr;
}

BevelButton*& Cells::at(const Slot& slot) { return cells_[indexOf(slot)]; }

Cells build(QWidget* parent, const Builder& builder, std::initializer_list<Step> order) {
  const Geometry& g = builder.geometry;
  // Scans the whole order, so a Slot or BandHeader step anywhere, before or after the bulk step,
  // removes that control from it.
  auto apart = [&order](Step::Kind kind, const QString& name) {
    return std::any_of(order.begin(), order.end(), [&](const Step& s) {
      return s.kind == kind && name == QLatin1String(s.name);
    });
  };
  Cells cells;
  auto makeCell = [&](const Slot& slot) {
    const ControlRecord placed{.kind = ControlRecord::Bevel,
                               .name = slot.name(),
                               .left = g.columnLeft(slot.mode->column),
                               .top = g.rowTop(slot.band->row),
                               .width = g.cellWidth,
                               .height = g.cellHeight};
    // The record gives only name, position and size. The builder makes the button and sets its
    // caption, picture and handler.
    BevelButton* b = builder.makeCell(slot, placed);
    b->setFocusPolicy(Qt::StrongFocus);
    cells.at(slot) = b;
  };
  auto makeBandHeader = [&](const Band& b) {
    header(parent, {.kind = ControlRecord::Bevel,
                    .name = bandHeaderName(b),
                    .left = g.bandHeaderLeft(),
                    .top = g.rowTop(b.row),
                    .width = g.headerWidth,
                    .height = g.cellHeight,
                    .text = QLatin1String(b.caption),
                    .picture = builder.headerPicture});
  };

  auto makeColumn = [&](const Mode& m) {
    for (const Band& b : kBands) {
      const Slot slot{&m, &b};
      // Cells come before their header, so tabbing goes down a column's cells and then reaches its
      // header.
      if (!apart(Step::Slot, slot.name())) makeCell(slot);
    }
    header(parent, {.kind = ControlRecord::Bevel,
                    .name = QLatin1String(m.headerName),
                    .left = g.columnLeft(m.column),
                    .top = g.headerTop(),
                    .width = g.headerWidth,
                    .height = g.cellHeight,
                    .text = QLatin1String(m.caption),
                    .picture = builder.headerPicture});
  };

  for (const Step& step : order) {
    const QString name = QLatin1String(step.name);
    switch (step.kind) {
      case Step::BandHeaders:
        for (const Band& b : kBands)
          if (!apart(Step::BandHeader, QLatin1String(b.token))) makeBandHeader(b);
        break;
      case Step::BandHeader:
        makeBandHeader(*SlotModel::bandByToken(name));
        break;
      case Step::Corner:
        createControl(parent, {.kind = ControlRecord::Label,
                               .name = name,
                               .left = g.bandHeaderLeft(),
                               .top = g.headerTop(),
                               .width = g.headerWidth,
                               .height = g.cellHeight,
                               .text = QStringLiteral("FREC/MODO"),
                               .alignment = Qt::AlignCenter});
        break;
      case Step::Column:
        makeColumn(*SlotModel::modeByToken(name));
        break;
      case Step::Columns:
        // The CW column stands second on screen but is created last.
        for (const char* token : {"SSB", "FT8", "FT4", "RTTY", "PSK", "JT65", "JT9", "SSTV", "DIGI",
                                  "ECHO", "FM", "DMR", "CW"})
          makeColumn(*SlotModel::modeByToken(QLatin1String(token)));
        break;
      case Step::Slot: {
        const Slot slot = SlotModel::slotByName(name);
        makeCell(slot);
        // A cell created apart is moved in the tab order to follow the cell above it, e.g. band
        // row 4 follows row 3. This is skipped in row 0, or when the cell above does not exist
        // yet.
        if (builder.apartCellsTabInColumn && slot.band->row > 0) {
          const Slot above{slot.mode, &kBands[std::size_t(slot.band->row - 1)]};
          if (cells[above]) QWidget::setTabOrder(cells[above], cells[slot]);
        }
        break;
      }
      case Step::Control:
        // Control steps let the window's own controls fall between grid parts in the tab order.
        builder.makeControl(name);
        break;
    }
  }
  return cells;
}

}  // namespace SlotGrid
