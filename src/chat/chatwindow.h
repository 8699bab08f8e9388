#pragma once
// The chat window of the chat process: one web view on the event server's chat
// page. Only this process maps the web engine.

#include <QUrl>

#include "ui/window.h"

class QWebEngineView;

// Spanish texts for the web engine's own context menu and page actions, which
// the platform's Spanish catalogue of the engine does not hold (it names them
// under an older context). Installed once in the chat process's application.
void installEngineMenuSpanish();

class ChatWindow : public Window {
  Q_OBJECT
 public:
  ChatWindow();
  // Loads the page; an invalid address loads nothing.
  void load(const QUrl& page);

 protected:
  void Event_Close() override;

 private:
  QWebEngineView* HTMLViewer1;
};
