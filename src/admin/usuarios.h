#pragma once
// Operators' accounts: look one up by callsign and modify it, add one, delete
// every account of a callsign, or open the list of all. The form's use is its
// mode `opcion`: 1 EDITAR, 2 AÑADIR, 3 BORRAR (0: none chosen yet).

#include "ui/window.h"

class BevelButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Usuarios : public Window {
  Q_OBJECT
 public:
  Usuarios();

  qint64 opcion = 0;

  void Button8_Action();  // VER
  void Button1_Action();  // EDITAR
  void Button2_Action();  // AÑADIR
  void Button3_Action();  // BORRAR
  void Button7_Action();  // SALIR
  void Button4_Action();  // Buscar, or BORRAR in mode 3
  void Button6_Action();  // Guardar
  void Button5_Action();  // Cerrar

 private:
  void search();
  void remove();
  void modify();
  void add();
  // The form emptied and hidden, the confirmation in the message line.
  void showSaved(const QString& callsign, const char* what);

  // The key of the account whose values the last successful search put in
  // the form; empty while no search has loaded one. A save goes to that row
  // alone: what was typed may name another account of the same callsign, or
  // a variant the server's collation takes for it.
  QString loaded_;

  QLabel* Label4;
  BevelButton* Button1;
  BevelButton* Button2;
  BevelButton* Button3;
  BevelButton* Button7;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* TextField1;
  QLineEdit* TextField2;
  QPushButton* Button4;
  QPushButton* Button6;
  QCheckBox* CheckBox1;
  QLabel* Label3;
  QPushButton* Button5;
  BevelButton* Button8;
  QLabel* Label5;
  QLineEdit* TextField3;
};
