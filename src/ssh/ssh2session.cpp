#include "ssh2session.h"

#include <chrono>
#include <cstring>

#include "ssherror.h"
#include "sshlink.h"
#include "sshworker.h"

using namespace sshlayer;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SSH2Session::SSH2Session(const QString& ip, int port, int timeOutSeconds) {
  // Without a time-out a silent server would hang the program: 0 or less means the default.
  m_timeOutMs = (timeOutSeconds > 0 ? timeOutSeconds : 30) * 1000;
  m_link = SshLink::open(ip, port, m_timeOutMs, &m_lastError);
  note(m_lastError, "conexión");
}

SSH2Session::~SSH2Session() {
  if (m_link) m_link->shutdown();
}

int SSH2Session::Handle() const { return m_link ? m_link->socket() : 0; }

int SSH2Session::LastError() const { return m_lastError; }

void SSH2Session::note(int code, const char* step) {
  if (code != Ok) log(QStringLiteral("SSH, %1: %2").arg(QString::fromUtf8(step), describe(code)));
}

void SSH2Session::SessionHandshake() {
  m_lastError = m_link ? m_link->handshake(&m_md5, &m_sha1, &m_sha256) : NoSession;
  note(m_lastError, "negociación");
}

QByteArray SSH2Session::HostKeyHash(int hashType) const {
  switch (hashType) {
    case 1:
      return m_md5;
    case 2:
      return m_sha1;
    case 3:
      return m_sha256;
    default:
      return {};
  }
}

QString SSH2Session::UserAuthList(const QString& username) {
  QString methods;
  m_lastError = m_link ? m_link->authList(username.toUtf8(), &methods) : NoSession;
  note(m_lastError, "métodos de acceso");
  return methods;
}

void SSH2Session::UserAuthPassword(const QString& username, const QString& password) {
  QByteArray secret = password.toUtf8();
  m_lastError = m_link ? m_link->authPassword(username.toUtf8(), secret) : NoSession;
  explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
  note(m_lastError, "acceso con contraseña");
}

void SSH2Session::UserAuthKeyboardInteractive(const QString& username) {
  auto answer = [this](const QString& name, const QString& instruction, const QStringList& prompts,
                       QStringList& responses) { KeyboardCallback(name, instruction, prompts, responses); };
  m_lastError = m_link ? m_link->authKeyboard(username.toUtf8(), answer) : NoSession;
  note(m_lastError, "acceso interactivo");
}

bool SSH2Session::Execute(const QString& command, QString* error) {
  int code = !m_link ? NoSession : !m_link->authenticated() ? NotLoggedIn : Ok;
  // The first command also hands the session to the worker: one time-out for both.
  const auto start = Clock::now();
  if (code == Ok) code = m_link->startWorker();
  if (code == Ok) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    code = m_link->worker()->execute(command.toUtf8(), m_timeOutMs - static_cast<int>(spent.count()));
  }
  if (code != Ok && error) *error = describe(code);
  return code == Ok;
}

void SSH2Session::KeyboardCallback(const QString&, const QString&, const QStringList&, QStringList&) {}

void SSH2Session::log(const QString&) {}
