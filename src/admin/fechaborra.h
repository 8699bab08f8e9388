#pragma once
// The purge of old activity: deletes the activity records and the daily
// minutes before a typed day, then shows the log window afresh.

#include "ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

class fechaborra : public Window {
  Q_OBJECT
 public:
  fechaborra();

  void PushButton1_Action();  // CANCELAR
  void PushButton2_Action();  // BORRAR

  // A day of the calendar written YYYYMMDD: exactly eight ASCII digits.
  static bool isDay(const QString& text);

 private:
  QLabel* Label1;
  QLineEdit* TextField1;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
};
