/*
 * Derives every SQL table and column name from the mode and band arrays, and finds array rows by
 * their text fields. A slot's name joins its mode token and band token. A trailing T or F gives
 * its since and frequency columns, and F after the mode token gives the enablement table. allSlots
 * and slotByName each build their table once, on first call. They keep pointers into the static
 * arrays, so those pointers stay valid for the program's whole run.
 */
#include "db/slotmodel.h"

#include <QHash>

namespace SlotModel {

QString slotTable(const Mode& m) { return QString::fromLatin1(m.token); }
QString enablementTable(const Mode& m) { return slotTable(m) + QLatin1Char('F'); }

QString Slot::name() const {
  // Mode "SSB" and band "14" give "SSB14", and "CW" with "QO100" gives "CWQO100". Both pointers
  // are dereferenced, so only a slot whose valid() is true may be asked.
  return QString::fromLatin1(mode->token) + QString::fromLatin1(band->token);
}
QString Slot::sinceColumn() const { return name() + QLatin1Char('T'); }
QString Slot::frequencyColumn() const { return name() + QLatin1Char('F'); }
QString Slot::slotTable() const { return SlotModel::slotTable(*mode); }
QString Slot::enablementTable() const { return SlotModel::enablementTable(*mode); }

template <typename Row, std::size_t N>
static const Row* findBy(const std::array<Row, N>& rows, const char* Row::*field,
                         const QString& text) {
  // A linear, case-sensitive scan in array order: the first row whose field equals the text wins,
  // and no match gives nullptr.
  for (const Row& r : rows)
    if (text == QLatin1String(r.*field)) return &r;
  return nullptr;
}

const Mode* modeByToken(const QString& t) { return findBy(kModes, &Mode::token, t); }
// Token and name differ for some modes: modeByName("PSK31") finds PSK, while modeByToken("PSK31")
// finds nothing.
const Mode* modeByName(const QString& n) { return findBy(kModes, &Mode::name, n); }
const Band* bandByToken(const QString& t) { return findBy(kBands, &Band::token, t); }
const Band* bandByLabel(const QString& l) { return findBy(kBands, &Band::label, l); }

Slot slotFromLabels(const QString& bandLabel, const QString& modeName) {
  const Mode* m = modeByName(modeName);
  const Band* b = bandByLabel(bandLabel);
  // An empty brace list leaves both pointers null, so the result's valid() is false.
  if (!m || !b) return {};
  return {m, b};
}

const std::vector<Slot>& allSlots() {
  // Mode-major order, 13 × 16 = 208 entries, so SSB14 (mode 0, band 5) sits at index 5.
  static const std::vector<Slot> all = [] {
    std::vector<Slot> v;
    v.reserve(kModes.size() * kBands.size());
    for (const Mode& m : kModes)
      for (const Band& b : kBands) v.push_back({&m, &b});
    return v;
  }();
  return all;
}

Slot slotByName(const QString& name) {
  static const QHash<QString, Slot> byName = [] {
    QHash<QString, Slot> h;
    for (const Slot& s : allSlots()) h.insert(s.name(), s);
    return h;
  }();
  // A name not in the map returns a default Slot, whose null pointers make it invalid.
  return byName.value(name);
}

// For example, a`b becomes `a``b`.
QString quoted(const QString& identifier) {
  // A backtick inside a name is written twice, as the server reads it.
  return QLatin1Char('`') + QString(identifier).replace(QLatin1Char('`'), QStringLiteral("``")) +
         QLatin1Char('`');
}

}  // namespace SlotModel
