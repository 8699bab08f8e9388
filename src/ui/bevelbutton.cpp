#include "ui/bevelbutton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <cstdlib>

namespace {

// Whether text in `ink` can be told from `face` at a glance.
bool readableOn(const QColor& ink, const QColor& face) {
  return std::abs(qGray(ink.rgb()) - qGray(face.rgb())) >= 96;
}

}  // namespace

BevelButton::BevelButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, &BevelButton::Action);
}

void BevelButton::setCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  setAccessibleName(caption);
  update();
}

void BevelButton::setIcon(const QPixmap* picture) {
  if (icon_ == picture) return;
  icon_ = picture;
  update();
}

void BevelButton::setTextColor(const QColor& colour) {
  if (textColor_ == colour) return;
  textColor_ = colour;
  update();
}

QSize BevelButton::sizeHint() const { return {75, 25}; }

void BevelButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor ink = textColor_;
  if (icon_ && !icon_->isNull()) {
    p.drawPixmap(rect(), *icon_);
    if (isDown()) p.fillRect(rect(), QColor(0, 0, 0, 40));
  } else {
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    // A colour chosen for the pictures (white under the pointer) would vanish
    // on the plain face: there the caption takes the face's own text colour.
    if (!readableOn(ink, palette().color(QPalette::Button)))
      ink = palette().color(QPalette::ButtonText);
  }
  p.setPen(ink);
  p.setFont(font());
  // No mnemonic: an "&" in a callsign or title must show as typed.
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

void BevelButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  emit MouseEnter();
}

void BevelButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  emit MouseExit();
}

void hoverCaption(BevelButton* button, const QColor& over) {
  QObject::connect(button, &BevelButton::MouseEnter, button,
                   [button, over] { button->setTextColor(over); });
  QObject::connect(button, &BevelButton::MouseExit, button,
                   [button] { button->setTextColor(QColor(0, 0, 0)); });
}
