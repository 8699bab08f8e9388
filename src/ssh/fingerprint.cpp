/*
 * Parses a pasted host-key fingerprint into its hash kind and raw bytes, and compares it with a
 * key's hashes. ParseFingerprint trims the text and takes the tagged field from an ssh-keygen
 * style line. It decodes the base64 after a SHA256: or SHA1: tag, and otherwise reads the whole
 * text as hex SHA-1. sized then rejects any decoded length other than 32 or 20 bytes, and
 * FingerprintMatches compares with the computed hash of the same kind.
 */
#include "ssh/fingerprint.h"

#include <QRegularExpression>

namespace {

// Strict base64 with optional '=' padding; anything else gives an empty result.
QByteArray decodeBase64(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
  if (!shape.match(text).hasMatch()) return {};
  // With padding, the text must come in whole quads: "abc=" passes, "ab=" does not.
  if (text.contains(QLatin1Char('=')) && text.size() % 4 != 0) return {};
  QByteArray data = text.toLatin1();
  while (data.endsWith('=')) data.chop(1);
  // An unpadded length of 1 mod 4 cannot be base64; other lengths are padded back to a quad for
  // the strict decoder, e.g. the 43 characters of a SHA-256 get one '='.
  if (data.size() % 4 == 1) return {};
  while (data.size() % 4 != 0) data.append('=');
  auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  return *decoded;
}

QByteArray decodeHexSha1(const QString& text) {
  static const QRegularExpression bare(QStringLiteral("^[0-9A-Fa-f]{40}$"));
  static const QRegularExpression paired(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){19}$"));
  if (!bare.match(text).hasMatch() && !paired.match(text).hasMatch()) return {};
  QString digits = text;
  digits.remove(QLatin1Char(':'));
  return QByteArray::fromHex(digits.toLatin1());
}

// The tagged field of ssh-keygen -lf's line: the first word, or the second
// after the key's size in bits.
QString taggedField(const QString& text) {
  static const QRegularExpression line(QStringLiteral("^(?:[0-9]+\\s+)?(\\S+)(?:\\s.*)?$"),
                                       QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = line.match(text);
  return m.hasMatch() ? m.captured(1) : QString();
}

std::optional<HostKeyFingerprint> sized(HostKeyFingerprint::Hash hash, const QByteArray& bytes) {
  const qsizetype size = hash == HostKeyFingerprint::Sha256 ? 32 : 20;
  // An empty result from a failed decode also fails here, since no accepted size is 0.
  if (bytes.size() != size) return std::nullopt;
  return HostKeyFingerprint{hash, bytes};
}

}  // namespace

std::optional<HostKeyFingerprint> ParseFingerprint(const QString& pasted) {
  const QString text = pasted.trimmed();
  const QLatin1String sha256Tag("SHA256:"), sha1Tag("SHA1:");
  const QString field = taggedField(text);
  if (field.startsWith(sha256Tag, Qt::CaseInsensitive))
    return sized(HostKeyFingerprint::Sha256, decodeBase64(field.mid(sha256Tag.size())));
  if (field.startsWith(sha1Tag, Qt::CaseInsensitive))
    return sized(HostKeyFingerprint::Sha1, decodeBase64(field.mid(sha1Tag.size())));
  // Without a tag, the whole trimmed text, not just the field, must be hex.
  return sized(HostKeyFingerprint::Sha1, decodeHexSha1(text));
}

bool FingerprintMatches(const QString& expected, const QByteArray& sha1, const QByteArray& sha256) {
  const std::optional<HostKeyFingerprint> want = ParseFingerprint(expected);
  if (!want) return false;
  // An empty computed hash never equals the 20 or 32 parsed bytes.
  const QByteArray& have = want->hash == HostKeyFingerprint::Sha256 ? sha256 : sha1;
  return have == want->bytes;
}
