/*
 * Builds the loading splash: a fixed 598 by 143 window with a progress wheel and two centred
 * labels. The constructor starts a single-shot 2000 ms timer whose timeout closes the window, so
 * the splash's time counts from construction, not from opening. Event_Open then centres the window
 * on the primary screen with centred and sets both labels to 16-pixel text.
 */
#include "login/progreso.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "ui/controls.h"

namespace {
// The same size builds the window and centres it in Event_Open, so the two stay in step.
constexpr int kWidth = 598;
constexpr int kHeight = 143;
}  // namespace

progreso::progreso()
    : Window({.width = kWidth, .height = kHeight, .closeButton = false, .minimizeButton = false}) {
  QWidget* area = content();
  ProgressWheel1 = createControl(area, {.kind = ControlRecord::ProgressWheel,
                                        .name = QStringLiteral("ProgressWheel1"),
                                        .left = 291,
                                        .top = 92,
                                        .width = 16,
                                        .height = 16});
  Label1 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                        .name = QStringLiteral("Label1"),
                                        .left = 43,
                                        .top = 20,
                                        .width = 513,
                                        .height = 20,
                                        .text = QStringLiteral("CARGANDO PANEL"),
                                        .alignment = Qt::AlignCenter});
  Label2 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                        .name = QStringLiteral("Label2"),
                                        .left = 43,
                                        .top = 52,
                                        .width = 513,
                                        .height = 20,
                                        .text = QStringLiteral("UN MOMENTO POR FAVOR"),
                                        .alignment = Qt::AlignCenter});
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Fires once: the single timeout closes the splash.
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
  // On a 1920 by 1080 screen the splash gets (661, 468): (1920-598)/2 is 661, and (1080-143)/2 is
  // 468.5, truncated to 468.
  const QPoint at = centred(screen.width(), screen.height(), kWidth, kHeight);
  setGeometry(at.x(), at.y(), kWidth, kHeight);
  // Each label gets a changed copy of its own font, so only these two labels change size.
  for (QLabel* l : {Label1, Label2}) {
    QFont f = l->font();
    f.setPixelSize(16);
    l->setFont(f);
  }
}

void progreso::Timer1_Action() { Close(); }
