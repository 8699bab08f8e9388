#pragma once
// The program's SSH session: answers a keyboard-interactive login that asks
// exactly one question with the account password, and keeps no log.

#include "ssh/ssh2session.h"

class MySSH2Session : public SSH2Session {
 public:
  using SSH2Session::SSH2Session;
  QString MyPassword;

 protected:
  void KeyboardCallback(const QString& name, const QString& instruction, const QStringList& prompts,
                        QStringList& responses) override;
  void log(const QString&) override {}
};
