#pragma once
// The spot window: asked for the working frequency of a claim, it checks it
// against the band's edges, reads the slot again and can post a DX-cluster
// spot through the SSH session. It hands its result back through
// Module1::cancelado and Module1::frecuglobal; the slot's handler writes the claim.

#include "window.h"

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

  // The edges of a band in kHz, both inside the band.
  struct BandEdges {
    const char* label;
    double lower;
    double upper;
  };
  // None for QO100 (and any label without edges): nothing is checked there.
  static const BandEdges* edgesOf(const QString& bandLabel);

  // The number a typed frequency starts with: ASCII digits, optionally a period
  // and more digits ("14074.5 kHz" -> 14074.5). Anything else at the start,
  // blanks and signs included, gives 0.
  static double frequencyValue(const QString& text);

  // One argument for the POSIX shell that runs the remote command.
  static QString shellQuoted(const QString& text);
  // The remote command line of a spot, from the cluster settings in Module1.
  static QString spotCommand(const QString& frequency, const QString& comment);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void record(bool withSpot);
  static bool sendSpot(const QString& command, QString* error);
  void leave();  // poll back on, window closed

  QLabel* Label5;
  QLabel* Label7;
  QLineEdit* TextField1;
  QLineEdit* TextField2;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
  QPushButton* PushButton3;
  bool leaving_ = false;
};
