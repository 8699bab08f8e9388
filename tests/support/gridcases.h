#pragma once
// The slot grids as their design lists them, written out independently of the
// program's slot model: the columns in screen order with their headers, the
// rows top to bottom with their band headers' captions; and the pointer
// entering or leaving a control.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QWidget>

namespace gridcases {

inline const struct {
  const char* token;
  const char* header;
  const char* caption;
} kColumns[] = {
    {"SSB", "BevelButton34", "SSB"},   {"CW", "BevelButton39", "CW"},
    {"FT8", "BevelButton35", "FT8"},   {"FT4", "BevelButton36", "FT4"},
    {"RTTY", "BevelButton37", "RTTY"}, {"PSK", "BevelButton38", "PSK"},
    {"JT65", "Button9", "JT65"},       {"JT9", "Button10", "JT9"},
    {"SSTV", "Button11", "SSTV"},      {"DIGI", "Button12", "DIGIT"},
    {"ECHO", "Button13", "ECHOL"},     {"FM", "Button14", "FM"},
    {"DMR", "Button15", "DMR"},
};

inline const struct {
  const char* token;
  const char* caption;
} kRows[] = {
    {"1", "1.8 Mhz"},   {"3", "3 Mhz"},     {"5", "5 Mhz"},       {"7", "7 Mhz"},
    {"10", "10 Mhz"},   {"14", "14 Mhz"},   {"18", "18 Mhz "},    {"21", "21 Mhz"},
    {"24", "24 Mhz"},   {"28", "28 Mhz"},   {"50", "50 Mhz"},     {"70", "70 Mhz"},
    {"144", "144 Mhz"}, {"432", "432 Mhz"}, {"1200", "1200 Mhz"}, {"QO100", "SAT"},
};

inline void hover(QWidget* w, bool enter) {
  if (enter) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &e);
  } else {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
  }
}

}  // namespace gridcases
