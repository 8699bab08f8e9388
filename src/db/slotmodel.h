#pragma once
// The slot model: the thirteen modes and sixteen bands, and every table and
// column name derived from them. SQL identifiers come from here and nowhere else.

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace SlotModel {

struct Mode {
  int column;              // screen column, left to right
  const char* token;       // names the slot table and, with "F", the enablement table
  const char* name;        // what the activity log stores and the spot window receives
  const char* caption;     // grid header caption
  const char* headerName;  // the grid's header button above the column
};

struct Band {
  int row;              // screen row, top to bottom
  const char* token;    // column suffix
  const char* label;    // what the activity log stores and the spot window receives
  const char* caption;  // grid header caption
  int lowerKhz;         // the band's edges, both inside it; 0 and 0: no edges (the
  int upperKhz;         // satellite), nothing is checked there
  bool hasEdges() const { return upperKhz > 0; }
};

inline constexpr std::array<Mode, 13> kModes{{
    {0, "SSB", "SSB", "SSB", "BevelButton34"},
    {1, "CW", "CW", "CW", "BevelButton39"},
    {2, "FT8", "FT8", "FT8", "BevelButton35"},
    {3, "FT4", "FT4", "FT4", "BevelButton36"},
    {4, "RTTY", "RTTY", "RTTY", "BevelButton37"},
    {5, "PSK", "PSK31", "PSK", "BevelButton38"},
    {6, "JT65", "JT65", "JT65", "Button9"},
    {7, "JT9", "JT9", "JT9", "Button10"},
    {8, "SSTV", "SSTV", "SSTV", "Button11"},
    {9, "DIGI", "DIGI", "DIGIT", "Button12"},
    {10, "ECHO", "ECHOLINK", "ECHOL", "Button13"},
    {11, "FM", "FM", "FM", "Button14"},
    {12, "DMR", "DMR", "DMR", "Button15"},
}};

inline constexpr std::array<Band, 16> kBands{{
    {0, "1", "1.8", "1.8 Mhz", 1810, 1850},
    {1, "3", "3", "3 Mhz", 3500, 3800},
    {2, "5", "5", "5 Mhz", 5351, 5367},
    {3, "7", "7", "7 Mhz", 7000, 7200},
    {4, "10", "10", "10 Mhz", 10100, 10150},
    {5, "14", "14", "14 Mhz", 14000, 14350},
    {6, "18", "18", "18 Mhz ", 18068, 18168},
    {7, "21", "21", "21 Mhz", 21000, 21450},
    {8, "24", "24", "24 Mhz", 24890, 24990},
    {9, "28", "28", "28 Mhz", 28000, 29690},
    {10, "50", "50", "50 Mhz", 50000, 52000},
    {11, "70", "70", "70 Mhz", 70150, 70200},
    {12, "144", "144", "144 Mhz", 144000, 145999},
    {13, "432", "432", "432 Mhz", 430000, 439999},
    {14, "1200", "1200", "1200 Mhz", 1240000, 1300000},
    {15, "QO100", "QO100", "SAT", 0, 0},
}};

// One mode on one band.
struct Slot {
  const Mode* mode = nullptr;
  const Band* band = nullptr;

  bool valid() const { return mode && band; }
  QString name() const;  // SSB14: button, occupant column, enablement and Chart column
  QString occupantColumn() const { return name(); }
  QString sinceColumn() const;      // SSB14T
  QString frequencyColumn() const;  // SSB14F
  QString slotTable() const;        // SSB
  QString enablementTable() const;  // SSBF
  QString chartColumn() const { return name(); }
  QString bandLabel() const { return QString::fromLatin1(band->label); }
  QString modeName() const { return QString::fromLatin1(mode->name); }
  bool operator==(const Slot& o) const { return mode == o.mode && band == o.band; }
};

// A free slot's occupant: what its table holds and its button shows.
inline constexpr QLatin1String kFree{"LIBRE"};

const Mode* modeByToken(const QString& token);
const Mode* modeByName(const QString& name);  // "PSK31" -> PSK, "ECHOLINK" -> ECHO
const Band* bandByToken(const QString& token);
const Band* bandByLabel(const QString& label);  // "1.8" -> band token 1

// The slot a handler holds as band label and mode name; invalid when either is unknown.
Slot slotFromLabels(const QString& bandLabel, const QString& modeName);
// The slot a button or column is named after ("SSB14", "CWQO100"); invalid when none is.
Slot slotByName(const QString& name);

// All 208 slots, mode by mode in screen order, bands top to bottom.
const std::vector<Slot>& allSlots();

QString slotTable(const Mode& m);
QString enablementTable(const Mode& m);

// A table or column name ready for a statement's text: the one quoting of
// identifiers, for the model's names and the event store's alike.
QString quoted(const QString& identifier);

}  // namespace SlotModel
