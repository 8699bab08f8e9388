#include "progreso.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "controls.h"

namespace {
constexpr int kWidth = 598;
constexpr int kHeight = 143;
}

progreso::progreso() : Window({kWidth, kHeight, QString(), false, false, false, false}) {
  createControls(content(), {
      {ControlSpec::ProgressWheel, "ProgressWheel1", 291, 92, 16, 16},
      {ControlSpec::Label, "Label1", 43, 20, 513, 20, "CARGANDO PANEL", {0, 0, 0}, 0, false, false,
       true, Qt::AlignCenter},
      {ControlSpec::Label, "Label2", 43, 52, 513, 20, "UN MOMENTO POR FAVOR", {0, 0, 0}, 0, false,
       false, true, Qt::AlignCenter},
  });
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &progreso::Timer1_Action);
  Timer1->start();
}

QPoint progreso::centred(int screenWidth, int screenHeight, int width, int height) {
  // int() truncates toward zero, as the splash's placement requires.
  return {int((screenWidth - width) / 2.0), int((screenHeight - height) / 2.0)};
}

void progreso::Event_Open() {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint at = centred(screen.width(), screen.height(), kWidth, kHeight);
  setGeometry(at.x(), at.y(), kWidth, kHeight);
  for (const char* name : {"Label1", "Label2"}) {
    QLabel* l = control<QLabel>(QLatin1String(name));
    QFont f = l->font();
    f.setPixelSize(16);
    l->setFont(f);
  }
}

void progreso::Timer1_Action() { Close(); }
