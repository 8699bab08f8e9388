// The host-key fingerprint as a user writes it, against the hashes of a key.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "ssh/fingerprint.h"

namespace {

const QByteArray kKey("velmora host key");
const QByteArray kSha1 = QCryptographicHash::hash(kKey, QCryptographicHash::Sha1);
const QByteArray kSha256 = QCryptographicHash::hash(kKey, QCryptographicHash::Sha256);

struct Case {
  const char* expected;
  bool matches;
};

class Fingerprint : public ::testing::TestWithParam<Case> {};

TEST_P(Fingerprint, ComparesTheKeyBytes) {
  EXPECT_EQ(FingerprintMatches(QString::fromUtf8(GetParam().expected), kSha1, kSha256),
            GetParam().matches)
      << GetParam().expected;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Fingerprint,
    ::testing::Values(
        // SHA-256 as ssh-keygen -lf prints it, with or without padding.
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", true},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o=", true},
        Case{"  SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o\n", true},
        Case{"sha256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", true},
        // base64 is case-sensitive: one changed letter is another key.
        Case{"SHA256:9qtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", false},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9", false},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9oAAAA", false},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o==", false},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1o Pu0TmPnqbDAssW1cu9o", false},
        Case{"SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o!", false}, Case{"SHA256:", false},
        // The whole ssh-keygen line is not a fingerprint.
        Case{"256 SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o root@host (ED25519)", false},
        // SHA-1, base64 or hex, colons or not, any case.
        Case{"SHA1:WxsYTBfPHssXieH/8A2H5tOvJpk", true},
        Case{"SHA1:WxsYTBfPHssXieH/8A2H5tOvJpk=", true},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af2699", true},
        Case{"5B1B184C17CF1ECB1789E1FFF00D87E6D3AF2699", true},
        Case{"5B:1B:18:4C:17:CF:1E:CB:17:89:E1:FF:F0:0D:87:E6:D3:AF:26:99", true},
        Case{"5b:1b:18:4c:17:cf:1e:cb:17:89:e1:ff:f0:0d:87:e6:d3:af:26:99", true},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af2698", false},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af269", false},
        Case{"5b1b184c17cf1ecb1789e1fff00d87e6d3af26990", false},
        Case{"5b1b:184c:17cf:1ecb:1789:e1ff:f00d:87e6:d3af:2699", false},
        Case{"5b:1b:18:4c:17:cf:1e:cb:17:89:e1:ff:f0:0d:87:e6:d3:af:26:99:", false},
        Case{"zz1b184c17cf1ecb1789e1fff00d87e6d3af2699", false},
        // A SHA-1 value is never read as SHA-256 or the other way round.
        Case{"SHA256:WxsYTBfPHssXieH/8A2H5tOvJpk", false},
        Case{"SHA1:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o", false},
        Case{"f50b4c79ad3bd3b7ea369cfd8760ef30fd683eed1398f9ea6c302cb16d5cbbda", false},
        // Other hashes and nothing at all.
        Case{"MD5:3b:9a:57:0c:4d:21:7e:8e:ef:9b:1e:65:0d:0a:5b:11", false}, Case{"", false},
        Case{"   ", false}));

TEST(FingerprintWithoutKey, NoHashMatchesNothing) {
  // Before a handshake the session has no hash: nothing may pass for it.
  EXPECT_FALSE(FingerprintMatches(
      QStringLiteral("SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o"), {}, {}));
  EXPECT_FALSE(
      FingerprintMatches(QStringLiteral("5b1b184c17cf1ecb1789e1fff00d87e6d3af2699"), {}, {}));
  EXPECT_FALSE(FingerprintMatches(QString(), {}, {}));
}

}  // namespace
