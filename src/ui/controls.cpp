#include "controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include "bevelbutton.h"

namespace {

void applyTextStyle(QWidget* w, const ControlSpec& s) {
  QFont f = w->font();
  // Design sizes count pixels (points at 72 dpi), so layouts fit at any screen dpi.
  if (s.fontSize > 0) f.setPixelSize(s.fontSize);
  f.setBold(s.bold);
  f.setItalic(s.italic);
  w->setFont(f);
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, s.textColor);
  pal.setColor(QPalette::Text, s.textColor);
  pal.setColor(QPalette::ButtonText, s.textColor);
  w->setPalette(pal);
}

}  // namespace

QWidget* createControl(QWidget* parent, const ControlSpec& s) {
  QWidget* w = nullptr;
  switch (s.kind) {
    case ControlSpec::Bevel: {
      auto* b = new BevelButton(parent);
      b->setCaption(s.text);
      b->setTextColor(s.textColor);
      if (s.picture) b->setIcon(s.picture());
      w = b;
      break;
    }
    case ControlSpec::Label: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::PlainText);
      l->setText(s.text);
      l->setAlignment(s.alignment);
      w = l;
      break;
    }
    case ControlSpec::TextField: {
      auto* e = new QLineEdit(parent);
      e->setText(s.text);
      e->setAlignment(s.alignment);
      if (s.password) e->setEchoMode(QLineEdit::Password);
      w = e;
      break;
    }
    case ControlSpec::CheckBox: {
      auto* c = new QCheckBox(s.text, parent);
      w = c;
      break;
    }
    case ControlSpec::RadioButton: {
      auto* r = new QRadioButton(s.text, parent);
      w = r;
      break;
    }
    case ControlSpec::ImageWell: {
      auto* l = new QLabel(parent);
      l->setAlignment(Qt::AlignCenter);
      if (s.picture) {
        if (const QPixmap* pic = s.picture()) l->setPixmap(*pic);
      }
      w = l;
      break;
    }
    case ControlSpec::GroupBox: {
      w = new QGroupBox(s.text, parent);
      break;
    }
    case ControlSpec::ProgressWheel: {
      auto* p = new QProgressBar(parent);
      p->setRange(0, 0);  // busy indicator, no real progress
      p->setTextVisible(false);
      w = p;
      break;
    }
  }
  w->setObjectName(s.name);
  w->setGeometry(s.left, s.top, s.width, s.height);
  applyTextStyle(w, s);
  w->setVisible(s.visible);
  return w;
}

std::vector<QWidget*> createControls(QWidget* parent, const std::vector<ControlSpec>& specs) {
  std::vector<QWidget*> made;
  made.reserve(specs.size());
  for (const ControlSpec& s : specs) made.push_back(createControl(parent, s));
  return made;
}
