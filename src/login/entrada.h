#pragma once
// The login window: an operator ("Entrar") or an administrator ("Admin") logs
// in with callsign and password against Usuarios.

#include <optional>

#include "db/eventstore.h"
#include "ui/window.h"

class BevelButton;
class QLabel;
class QLineEdit;

class Entrada : public Window {
  Q_OBJECT
 public:
  Entrada();
  void Event_Open() override;

  void Button1_Action();  // Entrar
  void Button2_Action();  // Admin
  void Button3_Action();  // Salir

 protected:
  void Event_Close() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The account that the typed callsign and password verify, or none: the
  // refusal is shown, or the failed lookup was told or is silent. Nothing of
  // the session changes here.
  std::optional<EventStore::UserAccount> verify();
  void refuse(const QString& message);

  QLabel* ImageWell1;
  QLabel* Label1;
  QLabel* Label7;
  QLabel* Label8;
  QLineEdit* qrz;
  QLabel* Label9;
  QLineEdit* pass;
  BevelButton* Button1;
  QLabel* Label4;
  BevelButton* Button2;
  BevelButton* Button3;
};
