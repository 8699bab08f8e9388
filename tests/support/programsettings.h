#pragma once
// The program's local settings for the local event server, and their file
// written where a program started with another XDG_CONFIG_HOME reads it.

#include <QByteArray>
#include <QString>

#include "app/settings.h"
#include "support/testserver.h"

namespace testserver {

inline LocalSettings programSettings() {
  LocalSettings s;
  s.address = value("VELMORA_ADDRESS");
  s.sshPort = value("VELMORA_SSH_PORT").toInt();
  s.account = value("VELMORA_ACCOUNT");
  s.password = value("VELMORA_PASSWORD");
  s.fingerprint = value("VELMORA_FINGERPRINT");
  s.database = value("VELMORA_DATABASE");
  return s;
}

// Saves `settings` as the file of the configuration folder `configDir`.
inline void saveIn(const QString& configDir, const LocalSettings& settings) {
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", configDir.toUtf8());
  settings.save();
  qputenv("XDG_CONFIG_HOME", before);
}

}  // namespace testserver
