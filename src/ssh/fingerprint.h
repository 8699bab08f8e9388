#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The host-key hash a fingerprint setting names.
struct HostKeyFingerprint {
  enum Hash { Sha1, Sha256 } hash;
  QByteArray bytes;
};

// Reads a fingerprint as a user pastes it. Accepted forms: "SHA256:<base64>"
// (padding optional), also within the whole line that ssh-keygen -lf prints
// ("256 SHA256:<base64> comment (ED25519)"); "SHA1:<base64>", likewise; or
// SHA-1 as 40 hex digits, bare or in colon-separated pairs, any case. Blanks
// around the text are ignored. Anything else is none.
std::optional<HostKeyFingerprint> ParseFingerprint(const QString& pasted);

// Whether the expected fingerprint names the key whose hashes are given.
// A value in none of the accepted forms, or absent hashes, never match.
bool FingerprintMatches(const QString& expected, const QByteArray& sha1, const QByteArray& sha256);
