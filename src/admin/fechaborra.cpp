#include "admin/fechaborra.h"

#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Qt leaves out a centred field's hint while the field has the focus, and the
// day field takes the focus as the window opens: the hint is drawn over it
// then, so the form the day is typed in shows from the start.
class FocusedHint : public QObject {
 public:
  explicit FocusedHint(QLineEdit* field) : QObject(field), field_(field) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_ || event->type() != QEvent::Paint || !field_->hasFocus() ||
        !field_->text().isEmpty())
      return false;
    static_cast<QObject*>(field_)->event(event);  // the field as Qt draws it, caret included
    QStyleOptionFrame option;
    option.initFrom(field_);
    option.lineWidth = field_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field_);
    // Where the field draws its text: inside the frame, the text margins and
    // two pixels to each side.
    const QRect area = field_->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, field_)
                           .marginsRemoved(field_->textMargins())
                           .adjusted(2, 1, -2, -1);
    QPainter painter(field_);
    painter.setPen(field_->palette().placeholderText().color());
    painter.drawText(
        area, Qt::AlignCenter,
        field_->fontMetrics().elidedText(field_->placeholderText(), Qt::ElideRight, area.width()));
    return true;
  }

 private:
  QLineEdit* field_;
};

}  // namespace

fechaborra::fechaborra()
    : Window(
          {.width = 600, .height = 210, .title = QStringLiteral("Borra Log"), .resizable = true}) {
  QWidget* area = content();
  Label1 = createControl<QLabel>(
      area, {.kind = ControlRecord::Label,
             .name = QStringLiteral("Label1"),
             .left = 64,
             .top = 67,
             .width = 472,
             .height = 20,
             .text = QStringLiteral("¿ Desde qué fecha quieres borrar el log ?"),
             .alignment = Qt::AlignCenter});
  TextField1 = createControl<QLineEdit>(area, {.kind = ControlRecord::TextField,
                                               .name = QStringLiteral("TextField1"),
                                               .left = 216,
                                               .top = 112,
                                               .width = 168,
                                               .height = 22,
                                               .alignment = Qt::AlignCenter});
  TextField1->setPlaceholderText(QStringLiteral("AAAAMMDD"));
  TextField1->installEventFilter(new FocusedHint(TextField1));
  auto button = [area](const char* name, int left, const char* caption) {
    return createControl<QPushButton>(
        area, formControl(ControlRecord::PushButton, name, left, 158, 100, 20, caption));
  };
  PushButton1 = button("PushButton1", 166, "CANCELAR");
  PushButton2 = button("PushButton2", 335, "BORRAR");
  connect(PushButton1, &QPushButton::clicked, this, &fechaborra::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &fechaborra::PushButton2_Action);
}

bool fechaborra::isDay(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
  return digits.match(text).hasMatch() &&
         QDate::fromString(text, QStringLiteral("yyyyMMdd")).isValid();
}

void fechaborra::PushButton1_Action() { Close(); }

void fechaborra::PushButton2_Action() {
  const QString day = TextField1->text();
  // Anything but a real day would be compared by each table's own rules and
  // could delete more than meant; an empty field deletes nothing.
  if (!day.isEmpty() && !isDay(day)) {
    Dialogs::MsgBox(
        QStringLiteral("La fecha debe ser un día que exista, escrito con 8 cifras: AAAAMMDD"));
    return;
  }
  Navigation::closeLog();
  try {
    if (!Link::reconnect()) {
      Dialogs::Beep();
      Dialogs::MsgBox(QStringLiteral("Error al leer log"));
    } else {
      Module1::store().purgeBefore(day);
    }
  } catch (const DatabaseException& e) {
    if (Link::isConnectionError(e))
      Link::tell(e);
    else
      Dialogs::MsgBox(QStringLiteral("No se puede borrar el log: ") + e.Message);
  }
  Close();
  Navigation::showLog();
}
