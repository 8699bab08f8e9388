#pragma once
// A button that draws its picture over its whole face and its caption on top,
// in a colour of its own. The caption is shown literally ("&" included).

#include <QAbstractButton>
#include <QColor>

class QPixmap;

class BevelButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BevelButton(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  // The picture is shared, not owned (pictures live for the program's life).
  const QPixmap* Icon() const { return icon_; }
  void setIcon(const QPixmap* picture);
  QColor TextColor() const { return textColor_; }
  void setTextColor(const QColor& colour);

  QSize sizeHint() const override;

 signals:
  void Action();
  void MouseEnter();
  void MouseExit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString caption_;
  const QPixmap* icon_ = nullptr;
  QColor textColor_{0, 0, 0};
};

// Caption in `over` while the pointer is on the button, black when it leaves.
void hoverCaption(BevelButton* button, const QColor& over);
