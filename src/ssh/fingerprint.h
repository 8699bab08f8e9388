#pragma once

#include <QByteArray>
#include <QString>

// Whether the expected host-key fingerprint names the key whose hashes are
// given. Accepted forms: "SHA256:<base64>" as ssh-keygen -lf prints it
// (padding optional), "SHA1:<base64>", or SHA-1 as 40 hex digits, bare or
// in colon-separated pairs, any case. Blanks around the text are ignored.
// Empty, unreadable or absent values never match.
bool FingerprintMatches(const QString& expected, const QByteArray& sha1, const QByteArray& sha256);
