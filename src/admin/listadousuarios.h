#pragma once
// Every operator's account in one list, by callsign, with their number; read
// once when the window is created. Passwords are never shown: the list holds
// "******" in their column and never the stored value.

#include "ui/window.h"

class Listbox;
class QLabel;
class QPushButton;

class listadousuarios : public Window {
  Q_OBJECT
 public:
  listadousuarios();

  void Event_Open() override;
  void ListBox1_Open();
  void PushButton1_Action();  // SALIR

 private:
  Listbox* ListBox1;
  QPushButton* PushButton1;
  QLabel* StaticText2;
  QLabel* StaticText3;
};
