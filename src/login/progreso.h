#pragma once
// The loading splash between a login and the grid: closes itself after 2000 ms.

#include <QPoint>

#include "ui/window.h"

class QLabel;
class QTimer;

class progreso : public Window {
  Q_OBJECT
 public:
  progreso();
  void Event_Open() override;

  // Top-left corner that centres a w x h window on a screen, each half
  // truncated toward zero (a screen narrower than the window gives a negative left).
  static QPoint centred(int screenWidth, int screenHeight, int width, int height);

 private:
  void Timer1_Action();
  QWidget* ProgressWheel1;
  QLabel* Label1;
  QLabel* Label2;
  QTimer* Timer1;
};
