#include "ssh2session.h"

#include <libssh2.h>

#include <chrono>
#include <cstring>

#include "sshlink.h"

namespace {

QString lastErrorText(LIBSSH2_SESSION* session) {
  char* text = nullptr;
  libssh2_session_last_error(session, &text, nullptr, 0);
  return QString::fromUtf8(text ? text : "");
}

}  // namespace

SSH2Session::SSH2Session(const QString& ip, int port, int timeOutSeconds) {
  // Without a time-out a silent server would hang the program: 0 or less means the default.
  m_timeOutMs = (timeOutSeconds > 0 ? timeOutSeconds : 30) * 1000;
  m_link = SshLink::open(ip, port, m_timeOutMs, this, &m_lastError);
}

SSH2Session::~SSH2Session() {
  if (m_link) {
    m_link->detachOwner();
    m_link->shutdown();
  }
}

int SSH2Session::Handle() const { return m_link ? m_link->socket() : 0; }

int SSH2Session::LastError() const { return m_lastError; }

// The blocking calls need a session that the worker does not own yet.
bool SSH2Session::usable(int* error) const {
  if (!m_link || !m_link->blockingSession()) {
    *error = m_link ? LIBSSH2_ERROR_BAD_USE : LIBSSH2_ERROR_SOCKET_NONE;
    return false;
  }
  return true;
}

void SSH2Session::SessionHandshake() {
  if (!usable(&m_lastError)) return;
  LIBSSH2_SESSION* s = m_link->blockingSession();
  m_lastError = libssh2_session_handshake(s, m_link->socket());
  if (m_lastError != 0) {
    log(QStringLiteral("SSH handshake failed: ") + lastErrorText(s));
    return;
  }
  auto hash = [s](int type, int size) {
    const char* bytes = libssh2_hostkey_hash(s, type);
    return bytes ? QByteArray(bytes, size) : QByteArray();
  };
  m_md5 = hash(LIBSSH2_HOSTKEY_HASH_MD5, 16);
  m_sha1 = hash(LIBSSH2_HOSTKEY_HASH_SHA1, 20);
  m_sha256 = hash(LIBSSH2_HOSTKEY_HASH_SHA256, 32);
}

QByteArray SSH2Session::HostKeyHash(int hashType) const {
  switch (hashType) {
    case LIBSSH2_HOSTKEY_HASH_MD5:
      return m_md5;
    case LIBSSH2_HOSTKEY_HASH_SHA1:
      return m_sha1;
    case LIBSSH2_HOSTKEY_HASH_SHA256:
      return m_sha256;
    default:
      return {};
  }
}

QString SSH2Session::UserAuthList(const QString& username) {
  if (!usable(&m_lastError)) return {};
  LIBSSH2_SESSION* s = m_link->blockingSession();
  const QByteArray user = username.toUtf8();
  const char* list = libssh2_userauth_list(s, user.constData(), static_cast<unsigned>(user.size()));
  if (list) {
    m_lastError = 0;
    return QString::fromUtf8(list);
  }
  if (libssh2_userauth_authenticated(s)) {  // the server let the account in without a method
    m_lastError = 0;
    m_link->setAuthenticated();
    return {};
  }
  m_lastError = libssh2_session_last_errno(s);
  return {};
}

void SSH2Session::UserAuthPassword(const QString& username, const QString& password) {
  if (!usable(&m_lastError)) return;
  LIBSSH2_SESSION* s = m_link->blockingSession();
  const QByteArray user = username.toUtf8();
  QByteArray secret = password.toUtf8();
  m_lastError = libssh2_userauth_password_ex(s, user.constData(), static_cast<unsigned>(user.size()),
                                             secret.constData(), static_cast<unsigned>(secret.size()), nullptr);
  explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
  if (m_lastError == 0)
    m_link->setAuthenticated();
  else
    log(QStringLiteral("SSH password login failed: ") + lastErrorText(s));
}

void SSH2Session::UserAuthKeyboardInteractive(const QString& username) {
  if (!usable(&m_lastError)) return;
  LIBSSH2_SESSION* s = m_link->blockingSession();
  const QByteArray user = username.toUtf8();
  m_lastError = libssh2_userauth_keyboard_interactive_ex(s, user.constData(), static_cast<unsigned>(user.size()),
                                                         &SshLink::keyboardHook);
  if (m_lastError == 0)
    m_link->setAuthenticated();
  else
    log(QStringLiteral("SSH keyboard-interactive login failed: ") + lastErrorText(s));
}

bool SSH2Session::Execute(const QString& command, QString* error) {
  if (!m_link || !m_link->authenticated()) {
    if (error) *error = QStringLiteral("no logged-in SSH session");
    return false;
  }
  // The first command also hands the session to the worker: one time-out for both.
  const auto start = std::chrono::steady_clock::now();
  if (!m_link->startWorker(error)) return false;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const int left = m_timeOutMs - static_cast<int>(spent.count());
  if (left <= 0) {
    if (error) *error = QStringLiteral("the server did not answer in time");
    return false;
  }
  return m_link->execute(command.toUtf8(), left, error);
}

void SSH2Session::KeyboardCallback(const QString&, const QString&, const QStringList&, QStringList&) {}

void SSH2Session::log(const QString&) {}
