#pragma once
// Typed frequencies and whether each band's check accepts them.

struct FrequencyCase {
  const char* band;
  const char* typed;
  bool accepted;
};

// Both edges belong to the band; one kHz beyond refuses. The reader takes the
// leading ASCII number with a period as decimal point, and nothing else.
inline const FrequencyCase kFrequencies[] = {
    {"1.8", "1810", true},
    {"1.8", "1850", true},
    {"1.8", "1809", false},
    {"1.8", "1851", false},
    {"3", "3500", true},
    {"3", "3800", true},
    {"3", "3499", false},
    {"3", "3801", false},
    {"5", "5351", true},
    {"5", "5367", true},
    {"5", "5350", false},
    {"5", "5368", false},
    {"7", "7000", true},
    {"7", "7200", true},
    {"7", "6999", false},
    {"7", "7201", false},
    {"10", "10100", true},
    {"10", "10150", true},
    {"10", "10099", false},
    {"10", "10151", false},
    {"14", "14000", true},
    {"14", "14350", true},
    {"14", "13999", false},
    {"14", "14351", false},
    {"18", "18068", true},
    {"18", "18168", true},
    {"18", "18067", false},
    {"18", "18169", false},
    {"21", "21000", true},
    {"21", "21450", true},
    {"21", "20999", false},
    {"21", "21451", false},
    {"24", "24890", true},
    {"24", "24990", true},
    {"24", "24889", false},
    {"24", "24991", false},
    {"28", "28000", true},
    {"28", "29690", true},
    {"28", "27999", false},
    {"28", "29700", false},
    {"50", "50000", true},
    {"50", "52000", true},
    {"50", "49999", false},
    {"50", "52001", false},
    {"70", "70150", true},
    {"70", "70200", true},
    {"70", "70149", false},
    {"70", "70201", false},
    {"144", "144000", true},
    {"144", "145999", true},
    {"144", "143999", false},
    {"144", "146000", false},
    {"432", "430000", true},
    {"432", "439999", true},
    {"432", "429999", false},
    {"432", "440000", false},
    {"1200", "1240000", true},
    {"1200", "1300000", true},
    {"1200", "1239999", false},
    {"1200", "1300001", false},
    // Fractions just inside and outside an edge.
    {"14", "14349.99", true},
    {"14", "14350.01", false},
    {"14", "13999.9", false},
    // What follows the number is ignored; what precedes it is not skipped.
    {"14", "14074.5", true},
    {"14", "14074 kHz", true},
    {"14", "14074.", true},
    {"14", "14074,5", true},
    {"14", " 14074", false},
    {"14", "+14074", false},
    // Not a kHz number of the band.
    {"14", "14.074", false},
    {"14", "14,074", false},
    {"14", "catorce", false},
    {"14", "nan", false},
    {"14", "inf", false},
    {"14", "infinity", false},
    {"14", "0x36F2", false},
    {"14", "&h36F2", false},
    {"14", "1.4074e4", false},
    {"14", "1.4074E+4", false},
    {"14", ".14074e5", false},
    {"14", "\u0661\u0664\u0660\u0667\u0664", false},  // Arabic-Indic digits
    {"14", "\uFF11\uFF14\uFF10\uFF17\uFF14", false},  // full-width digits
    {"14",
     "99999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999999999999999999999999999999999999999999999",
     false},
    // QO100 has no edges: any text that is not empty passes.
    {"QO100", "10489750", true},
    {"QO100", "satélite", true},
    {"QO100", "1", true},
};
