#pragma once
// The administrator menu: the way to every administration window, the grid
// and back to the login window.

#include "window.h"

class Admin : public Window {
  Q_OBJECT
 public:
  Admin();

  void BevelButton4_Action();  // IR al PANEL
  void BevelButton2_Action();  // VOLVER al inicio
};
