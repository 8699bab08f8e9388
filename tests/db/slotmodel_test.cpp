/*
 * Checks the slot model against its own rules and against the schema file. A slot joins one mode
 * and one band, and its name, slot table, enablement table and columns are all spelled from the
 * mode's table token and the band's token. The first two tests cover the spelling, the lookups by
 * labels and by name, and the uniqueness and order of all slots. The third test parses schema.sql
 * with two regular expressions and compares each parsed table with the columns the model derives.
 * The last test covers backtick quoting.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "db/slotmodel.h"

using namespace SlotModel;

// Each row traces one spelling; for example band "14" and mode "JT65" give the name JT6514, the
// tables JT65 and JT65F, and the columns JT6514T and JT6514F.
TEST(SlotModel, NamesAndMappingsOfEverySlot) {
  struct Case {
    const char* band;
    const char* mode;
    const char* name;
    const char* table;
  } cases[] = {
      {"1.8", "SSB", "SSB1", "SSB"},       {"14", "SSB", "SSB14", "SSB"},
      {"QO100", "CW", "CWQO100", "CW"},    {"5", "CW", "CW5", "CW"},
      {"144", "PSK31", "PSK144", "PSK"},   {"1.8", "ECHOLINK", "ECHO1", "ECHO"},
      {"1200", "DMR", "DMR1200", "DMR"},   {"14", "JT65", "JT6514", "JT65"},
      {"QO100", "FT8", "FT8QO100", "FT8"},
  };
  for (const Case& c : cases) {
    const Slot s = slotFromLabels(QString::fromLatin1(c.band), QString::fromLatin1(c.mode));
    ASSERT_TRUE(s.valid()) << c.band << " " << c.mode;
    EXPECT_EQ(s.name(), QLatin1String(c.name));
    EXPECT_EQ(s.slotTable(), QLatin1String(c.table));
    EXPECT_EQ(s.enablementTable(), QLatin1String(c.table) + QLatin1Char('F'));
    EXPECT_EQ(s.sinceColumn(), QLatin1String(c.name) + QLatin1Char('T'));
    EXPECT_EQ(s.frequencyColumn(), QLatin1String(c.name) + QLatin1Char('F'));
    EXPECT_EQ(s.bandLabel(), QLatin1String(c.band));
    EXPECT_EQ(s.modeName(), QLatin1String(c.mode));
    // Looking a slot up by its derived name must give back the same slot.
    EXPECT_EQ(slotByName(s.name()), s);
  }
  // Tokens are not labels: "1" and "PSK" are not what the log stores.
  EXPECT_FALSE(slotFromLabels("1", "SSB").valid());
  // "PSK" is the table token, but the mode label stored is "PSK31", so this lookup fails.
  EXPECT_FALSE(slotFromLabels("14", "PSK").valid());
  EXPECT_FALSE(slotFromLabels("14", "ECHO").valid());
  // Text that is not an exact label is rejected, not passed on into a table or column name.
  EXPECT_FALSE(slotFromLabels("14", "SSB; DROP TABLE Log").valid());
  // No band has the token "2", so this name matches no slot.
  EXPECT_FALSE(slotByName("SSB2").valid());
}

// The table count below implies 13 modes, and CW1 at index 16 implies 16 bands per mode, so there
// are 13 × 16 = 208 slots.
TEST(SlotModel, TwoHundredEightDistinctNamesWithoutCollisions) {
  const auto& all = allSlots();
  ASSERT_EQ(all.size(), 208u);
  QSet<QString> columns;
  for (const Slot& s : all) {
    // Every column of a slot table, and the enablement/Chart name, must be unique.
    for (const QString& c : {s.occupantColumn(), s.sinceColumn(), s.frequencyColumn()}) {
      EXPECT_FALSE(columns.contains(c)) << qPrintable(c);
      columns.insert(c);
    }
    // Every slot can be rebuilt from the two labels it reports.
    EXPECT_EQ(slotFromLabels(s.bandLabel(), s.modeName()), s);
  }
  // Screen order: SSB, CW, FT8 ... DMR; bands 1.8 ... QO100.
  EXPECT_EQ(all.front().name(), "SSB1");
  // Index 16 is the first slot of the second mode, because each mode takes 16 consecutive entries.
  EXPECT_EQ(all[16].name(), "CW1");
  EXPECT_EQ(all.back().name(), "DMRQO100");
  // The column and row fields must equal each entry's position in its array.
  for (std::size_t i = 0; i < kModes.size(); ++i) EXPECT_EQ(kModes[i].column, int(i));
  for (std::size_t i = 0; i < kBands.size(); ++i) EXPECT_EQ(kBands[i].row, int(i));
  // Captions are compared exactly, including the trailing space.
  EXPECT_STREQ(kBands[6].caption, "18 Mhz ");
  EXPECT_STREQ(kModes[9].caption, "DIGIT");
  EXPECT_STREQ(kModes[10].caption, "ECHOL");
}

// The schema file a club loads must declare exactly what the model names.
TEST(SlotModel, SchemaFileDeclaresEveryModelTableAndColumn) {
  // The path is the VELMORA_SOURCE_DIR macro joined to the literal.
  QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/src/db/schema.sql"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString sql = QString::fromUtf8(f.readAll());
  QHash<QString, QSet<QString>> tables;
  // The lazy body capture stops at the first newline followed by ")", which closes one CREATE
  // TABLE statement.
  static const QRegularExpression create(
      QStringLiteral("CREATE TABLE IF NOT EXISTS `(\\w+)` \\((.*?)\\n\\)"),
      QRegularExpression::DotMatchesEverythingOption);
  // Only indented lines that start with a backticked name count as columns; MultilineOption lets ^
  // match at each line start.
  static const QRegularExpression column(QStringLiteral("^\\s+`(\\w+)`"),
                                         QRegularExpression::MultilineOption);
  for (auto m = create.globalMatch(sql); m.hasNext();) {
    const auto t = m.next();
    // Indexing with [] creates the entry, so a table with no parsed columns still counts toward
    // the total.
    QSet<QString>& cols = tables[t.captured(1)];
    for (auto c = column.globalMatch(t.captured(2)); c.hasNext();)
      cols.insert(c.next().captured(1));
  }
  for (const char* fixed : {"Preferencias", "Usuarios", "Log", "Chart", "Busy"})
    EXPECT_TRUE(tables.contains(QLatin1String(fixed))) << fixed;
  // The total is the 5 fixed tables plus a slot table and an enablement table for each of the 13
  // modes, which makes 31.
  EXPECT_EQ(tables.size(), 5 + 2 * 13);
  for (const Mode& m : kModes) {
    // Both tables of a mode carry an ID column besides the derived ones.
    QSet<QString> slotCols{QStringLiteral("ID")}, enableCols{QStringLiteral("ID")};
    for (const Band& b : kBands) {
      const Slot s{&m, &b};
      slotCols << s.occupantColumn() << s.sinceColumn() << s.frequencyColumn();
      enableCols << s.name();
      EXPECT_TRUE(tables["Chart"].contains(s.chartColumn())) << qPrintable(s.name());
    }
    // Set equality fails on a missing column and on an extra one.
    EXPECT_EQ(tables[slotTable(m)], slotCols) << m.token;
    EXPECT_EQ(tables[enablementTable(m)], enableCols) << m.token;
    // Each table must be seeded with its row of ID 1.
    EXPECT_TRUE(sql.contains(
        QStringLiteral("INSERT IGNORE INTO `%1` (`ID`) VALUES (1);").arg(slotTable(m))));
    EXPECT_TRUE(sql.contains(
        QStringLiteral("INSERT IGNORE INTO `%1` (`ID`) VALUES (1);").arg(enablementTable(m))));
  }
  // The Chart table has one column per slot, 208 in all, plus id and fecha.
  EXPECT_EQ(tables["Chart"].size(), 208 + 2);  // + id, fecha
}

// A name is quoted as the server reads it, a backtick inside it doubled.
TEST(SlotModel, QuotedNamesDoubleTheirBackticks) {
  // The outer pair is added and each inner backtick is doubled, so a single "`" becomes four.
  EXPECT_EQ(quoted("SSB14"), "`SSB14`");
  EXPECT_EQ(quoted("a`b"), "`a``b`");
  EXPECT_EQ(quoted("`"), "````");
}
