#pragma once
// The administrator menu: the way to every administration window, the grid
// and back to the login window.

#include "ui/window.h"

class BevelButton;
class QLabel;

class Admin : public Window {
  Q_OBJECT
 public:
  Admin();

  void BevelButton4_Action();  // IR al PANEL
  void BevelButton2_Action();  // VOLVER al inicio

 private:
  QLabel* Label1;
  BevelButton* PushButton1;
  BevelButton* PushButton2;
  BevelButton* PushButton3;
  BevelButton* PushButton4;
  BevelButton* BevelButton1;
  BevelButton* BevelButton2;
  BevelButton* BevelButton3;
  BevelButton* BevelButton4;
};
