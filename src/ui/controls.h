#pragma once
// Controls created from layout records: one row per control, as a window's
// design lists them (kind, name, position, size, text, font, colour...).

#include <QColor>
#include <QString>
#include <Qt>
#include <initializer_list>
#include <vector>

class QWidget;
class QLabel;
class QPixmap;
class QPushButton;

struct ControlRecord {
  enum Kind {
    Bevel,
    PushButton,
    Label,
    TextField,
    CheckBox,
    RadioButton,
    ImageWell,
    GroupBox,
    ProgressWheel
  };
  Kind kind;
  QString name;
  int left, top, width, height;
  QString text{};
  QColor textColor{0, 0, 0};
  int fontSize = 0;           // pixels; 0: the system font at its default size
  bool fontInPoints = false;  // fontSize in points: small print stays readable at any dpi
  bool bold = false;
  bool italic = false;
  bool visible = true;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool password = false;                  // TextField: masks what is typed
  const QPixmap* (*picture)() = nullptr;  // Bevel, ImageWell: accessor of a shared picture
};

// The record of one control as a design row gives it: kind, name, position,
// size and text, centred unless told otherwise; every other field as the
// record's default, for the caller to change.
ControlRecord formControl(ControlRecord::Kind kind, const char* name, int left, int top, int width,
                          int height, const char* text = "",
                          Qt::Alignment alignment = Qt::AlignCenter);

// Creates one control as a child of `parent`, named by the record's name:
// BevelButton, QPushButton, QLabel (Label, ImageWell), QLineEdit, QCheckBox,
// QRadioButton, QGroupBox or QProgressBar.
QWidget* createControl(QWidget* parent, const ControlRecord& record);
// The same, typed as the window keeps it.
template <typename T>
T* createControl(QWidget* parent, const ControlRecord& record) {
  return static_cast<T*>(createControl(parent, record));
}
// Sets a label's text, drawn at its design size or, when that would not fit
// the label's width, as much smaller as needed (never cut off).
void setFittedText(QLabel* label, const QString& text);
// A label's text colour, changed after creation.
void setTextColor(QLabel* label, const QColor& colour);
// Creates every record in order (the creation order is the tab order).
std::vector<QWidget*> createControls(QWidget* parent, const std::vector<ControlRecord>& records);

// True when a typed text holds a control character (NUL, CR, LF, tab...) or
// a line or paragraph separator: such a text would break a line-based
// command, or every command that takes it later from where it is stored.
bool hasControlCharacters(const QString& text);
// Why such a text is refused, in Spanish (`what` names it: "El comentario");
// empty when it has none.
QString controlCharacterProblem(const QString& what, const QString& text);

// Sets a tooltip that shows `text` literally (empty text: no tooltip).
void setPlainToolTip(QWidget* widget, const QString& text);

// The Return key presses `save` and the Escape key `cancel` anywhere in
// `window`, as a dialog's default and cancel buttons do (these windows are
// ordinary widgets, not dialogs).
void defaultAndCancelButtons(QWidget* window, QPushButton* save, QPushButton* cancel);
