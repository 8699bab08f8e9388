#pragma once
// The six DX-cluster settings of the event: address, port, kind, login
// callsign, spotted callsign and password. Shows this client's copies; saving
// writes the settings row and the copies and bumps the change counter.

#include <array>

#include "ui/window.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Clusterconfig : public Window {
  Q_OBJECT
 public:
  Clusterconfig();

  void Event_Open() override;
  void RadioButton1_Action(QRadioButton* button);
  void CheckBox1_Action();
  bool TextField2_MouseDown();
  void PushButton1_Action();  // Guardar
  void PushButton2_Action();  // Cancelar

  // The radio set, by index: 0 "DX Spider", 1 "CCC".
  std::array<QRadioButton*, 2> RadioButton1{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void passwordField(bool enabled);

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* TextField1;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
  QLabel* Label3;
  QLineEdit* TextField2;
  QLabel* Label4;
  QLineEdit* TextField3;
  QGroupBox* GroupBox1;
  QLabel* Label5;
  QCheckBox* CheckBox1;
  QLabel* Label6;
  QLineEdit* TextField4;
  QLineEdit* TextField5;
  QLabel* Label7;
  QLabel* Label8;
};
