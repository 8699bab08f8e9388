#include "ssh/sshlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ssh/ssherror.h"
#include "ssh/sshsocket.h"
#include "ssh/sshworker.h"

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
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-"
    "256";

bool configure(ssh_session s, int fd, const QString& host, int port, int timeoutMs) {
  const QByteArray name = host.trimmed().toUtf8();
  const long seconds = (timeoutMs + 999) / 1000;
  const int off = 0;
  const unsigned uport = static_cast<unsigned>(port);
  // The user's and the system's ssh configuration must not change what the
  // link offers or where it goes.
  return ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_FD, &fd) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_HOST, name.constData()) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_PORT, &uport) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) == 0 &&
         ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) == 0 &&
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

std::shared_ptr<SshLink> SshLink::open(const QString& host, int port, int timeoutMs, Error* error) {
  static const int initialised = ssh_init();
  (void)initialised;
  const int fd = connectTcp(host, port, timeoutMs, error);
  if (fd < 0) return nullptr;
  std::shared_ptr<SshLink> link(new SshLink);
  link->sock_ = fd;
  link->timeoutMs_ = timeoutMs;
  link->session_ = ssh_new();
  if (!link->session_ || !configure(link->session_, fd, host, port, timeoutMs)) {
    *error = Internal;
    return nullptr;  // the destructor closes the socket
  }
  *error = Ok;
  return link;
}

SshLink::~SshLink() { shutdown(); }

Error SshLink::blockingReady() const {
  if (!session_) return NoSession;
  if (worker_) return Forwarding;
  return Ok;
}

Error SshLink::handshake(QByteArray* sha1, QByteArray* sha256) {
  if (const Error rc = blockingReady()) return rc;
  if (handshaken_) return Ok;
  const auto start = Clock::now();
  connectTried_ = true;
  if (ssh_connect(session_) != SSH_OK)
    return Clock::now() - start >= std::chrono::milliseconds(timeoutMs_) ? TimedOut : Handshake;
  handshaken_ = true;
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session_, &key) == SSH_OK && key) {
    *sha1 = keyHash(key, SSH_PUBLICKEY_HASH_SHA1);
    *sha256 = keyHash(key, SSH_PUBLICKEY_HASH_SHA256);
    ssh_key_free(key);
  }
  return Ok;
}

// A failed call of the blocking phase: refused, silent or broken.
Error SshLink::authOutcome(int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      authenticated_ = true;
      return Ok;
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return LoginRefused;
    default:
      return ssh_is_connected(session_) ? LoginFailed : LinkLost;
  }
}

Error SshLink::authList(const QByteArray& user, QString* methods) {
  methods->clear();
  if (const Error rc = blockingReady()) return rc;
  if (!handshaken_) return NoSession;
  const int rc = ssh_userauth_none(session_, user.constData());
  if (rc == SSH_AUTH_SUCCESS) {  // the server let the account in without a method
    authenticated_ = true;
    return Ok;
  }
  if (rc != SSH_AUTH_DENIED && rc != SSH_AUTH_PARTIAL) return authOutcome(rc);
  const int mask = ssh_userauth_list(session_, user.constData());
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

Error SshLink::authPassword(const QByteArray& user, const QByteArray& password) {
  if (const Error rc = blockingReady()) return rc;
  if (!handshaken_) return NoSession;
  return authOutcome(ssh_userauth_password(session_, user.constData(), password.constData()));
}

Error SshLink::authKeyboard(const QByteArray& user, const Questions& answer) {
  if (const Error rc = blockingReady()) return rc;
  if (!handshaken_) return NoSession;
  int rc = ssh_userauth_kbdint(session_, user.constData(), nullptr);
  // A server that keeps asking forever must not keep the program.
  for (int round = 0; rc == SSH_AUTH_INFO && round < 32; ++round) {
    const int count = std::max(0, ssh_userauth_kbdint_getnprompts(session_));
    QStringList prompts, responses;
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      prompts << QString::fromUtf8(
          ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo));
      responses << QString();
    }
    try {
      answer(QString::fromUtf8(ssh_userauth_kbdint_getname(session_)),
             QString::fromUtf8(ssh_userauth_kbdint_getinstruction(session_)), prompts, responses);
    } catch (...) {
      // An answer that could not be made is an empty one; the server decides.
    }
    for (int i = 0; i < count; ++i) {
      QByteArray text = i < responses.size() ? responses[i].toUtf8() : QByteArray();
      ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), text.constData());
      wipe(text);
    }
    for (QString& r : responses) r.fill(QLatin1Char('\0'));
    rc = ssh_userauth_kbdint(session_, user.constData(), nullptr);
  }
  return authOutcome(rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc);
}

Error SshLink::startWorker() {
  if (worker_) return worker_->dead() ? LinkLost : Ok;
  if (!session_ || !authenticated_) return NotLoggedIn;
  worker_ = std::make_unique<SshWorker>(session_, sock_, timeoutMs_);
  return worker_->start();
}

void SshLink::shutdown() {
  bool alive = handshaken_;
  if (worker_) {
    alive = !worker_->dead();
    worker_->stop();  // from here on this thread may use the session again
  }
  if (session_) {
    // The socket is closed exactly once: closed twice, its number could
    // meanwhile be another thread's file. libssh closes it when the server
    // ended the link, and when the session is freed while it still holds
    // it; its goodbye lets go of it unclosed.
    const bool held = ssh_get_fd(session_) == sock_;
    const bool goodbye = alive && ssh_is_connected(session_);
    if (goodbye) {
      // A bounded goodbye: the server may be gone already.
      ssh_set_blocking(session_, 1);
      const long seconds = 2;
      ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
      ssh_disconnect(session_);
    }
    if (held ? !goodbye : connectTried_) sock_ = -1;
    worker_.reset();
    ssh_free(session_);
    session_ = nullptr;
  }
  worker_.reset();
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
}
