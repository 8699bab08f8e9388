#pragma once
// The two texts of the settings row that every operator sees: the event title
// (Cambianombre) and the administrator's message (QTCAdmin), one form told
// apart by what it shows and which column and shared copy it writes.

#include "db/eventstore.h"
#include "ui/window.h"

class QLabel;
class QLineEdit;
class QPushButton;

class SettingsTextWindow : public Window {
  Q_OBJECT
 public:
  struct Variant {
    const char* title;
    const char* label1;
    const char* label3;
    const char* what;  // the text's name in a message
    QString* copy;  // the shared copy shown and written
    void (EventStore::*write)(const QString&);
    int saveLeft;               // left edge of "Guardar"
    bool closeBeforeIncrement;  // the title window closes first, the message window last
  };
  explicit SettingsTextWindow(const Variant& variant);

  void Event_Open() override;
  void PushButton1_Action();  // Guardar
  void PushButton2_Action();  // Cancelar

 private:
  const Variant& variant_;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* TextField1;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
};

// The event title, column Titulo.
class Cambianombre : public SettingsTextWindow {
  Q_OBJECT
 public:
  Cambianombre();
};

// The administrator's message, column QTC.
class QTCAdmin : public SettingsTextWindow {
  Q_OBJECT
 public:
  QTCAdmin();
};
