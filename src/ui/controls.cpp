/*
 * Turns layout records into Qt widgets with their design font, fitted text and colour, and adds
 * small helpers for labels, tooltips, form keys and typed-text checks. createControl builds the
 * widget for the record's kind, then names, places, styles and shows it. applyTextStyle keeps the
 * unshrunk design font as a widget property, so setFittedText can later refit new text from that
 * full size. defaultAndCancelButtons installs an event filter on the window that turns Return,
 * Enter and Escape into clicks on its two buttons.
 */
#include "ui/controls.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "ui/bevelbutton.h"

namespace {

// Property under which each created widget keeps its design font before fitting; setFittedText
// reads it back.
const char* const kDesignFont = "designFont";

// The font as large as the design asks, or smaller until `text` fits `width`
// (this system's fonts run wider than the design's).
QFont fitted(QFont f, const QString& text, int width) {
  // Shrinks one step per pass until the text fits with a 4-pixel margin: a label 100 wide needs
  // text at most 96 wide. Pixel-sized fonts lose one pixel down to 6. Point-sized fonts, whose
  // pixelSize() is negative, lose half a point down to 5. Below those floors the loop stops and
  // returns the font as it is.
  while (QFontMetrics(f).horizontalAdvance(text) > width - 4) {
    if (f.pixelSize() > 6) {
      f.setPixelSize(f.pixelSize() - 1);
    } else if (f.pixelSize() < 0 && f.pointSizeF() > 5) {
      f.setPointSizeF(f.pointSizeF() - 0.5);
    } else {
      break;
    }
  }
  return f;
}

void applyTextStyle(QWidget* w, const ControlRecord& s) {
  QFont f = w->font();
  // Design sizes count pixels (points at 72 dpi), so layouts fit at any screen dpi.
  if (s.fontSize > 0 && s.fontInPoints)
    f.setPointSize(s.fontSize);
  else if (s.fontSize > 0)
    f.setPixelSize(s.fontSize);
  f.setBold(s.bold);
  f.setItalic(s.italic);
  // Stored before fitting, so a later setFittedText starts from the design size and not from a
  // font already shrunk for the creation text.
  w->setProperty(kDesignFont, f);
  // Fitting needs both a design size and some text. A record with fontSize 0 keeps the system
  // font, and text fields always keep the design size.
  if (s.fontSize > 0 && !s.text.isEmpty() && s.kind != ControlRecord::TextField)
    f = fitted(f, s.text, s.width);
  w->setFont(f);
  // All three text roles take the colour, because labels draw with WindowText, line edits with
  // Text and buttons with ButtonText.
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, s.textColor);
  pal.setColor(QPalette::Text, s.textColor);
  pal.setColor(QPalette::ButtonText, s.textColor);
  w->setPalette(pal);
}

// Keys that the focused control leaves unused reach the window; Return and
// Escape then press the window's two buttons.
class FormKeys : public QObject {
 public:
  FormKeys(QWidget* window, QPushButton* save, QPushButton* cancel)
      : QObject(window), save_(save), cancel_(cancel) {}

 protected:
  // Only key presses are filtered. Any other key returns false, so the window still handles it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // click() runs the button's handlers as a real press would. Returning true keeps the
        // window from handling the key again.
        save_->click();
        return true;
      case Qt::Key_Escape:
        cancel_->click();
        return true;
      default:
        return false;
    }
  }

 private:
  QPushButton* save_;
  QPushButton* cancel_;
};

}  // namespace

ControlRecord formControl(ControlRecord::Kind kind, const char* name, int left, int top, int width,
                          int height, const char* text, Qt::Alignment alignment) {
  // Designated initialisers leave every field not listed at the struct's default.
  return {.kind = kind,
          .name = QLatin1String(name),
          .left = left,
          .top = top,
          .width = width,
          .height = height,
          .text = QString::fromUtf8(text),
          .alignment = alignment};
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  // A tooltip is rich text when it looks like markup; escaped inside a
  // paragraph that keeps blanks, it shows exactly what is stored.
  widget->setToolTip(text.isEmpty() ? QString()
                                    : QStringLiteral("<p style=\"white-space:pre\">") +
                                          text.toHtmlEscaped() + QStringLiteral("</p>"));
}

