#include "sshlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ssherror.h"
#include "sshsocket.h"
#include "sshworker.h"

using namespace sshlayer;

namespace {

using Clock = std::chrono::steady_clock;

// Modern algorithms first; nothing that a default OpenSSH server would not
// take either (no SHA-1 in the key exchange or the MACs, no CBC, no ssh-rsa
// signatures). AEAD ciphers need no MAC; the MAC list serves AES-CTR.
// AES-GCM leads: libssh 0.10 runs it on OpenSSL's AES instructions, while its
// own chacha20-poly1305 carries about a third less than OpenSSH's.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
constexpr const char* kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256";

bool configure(ssh_session s, int fd, const QString& host, int port, int timeoutMs) {
  const QByteArray name = host.trimmed().toUtf8();
  const long seconds = (timeoutMs + 999) / 1000;
  const int off = 0;
  const unsigned uport = static_cast<unsigned>(port);
  // The user's and the system's ssh configuration must not change what the
  // link offers or where it goes.
  return ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_FD, &fd) == 0 && ssh_options_set(s, SSH_OPTIONS_HOST, name.constData()) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_PORT, &uport) == 0 && ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) == 0 && ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKex) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, kHostKeys) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_COMPRESSION, "no") == 0;
}

QByteArray keyHash(ssh_key key, ssh_publickey_hash_type type) {
  unsigned char* hash = nullptr;
  size_t size = 0;
  if (ssh_get_publickey_hash(key, type, &hash, &size) != 0 || !hash) return {};
  QByteArray out(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(size));
  ssh_clean_pubkey_hash(&hash);
  return out;
}

void wipe(QByteArray& bytes) { explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size())); }

}  // namespace

std::shared_ptr<SshLink> SshLink::open(const QString& host, int port, int timeoutMs, int* error) {
  static const int initialised = ssh_init();
  (void)initialised;
  const int fd = connectTcp(host, port, timeoutMs, error);
  if (fd < 0) return nullptr;
  std::shared_ptr<SshLink> link(new SshLink);
  link->m_sock = fd;
  link->m_timeoutMs = timeoutMs;
  link->m_session = ssh_new();
  if (!link->m_session || !configure(link->m_session, fd, host, port, timeoutMs)) {
    *error = Internal;
    return nullptr;  // the destructor closes the socket
  }
  *error = Ok;
  return link;
}

SshLink::~SshLink() { shutdown(); }

int SshLink::blockingReady() const {
  if (!m_session) return NoSession;
  if (m_worker) return Forwarding;
  return Ok;
}

int SshLink::handshake(QByteArray* md5, QByteArray* sha1, QByteArray* sha256) {
  if (const int rc = blockingReady()) return rc;
  if (m_handshaken) return Ok;
  const auto start = Clock::now();
  if (ssh_connect(m_session) != SSH_OK)
    return Clock::now() - start >= std::chrono::milliseconds(m_timeoutMs) ? TimedOut : Handshake;
  m_handshaken = true;
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(m_session, &key) == SSH_OK && key) {
    *md5 = keyHash(key, SSH_PUBLICKEY_HASH_MD5);
    *sha1 = keyHash(key, SSH_PUBLICKEY_HASH_SHA1);
    *sha256 = keyHash(key, SSH_PUBLICKEY_HASH_SHA256);
    ssh_key_free(key);
  }
  return Ok;
}

// A failed call of the blocking phase: refused, silent or broken.
int SshLink::authOutcome(int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      m_authenticated = true;
      return Ok;
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return LoginRefused;
    default:
      return ssh_is_connected(m_session) ? LoginFailed : LinkLost;
  }
}

int SshLink::authList(const QByteArray& user, QString* methods) {
  methods->clear();
  if (const int rc = blockingReady()) return rc;
  if (!m_handshaken) return NoSession;
  const int rc = ssh_userauth_none(m_session, user.constData());
  if (rc == SSH_AUTH_SUCCESS) {  // the server let the account in without a method
    m_authenticated = true;
    return Ok;
  }
  if (rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL) return authOutcome(rc);
  const int mask = ssh_userauth_list(m_session, user.constData());
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
                {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
                {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
                {SSH_AUTH_METHOD_PASSWORD, "password"},
                {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"}};
  QStringList names;
  for (const auto& m : kNames)
    if (mask & m.bit) names << QLatin1String(m.name);
  *methods = names.join(QLatin1Char(','));
  return Ok;
}

int SshLink::authPassword(const QByteArray& user, const QByteArray& password) {
  if (const int rc = blockingReady()) return rc;
  if (!m_handshaken) return NoSession;
  return authOutcome(ssh_userauth_password(m_session, user.constData(), password.constData()));
}

int SshLink::authKeyboard(const QByteArray& user, const Questions& answer) {
  if (const int rc = blockingReady()) return rc;
  if (!m_handshaken) return NoSession;
  int rc = ssh_userauth_kbdint(m_session, user.constData(), nullptr);
  // A server that keeps asking forever must not keep the program.
  for (int round = 0; rc == SSH_AUTH_INFO && round < 32; ++round) {
    const int count = std::max(0, ssh_userauth_kbdint_getnprompts(m_session));
    QStringList prompts, responses;
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      prompts << QString::fromUtf8(ssh_userauth_kbdint_getprompt(m_session, static_cast<unsigned>(i), &echo));
      responses << QString();
    }
    try {
      answer(QString::fromUtf8(ssh_userauth_kbdint_getname(m_session)),
             QString::fromUtf8(ssh_userauth_kbdint_getinstruction(m_session)), prompts, responses);
    } catch (...) {
      // An answer that could not be made is an empty one; the server decides.
    }
    for (int i = 0; i < count; ++i) {
      QByteArray text = i < responses.size() ? responses[i].toUtf8() : QByteArray();
      ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned>(i), text.constData());
      wipe(text);
    }
    for (QString& r : responses) r.fill(QLatin1Char('\0'));
    rc = ssh_userauth_kbdint(m_session, user.constData(), nullptr);
  }
  return authOutcome(rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc);
}

int SshLink::startWorker() {
  std::lock_guard<std::mutex> lock(m_startMutex);
  if (m_worker) return m_worker->dead() ? LinkLost : Ok;
  if (!m_session || !m_authenticated) return NotLoggedIn;
  m_worker = std::make_unique<SshWorker>(m_session, m_sock, m_timeoutMs);
  return m_worker->start();
}

void SshLink::shutdown() {
  bool alive = m_handshaken;
  if (m_worker) {
    alive = !m_worker->dead();
    m_worker->stop();  // from here on this thread may use the session again
  }
  if (m_session) {
    if (alive && ssh_is_connected(m_session)) {
      // A bounded goodbye: the server may be gone already.
      ssh_set_blocking(m_session, 1);
      const long seconds = 2;
      ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &seconds);
      ssh_disconnect(m_session);
    }
    m_worker.reset();
    ssh_free(m_session);
    m_session = nullptr;
  }
  m_worker.reset();
  if (m_sock >= 0) ::close(m_sock);
  m_sock = -1;
}
