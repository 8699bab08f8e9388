#pragma once
// The chat window: the event server's web chat for the logged-in operator. Its
// web engine runs in a process of its own (src/chat), started when the chat is
// shown and ended when it closes, so the program maps none of the engine and
// pays nothing for it until "VLChat" is pressed.

#include <QObject>
#include <QProcess>
#include <QUrl>

class vlchat : public QObject {
  Q_OBJECT
 public:
  // The open chat brought forward, or a new one loading the page with the
  // shared state's values of this moment.
  static vlchat* show();
  // The open chat, or none: never starts one.
  static vlchat* find();

  // Closes the chat window: its process ends, or is killed when it has not
  // after a short grace. The instance goes with it.
  void Close();
  // The chat process, for the tests that watch it.
  qint64 processId() const { return process_.processId(); }

  // The chat page of the logged-in operator. It carries the password: never log it.
  static QUrl pageAddress();

 signals:
  void closed();

 private:
  vlchat();
  ~vlchat() override;
  void start();
  void ended();
  // Tells the user why the chat is gone, then ends like a closed chat.
  void fail(const QString& reason);
  void raise();

  QProcess process_;
  bool closing_ = false;
  bool ended_ = false;
};
