#pragma once
// The chat window: the event server's web chat for the logged-in operator.

#include <QString>
#include <QUrl>

#include "ui/window.h"

class QWebEngineView;

class vlchat : public Window {
  Q_OBJECT
 public:
  vlchat();
  void Event_Open() override;

  // The chat page of the logged-in operator. It carries the password: never log it.
  static QUrl pageAddress();

 protected:
  void Event_Close() override;

 private:
  QWebEngineView* HTMLViewer1;
};
