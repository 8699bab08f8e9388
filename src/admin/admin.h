#pragma once
// The administrator menu: the way to every administration window, the grid
// and back to the login window; and the change counter's increment that the
// title and message windows run after a save.

#include "ui/window.h"

class BevelButton;
class QLabel;

class Admin : public Window {
  Q_OBJECT
 public:
  Admin();

  // Adds one to the change counter and keeps the value written as this
  // client's copy; never reloads a grid. A failure is shown and the caller
  // goes on.
  static void Sumasecuencia();
  // The same increment, throwing DatabaseException where it stops (the copy
  // then keeps its value).
  static void incrementCounter();

  void BevelButton1_Action();  // QTC del Admin
  void PushButton1_Action();   // CAMBIAR NOMBRE de la actividad
  void PushButton2_Action();   // GESTION de USUARIOS
  void PushButton3_Action();   // ACTIVAR bandas y modos
  void PushButton4_Action();   // Configurar CLUSTER
  void BevelButton3_Action();  // LOG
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
