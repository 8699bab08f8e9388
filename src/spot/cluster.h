#pragma once
// The spot window: asked for the working frequency of a claim, it checks it
// against the band's edges, reads the slot again and can post a DX-cluster
// spot through the SSH session. It hands its result back through
// Module1::cancelado and Module1::frecuglobal; the slot's handler writes the claim.

#include "ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

class cluster : public Window {
  Q_OBJECT
 public:
  cluster();
  void Event_Open() override;

  void PushButton1_Action();  // ENVIAR SPOT
  void PushButton2_Action();  // NO ENVIAR SPOT
  void PushButton3_Action();  // CANCELAR

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Unanswered (the program ends meanwhile): CANCELAR, so no claim is written.
  void Event_Cancel() override { PushButton3_Action(); }

 private:
  void record(bool withSpot);
  // Why the spot cannot go out through the session; empty when it can.
  static QString spotProblem(const QString& command);
  // Runs the spot command; the failure to tell, empty when it went out.
  static QString sendSpot(const QString& command);
  void leave();  // poll back on, window closed

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLineEdit* TextField1;
  QLineEdit* TextField2;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
  QPushButton* PushButton3;
};
