#include "admin/fechaborra.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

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
  auto button = [area](const char* name, int left, const char* caption) {
    return createControl<QPushButton>(area, {.kind = ControlRecord::PushButton,
                                             .name = QLatin1String(name),
                                             .left = left,
                                             .top = 158,
                                             .width = 100,
                                             .height = 20,
                                             .text = QLatin1String(caption)});
  };
  PushButton1 = button("PushButton1", 166, "CANCELAR");
  PushButton2 = button("PushButton2", 335, "BORRAR");
  connect(PushButton1, &QPushButton::clicked, this, &fechaborra::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &fechaborra::PushButton2_Action);
}

bool fechaborra::isDay(const QString& text) {
  static const QRegularExpression day(QStringLiteral("^[0-9]{8}$"));
  return day.match(text).hasMatch();
}

void fechaborra::PushButton1_Action() { Close(); }

void fechaborra::PushButton2_Action() {
  const QString day = TextField1->text();
  // Anything but a day would be compared by each table's own rules and could
  // delete more than meant; an empty field deletes nothing.
  if (!day.isEmpty() && !isDay(day)) {
    Dialogs::MsgBox(QStringLiteral("La fecha debe tener 8 cifras: AAAAMMDD"));
    return;
  }
  Navigation::closeLog();
  try {
    if (!Module1::db().TryConnect()) {
      Dialogs::Beep();
      Dialogs::MsgBox(QStringLiteral("Error al leer log"));
    } else {
      Module1::store().purgeBefore(day);
    }
  } catch (const DatabaseException& e) {
    Dialogs::MsgBox(QStringLiteral("No se puede borrar el log: ") + e.Message);
  }
  Close();
  Navigation::showLog();
}
