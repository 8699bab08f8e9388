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
  QString fingerprint;  // required: SHA256:<base64> as ssh-keygen -lf prints it
  QString database = QStringLiteral("sembrol2");

  static constexpr int kMaxTimeout = 600;  // seconds

  // The first key whose value is not a number in range; empty when all are.
  QString invalidKey;

  static QString filePath();
  // Also marks the process not dumpable: it holds the password from here on.
  static LocalSettings load();
  // The Spanish message for an invalid value, naming its key; empty when none.
  QString problem() const;
  void save() const;
  // The required keys without a value (address, password, fingerprint).
  QStringList missing() const;
  bool complete() const;  // every required setting is there
};

// Asks for the server settings (password masked), naming each value that is
// missing or out of range until none is, then saves them; false when the user gives up.
bool askServerSettings(LocalSettings& settings);
