// The host-key fingerprint as a user writes it, against the hashes of a key.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "ssh/fingerprint.h"

namespace {

const QByteArray kKey("velmora host key");
const QByteArray kSha1 = QCryptographicHash::hash(kKey, QCryptographicHash::Sha1);
const QByteArray kSha256 = QCryptographicHash::hash(kKey, QCryptographicHash::Sha256);

// What a fingerprint text is: another key's, or none of the accepted forms
// (a setting out of range, never told as a key that differs).
enum Is { Ours, Other, NoForm };

struct Case {
  const char* expected;
  Is is;
};

class Fingerprint : public ::testing::TestWithParam<Case> {};

TEST_P(Fingerprint, ComparesTheKeyBytes) {
  const QString text = QString::fromUtf8(GetParam().expected);
  EXPECT_EQ(FingerprintMatches(text, kSha1, kSha256), GetParam().is == Ours) << text.toStdString();
  EXPECT_EQ(ParseFingerprint(text).has_value(), GetParam().is != NoForm) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Fingerprint,
    ::testing::Values(
        // SHA-256 as ssh-keygen -lf prints it, with or without padding.
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", Ours},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o=", Ours},
        Case{"  SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o\n", Ours},
        Case{"sha256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", Ours},
        // base64 is case-sensitive: one changed letter is another key.
        Case{"SHA256:9qtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", Other},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9", NoForm},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9oAAAA", NoForm},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o==", NoForm},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1o Pu0TmPnqbDAssW1cu9o", NoForm},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o!", NoForm},
        Case{"SHA256:", NoForm},
        // The whole line of ssh-keygen -lf, pasted as it was printed.
        Case{"256 SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o root@host (ED25519)", Ours},
        Case{"256 SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o velmora-event-server "
             "(ED25519)\n",
             Ours},
        Case{"3072\tSHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o no comment (RSA)", Ours},
        Case{"256 SHA1:WxsYTBfPHssXieH/8A2H5tOvJpk root@host (ED25519)", Ours},
        Case{"256 SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU root@host (ED25519)", Other},
        Case{"256 MD5:3b:9a:57:0c:4d:21:7e:8e:ef:9b:1e:65:0d:0a:5b:11 root@host (ED25519)", NoForm},
        // A fingerprint in the comment is not the line's own.
        Case{"256 root@host SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o (ED25519)", NoForm},
        // SHA-1, base64 or hex, colons or not, any case.
        Case{"SHA1:WxsYTBfPHssXieH/8A2H5tOvJpk", Ours},
        Case{"SHA1:WxsYTBfPHssXieH/8A2H5tOvJpk=", Ours},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af2699", Ours},
        Case{"5B1B184C17CF1ECB1789E1FFF00D87E6D3AF2699", Ours},
        Case{"5B:1B:18:4C:17:CF:1E:CB:17:89:E1:FF:F0:0D:87:E6:D3:AF:26:99", Ours},
        Case{"5b:1b:18:4c:17:cf:1e:cb:17:89:e1:ff:f0:0d:87:e6:d3:af:26:99", Ours},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af2698", Other},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af269", NoForm},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af26990", NoForm},
        Case{"5b1b:184c:17cf:1ecb:1789:e1ff:f00d:87e6:d3af:2699", NoForm},
        Case{"5b:1b:18:4c:17:cf:1e:cb:17:89:e1:ff:f0:0d:87:e6:d3:af:26:99:", NoForm},
        Case{"zz1b184c17cf1ecb1789e1fff00d87e6d3af2699", NoForm},
        // A SHA-1 value is never read as SHA-256 or the other way round.
        Case{"SHA256:WxsYTBfPHssXieH/8A2H5tOvJpk", NoForm},
        Case{"SHA1:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", NoForm},
        Case{"f50b4c79ad3bd3b7ea369cfd8760ef30fd683eed1398f9ea6c302cb16d5cbbda", NoForm},
        // Other hashes and nothing at all.
        Case{"MD5:3b:9a:57:0c:4d:21:7e:8e:ef:9b:1e:65:0d:0a:5b:11", NoForm}, Case{"", NoForm},
        Case{"   ", NoForm}, Case{"256", NoForm}));

TEST(FingerprintWithoutKey, NoHashMatchesNothing) {
  // Before a handshake the session has no hash: nothing may pass for it.
  EXPECT_FALSE(FingerprintMatches(
      QStringLiteral("SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o"), {}, {}));
  EXPECT_FALSE(
      FingerprintMatches(QStringLiteral("5b1b184c17cf1ecb1789e1fff00d87e6d3af2699"), {}, {}));
  EXPECT_FALSE(FingerprintMatches(QString(), {}, {}));
}

}  // namespace
