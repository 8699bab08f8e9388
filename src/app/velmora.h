#pragma once
// Start-up: the server link (SSH session, host-key check, login, port forward),
// the database connection, the settings row and the version check.

#include <QString>

#include "app/settings.h"

namespace Velmora {

// Runs the start-up against `settings`. On a failed step it shows the reason
// in a message box and returns false; the program then cannot work and ends.
bool Event_Open(const LocalSettings& settings);

// The version message for a published version, or empty text when none is due.
QString versionMessage(const QString& published, const QString& own);
// "156" -> "1.5.6": the first three characters, dotted.
QString dotted(const QString& version);

// Forgets the link made by Event_Open (tests start more than one).
void closeLink();

}  // namespace Velmora
