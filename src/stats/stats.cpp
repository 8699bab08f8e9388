/*
 * Builds the statistics window and fills it from the event store. The grid cells come from
 * SlotGrid::build in a fixed order of steps, and the controls outside the grid are created by name
 * from a static table. The cells' captions are the window's only record of the minutes: "Hoy" and
 * "Busca" overwrite them through fill, and "Porcentaje" reads them back to list each slot's share
 * in a list that stays on top of the grid until "CERRAR" hides it. A failed read leaves the cells
 * as they were.
 */
#include "stats/stats.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <limits>

#include "app/clock.h"
#include "app/link.h"
#include "app/module1.h"
#include "app/pictures.h"
#include "db/database.h"
#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/listbox.h"

using SlotModel::allSlots;
using SlotModel::Slot;

namespace {

// The grid rule of the slot grid, 20 pixels further right and down, with wider cells.
constexpr SlotGrid::Geometry kGeometry{.left = 127, .top = 69, .cellWidth = 80};

// Bounds for saturating 128-bit sums back into a caption-sized qint64.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Saturates rather than wraps: kMax + 1 gives kMax, and kMin - 1 gives kMin.
qint64 clamp64(__int128 n) { return n > kMax ? kMax : n < kMin ? kMin : qint64(n); }

// A cell's caption holds its minutes; anything else reads as 0.
qint64 minutesOf(const BevelButton* cell) { return cell->Caption().toLongLong(); }

// Whole per cent, truncated toward zero; a total of 0 or less gives 0.
qint64 percentOf(qint64 minutes, __int128 total) {
  // With a positive total, 30 minutes of 120 gives 3000 / 120 = 25, and 1 of 3 gives 100 / 3 = 33,
  // so the shares can add up to less than 100.
  if (total <= 0) return 0;
  return clamp64(__int128(minutes) * 100 / total);
}

// The first column of the percentage list.
QString bandText(const Slot& slot) { return slot.bandLabel() + QStringLiteral(" Mhz"); }

// The footer row: buttons and labels 80 x 29, date fields 90 wide.
ControlRecord footerButton(const char* name, int left, const char* caption) {
  // All footer controls share the top edge 683, so they sit on one row whatever their left edge.
  return formControl(ControlRecord::Bevel, name, left, 683, 80, 29, caption);
}

ControlRecord footerLabel(const char* name, int left, const char* text) {
  return formControl(ControlRecord::Label, name, left, 683, 80, 29, text,
                     Qt::AlignRight | Qt::AlignVCenter);
}

ControlRecord dateField(const char* name, int left) {
  return formControl(ControlRecord::TextField, name, left, 683, 90, 29, "",
                     Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

Stats::Stats()
    : Window({.width = 1270,
              .height = 768,
              .title = QStringLiteral("Stats"),
              .menuBar = false,
              .closeButton = true,
              .resizable = true,
              .minimizeButton = true}) {
  // Runs in the constructor, so every cell and footer control exists before Event_Open or any
  // handler uses it.
  createControls();
}

void Stats::createControls() {
  using Step = SlotGrid::Step;
  // Each cell starts at "0", so minutesOf and the percentages read 0 before the first fill. Named
  // steps go to createFooterControl.
  const SlotGrid::Builder builder{
      .geometry = kGeometry,
      .makeCell =
          [this](const Slot&, ControlRecord placed) {
            placed.text = QStringLiteral("0");
            return createControl<BevelButton>(content(), placed);
          },
      .makeControl = [this](const QString& name) { createFooterControl(name); },
      .headerPicture = &Pictures::naranja,
      // Tab order is creation order, CW5 included.
      .apartCellsTabInColumn = false};
  // The step order is the creation order. Listbox1 and PushButton1 come after the cells, so they
  // are drawn over them. cells_ maps each slot to its cell.
  cells_ = SlotGrid::build(content(), builder,
                           {
                               {Step::BandHeaders},
                               {Step::Corner, "Label1"},
                               {Step::Columns},
                               {Step::Control, "BevelButton1"},
                               {Step::Control, "Label3"},
                               {Step::Slot, "CW5"},
                               {Step::BandHeader, "432"},  // last of the grid
                               {Step::Control, "BevelButton18"},
                               {Step::Control, "Label4"},
                               {Step::Control, "TextField1"},
                               {Step::Control, "Label5"},
                               {Step::Control, "TextField2"},
                               {Step::Control, "BevelButton19"},
                               {Step::Control, "BevelButton20"},
                               {Step::Control, "Listbox1"},
                               {Step::Control, "PushButton1"},
                               {Step::Control, "Label6"},
                           });
}

// The controls outside the grid, each with the member that keeps it and, for
// a button, its handler.
struct Stats::FooterControl {
  // Each table entry sets exactly one of label, field or button. An action is set only with a
  // button, and it is connected to that button's Action signal.
  ControlRecord record;
  QLabel* Stats::*label = nullptr;
  QLineEdit* Stats::*field = nullptr;
  BevelButton* Stats::*button = nullptr;
  void (Stats::*action)() = nullptr;
};

void Stats::createFooterControl(const QString& name) {
  // Built once, on the first call, and searched by record name. A name that is neither in the
  // table nor "Listbox1" creates nothing.
  static const FooterControl footer[] = {
      {.record = footerButton("BevelButton1", 910, "Salir"),
       .button = &Stats::BevelButton1,
       .action = &Stats::BevelButton1_Action},
      {.record = {.kind = ControlRecord::Label,
                  .name = QStringLiteral("Label3"),
                  .left = 1002,
                  .top = 687,
                  .width = 242,
                  .height = 20,
                  .text = QStringLiteral("Made with love by Ondrel 2023"),
                  .fontSize = 8,
                  .fontInPoints = true,
                  .alignment = Qt::AlignRight | Qt::AlignVCenter},
       .label = &Stats::Label3},
      {.record = footerButton("BevelButton18", 620, "Hoy"),
       .button = &Stats::BevelButton18,
       .action = &Stats::BevelButton18_Action},
      {.record = footerLabel("Label4", 154, "Desde:"), .label = &Stats::Label4},
      {.record = dateField("TextField1", 241), .field = &Stats::TextField1},
      {.record = footerLabel("Label5", 301, "Hasta:"), .label = &Stats::Label5},
      {.record = dateField("TextField2", 388), .field = &Stats::TextField2},
      {.record = footerButton("BevelButton19", 502, "Busca"),
       .button = &Stats::BevelButton19,
       .action = &Stats::BevelButton19_Action},
      {.record = footerButton("BevelButton20", 773, "Porcentaje"),
       .button = &Stats::BevelButton20,
       .action = &Stats::BevelButton20_Action},
      // Created after the cells, so it is drawn above those it covers.
      {.record = {.kind = ControlRecord::Bevel,
                  .name = QStringLiteral("PushButton1"),
                  .left = 528,
                  .top = 611,
                  .width = 300,
                  .height = 30,
                  .text = QStringLiteral("CERRAR"),
                  .visible = false,
                  .picture = &Pictures::verde300x30},
       .button = &Stats::PushButton1,
       .action = &Stats::PushButton1_Action},
      {.record = {.kind = ControlRecord::Label,
                  .name = QStringLiteral("Label6"),
                  .left = 335,
                  .top = 0,
                  .width = 600,
                  .height = 25,
                  .text = QStringLiteral("ACTIVIDAD EN MINUTOS POR BANDA Y MODO"),
                  .textColor = QColor(0, 0, 254),
                  .alignment = Qt::AlignCenter},
       .label = &Stats::Label6},
  };
  // The list is not a ControlRecord, so it is built by hand with three columns. It stays hidden
  // until "Porcentaje".
  if (name == QLatin1String("Listbox1")) {
    // Drawn above the cells it covers, as it is created after them.
    Listbox1 = new Listbox(3, content());
    Listbox1->setObjectName(name);
    Listbox1->setGeometry(528, 95, 300, 517);
    Listbox1->setShowGrid(true);
    Listbox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Listbox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Listbox1->hide();
    Listbox1_Open();
    return;
  }
  // The loop does not stop at the first match, so a name listed twice would create a control for
  // each entry.
  for (const FooterControl& f : footer) {
    if (f.record.name != name) continue;
    if (f.label) this->*f.label = createControl<QLabel>(content(), f.record);
    if (f.field) {
      QLineEdit* e = this->*f.field = createControl<QLineEdit>(content(), f.record);
      e->setPlaceholderText(QStringLiteral("AAAAMMDD"));
    }
    if (f.button) {
      BevelButton* b = this->*f.button = createControl<BevelButton>(content(), f.record);
      connect(b, &BevelButton::Action, this, f.action);
    }
  }
  // Unlike the footer buttons, "CERRAR" takes the keyboard focus.
  if (name == QLatin1String("PushButton1")) PushButton1->setFocusPolicy(Qt::StrongFocus);
}

BevelButton* Stats::ControlByName(const QString& name) const {
  // A null name would match any child: no control is unnamed.
  return name.isNull() ? nullptr : control<BevelButton>(name);
}

void Stats::Zerostats() { showInEveryCell(QStringLiteral("0")); }

// An empty caption still reads as 0 through toLongLong, so blank cells count as zero in the
// percentages.
void Stats::showInEveryCell(const QString& caption) {
  for (const Slot& slot : allSlots()) {
    BevelButton* cell = cells_[slot];
    cell->setCaption(caption);
    cell->setIcon(nullptr);
  }
}

// The minutes are matched to cells by their position in allSlots(). Entries past the shorter of
// the two are ignored, and the new value is added to the cell's current caption with saturation. A
// positive sum gets the green picture.
void Stats::accumulate(const std::vector<qint64>& minutes) {
  const auto& order = allSlots();
  for (std::size_t i = 0; i < order.size() && i < minutes.size(); ++i) {
    BevelButton* cell = cells_[order[i]];
    const qint64 sum = clamp64(__int128(minutesOf(cell)) + minutes[i]);
    cell->setCaption(QString::number(sum));
    cell->setIcon(sum > 0 ? Pictures::verde() : nullptr);
  }
}

template <typename Select>
bool Stats::fill(Select select) {
  // Reconnects before the read, so a link lost earlier does not fail this read by itself.
  Link::reconnectIfLost();
  std::vector<qint64> minutes;
  try {
    EventStore store = Module1::store();
    minutes = select(store);
  } catch (const DatabaseException& e) {
    // The cells keep the figures they had, never a zero the database did not
    // give. A failed statement is silent; a lost connection is told once.
    if (Link::isConnectionError(e)) Link::tell(e);
    return false;
  }
  // Zeroing comes only after a successful read. Accumulating onto zeros then shows exactly the
  // selection, not a sum with the earlier one.
  Zerostats();
  accumulate(minutes);
  return true;
}

// On success, marks "Hoy" as the active selection and sets the credit line. On failure, the credit
// line and the picture are left unchanged.
void Stats::Event_Open() {
  const QString day = Clock::dayText(Clock::now());
  if (!fill([&day](EventStore& store) { return store.chartMinutesOfDay(day); })) {
    // Nothing was read: empty cells, never 208 zeros the database did not give.
    showInEveryCell(QString());
    return;
  }
  BevelButton18->setIcon(Pictures::verde());
  setFittedText(Label3, QStringLiteral("Velmora ") + Module1::miverglobal +
                            QStringLiteral("- Made with love by Ondrel 2023  "));
}

// On success, "Hoy" becomes the marked selection, "Busca" loses its mark and the date fields are
// cleared. On failure, nothing in the window changes.
void Stats::BevelButton18_Action() {
  // Taken at the click: a window left open past midnight shows the new day.
  const QString day = Clock::dayText(Clock::now());
  if (!fill([&day](EventStore& store) { return store.chartMinutesOfDay(day); })) return;
  BevelButton18->setIcon(Pictures::verde());
  BevelButton19->setIcon(nullptr);
  TextField1->clear();
  TextField2->clear();
}

// The dates go to the store as typed. The fields keep their text, and only the selection marks
// swap.
void Stats::BevelButton19_Action() {
  const QString from = TextField1->text();
  const QString to = TextField2->text();
  if (!fill([&](EventStore& store) { return store.chartMinutesOfRange(from, to); })) return;
  BevelButton19->setIcon(Pictures::verde());
  BevelButton18->setIcon(nullptr);
}

// Shares are computed from the captions now shown, not from the database. With cells of 30 and 90
// minutes, the total is 120 and the rows read 25 % and 75 %. Cells of 0 or less add to the total
// but get no row.
void Stats::BevelButton20_Action() {
  Listbox1->show();
  PushButton1->show();
  Listbox1->DeleteAllRows();
  // Exact in 128 bits: 208 sums of 64-bit values, and each share's product by 100.
  __int128 total = 0;
  for (const Slot& slot : allSlots()) total += minutesOf(cells_[slot]);
  for (const Slot& slot : allSlots()) {
    const qint64 minutes = minutesOf(cells_[slot]);
    if (minutes <= 0) continue;
    Listbox1->AddRow({bandText(slot), QLatin1String(slot.mode->token),
                      QString::number(percentOf(minutes, total)) + QStringLiteral(" %")});
  }
}

void Stats::Listbox1_Open() {
  Listbox1->SetHeadings(
      {QStringLiteral("BANDA "), QStringLiteral("MODO"), QStringLiteral("PORCENTAJE")});
}

// Clearing the rows here keeps the next "Porcentaje" from showing stale lines, although that
// handler clears them too.
void Stats::PushButton1_Action() {
  Listbox1->DeleteAllRows();
  Listbox1->hide();
  PushButton1->hide();
}

// "Salir" closes the window.
void Stats::BevelButton1_Action() { Close(); }
