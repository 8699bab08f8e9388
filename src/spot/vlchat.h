#pragma once
// The chat window: the event server's web chat for the logged-in operator.

#include <QString>
#include <QUrl>

#include "window.h"

class QWebEngineView;

class vlchat : public Window {
  Q_OBJECT
 public:
  vlchat();
  void Event_Open() override;

  // The event server's address as the local settings hold it; start-up sets it.
  static inline QString serverAddress;

  // The chat page of the logged-in operator. It carries the password: never log it.
  static QUrl pageAddress();

 protected:
  void Event_Close() override;

 private:
  QWebEngineView* HTMLViewer1;
};
