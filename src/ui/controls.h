#pragma once
// Controls created from layout records: one row per control, as a window's
// design lists them (kind, name, position, size, text, font, colour...).

#include <QColor>
#include <QString>
#include <Qt>
#include <initializer_list>
#include <vector>

class QWidget;
class QPixmap;

struct ControlSpec {
  enum Kind { Bevel, Label, TextField, CheckBox, RadioButton, ImageWell, GroupBox, ProgressWheel };
  Kind kind;
  QString name;
  int left, top, width, height;
  QString text;
  QColor textColor{0, 0, 0};
  int fontSize = 0;  // pixels; 0: the system font at its default size
  bool bold = false;
  bool italic = false;
  bool visible = true;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool password = false;                // TextField: masks what is typed
  const QPixmap* (*picture)() = nullptr;  // Bevel, ImageWell: accessor of a shared picture
};

// Creates one control as a child of `parent`, named by the record's name.
QWidget* createControl(QWidget* parent, const ControlSpec& record);
// Creates every record in order (the creation order is the tab order).
std::vector<QWidget*> createControls(QWidget* parent, const std::vector<ControlSpec>& specs);
