#pragma once
// Where the event server is and how to log in to it: the local settings file
// $XDG_CONFIG_HOME/Velmora/Velmora.conf, section [server], readable by its owner only.

#include <QString>
#include <QStringList>

struct LocalSettings {
  QString address;  // required
  int sshPort = 62500;
  int sshTimeout = 30;  // seconds
  QString account = QStringLiteral("kalvor");
  QString password;     // required; never shown or logged
  QString fingerprint;  // required: SHA256:<base64>, alone or in ssh-keygen -lf's whole line
  QString database = QStringLiteral("sembrol2");

  static constexpr int kMaxTimeout = 600;  // seconds

  // The first number key whose value in the file is not a number in range;
  // empty when all are.
  QString invalidKey;

  static QString filePath();
  // Also marks the process not dumpable: it holds the password from here on.
  static LocalSettings load();
  // The Spanish message for a value out of range (a number's, as the file had
  // it, or a fingerprint in none of the accepted forms), naming its key; empty when none.
  QString problem() const;
  void save() const;
  // The required keys without a value (address, password, fingerprint).
  QStringList missing() const;
  bool complete() const;  // every required setting is there
};

// Asks for the server settings (password masked), naming each value that is
// missing or out of range until none is, then saves them; false when the user gives up.
bool askServerSettings(LocalSettings& settings);