void defaultAndCancelButtons(QWidget* window, QPushButton* save, QPushButton* cancel) {
  // The filter is a child of the window, so it is deleted with it.
  window->installEventFilter(new FormKeys(window, save, cancel));
  save->setDefault(true);
}

void setTextColor(QLabel* label, const QColor& colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
}

void setFittedText(QLabel* label, const QString& text) {
  // A label not made by createControl has no design property, and its current font, possibly
  // already shrunk, becomes the starting point.
  const QVariant design = label->property(kDesignFont);
  label->setFont(
      fitted(design.isValid() ? design.value<QFont>() : label->font(), text, label->width()));
  label->setText(text);
}

QWidget* createControl(QWidget* parent, const ControlRecord& s) {
  QWidget* w = nullptr;
  switch (s.kind) {
    case ControlRecord::Bevel: {
      auto* b = new BevelButton(parent);
      b->setCaption(s.text);
      b->setTextColor(s.textColor);
      if (s.picture) b->setIcon(s.picture());
      w = b;
      break;
    }
    case ControlRecord::PushButton: {
      auto* b = new QPushButton(s.text, parent);
      // A focused button takes Return itself.
      b->setAutoDefault(true);
      w = b;
      break;
    }
    case ControlRecord::Label: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::PlainText);
      l->setText(s.text);
      l->setAlignment(s.alignment);
      w = l;
      break;
    }
    case ControlRecord::TextField: {
      auto* e = new QLineEdit(parent);
      e->setText(s.text);
      e->setAlignment(s.alignment);
      if (s.password) e->setEchoMode(QLineEdit::Password);
      w = e;
      break;
    }
    case ControlRecord::CheckBox: {
      auto* c = new QCheckBox(s.text, parent);
      w = c;
      break;
    }
    case ControlRecord::RadioButton: {
      auto* r = new QRadioButton(s.text, parent);
      w = r;
      break;
    }
    case ControlRecord::ImageWell: {
      auto* l = new QLabel(parent);
      l->setAlignment(Qt::AlignCenter);
      if (s.picture) {
        if (const QPixmap* pic = s.picture()) l->setPixmap(*pic);
      }
      w = l;
      break;
    }
    case ControlRecord::GroupBox: {
      w = new QGroupBox(s.text, parent);
      break;
    }
    case ControlRecord::ProgressWheel: {
      auto* p = new QProgressBar(parent);
      p->setRange(0, 0);  // busy indicator, no real progress
      p->setTextVisible(false);
      w = p;
      break;
    }
  }
  w->setObjectName(s.name);
  // The position comes straight from the record as absolute coordinates inside the parent.
  w->setGeometry(s.left, s.top, s.width, s.height);
  applyTextStyle(w, s);
  // A visible child appears when its parent is shown. A false value keeps it hidden until the
  // window shows it.
  w->setVisible(s.visible);
  return w;
}

std::vector<QWidget*> createControls(QWidget* parent, const std::vector<ControlRecord>& records) {
  std::vector<QWidget*> made;
  made.reserve(records.size());
  // The result matches the records index for index, so callers can pick widgets by their row in
  // the design.
  for (const ControlRecord& r : records) made.push_back(createControl(parent, r));
  return made;
}

bool hasControlCharacters(const QString& text) {
  // Iterates UTF-16 units, and tab, CR, LF and NUL all fall in Other_Control. Each half of a
  // surrogate pair has its own category, so such characters are not counted.
  for (const QChar c : text) {
    const QChar::Category kind = c.category();
    if (kind == QChar::Other_Control || kind == QChar::Separator_Line ||
        kind == QChar::Separator_Paragraph)
      return true;
  }
  return false;
}

QString controlCharacterProblem(const QString& what, const QString& text) {
  // An empty result means the text is acceptable, so callers just test isEmpty().
  if (!hasControlCharacters(text)) return {};
  return what +
         QStringLiteral(" no puede llevar caracteres de control (saltos de línea, tabuladores...)");
}
