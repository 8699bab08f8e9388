#include "ssh/fingerprint.h"

#include <QRegularExpression>

namespace {

// Strict base64 with optional '=' padding; anything else gives an empty result.
QByteArray decodeBase64(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
  if (!shape.match(text).hasMatch()) return {};
  if (text.contains(QLatin1Char('=')) && text.size() % 4 != 0) return {};
  QByteArray data = text.toLatin1();
  while (data.endsWith('=')) data.chop(1);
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

bool sameBytes(const QByteArray& want, const QByteArray& have, qsizetype size) {
  return want.size() == size && have.size() == size && want == have;
}

}  // namespace

bool FingerprintMatches(const QString& expected, const QByteArray& sha1, const QByteArray& sha256) {
  const QString text = expected.trimmed();
  const QLatin1String sha256Tag("SHA256:"), sha1Tag("SHA1:");
  if (text.startsWith(sha256Tag, Qt::CaseInsensitive))
    return sameBytes(decodeBase64(text.mid(sha256Tag.size())), sha256, 32);
  if (text.startsWith(sha1Tag, Qt::CaseInsensitive))
    return sameBytes(decodeBase64(text.mid(sha1Tag.size())), sha1, 20);
  return sameBytes(decodeHexSha1(text), sha1, 20);
}
