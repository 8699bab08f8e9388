/*
 * Wraps one SshLink behind the session API. Each blocking call forwards to the link, or yields
 * NoSession when the connect failed, then stores the code in lastError_ and hands it to note for
 * logging with a step name. A connect failure found by the constructor waits in connectError_ and
 * is logged once by the first note. Execute and SSH2Tunnel::Run start the link's worker, after
 * which the link refuses the blocking calls.
 */
#include "ssh/ssh2session.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "ssh/ssherror.h"
#include "ssh/sshlink.h"
#include "ssh/sshworker.h"

using namespace sshlayer;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SSH2Session::SSH2Session(const QString& ip, int port, int timeOutSeconds) {
  // Without a time-out a silent server would hang the program: 0 or less means the default.
  timeOutMs_ = (timeOutSeconds > 0 ? timeOutSeconds : 30) * 1000;
  // open writes Ok or the failure code into lastError_; a null link_ makes every later call answer
  // NoSession.
  link_ = SshLink::open(ip, port, timeOutMs_, &lastError_);
  connectError_ = lastError_;
}

SSH2Session::~SSH2Session() {
  // shutdown resets the worker, so a tunnel still sharing the link finds no worker and its
  // destructor removes nothing.
  if (link_) link_->shutdown();
}

// connectTcp never hands out descriptor 0, so 0 here can only mean no link.
int SSH2Session::Handle() const { return link_ ? link_->socket() : 0; }

Error SSH2Session::LastError() const { return lastError_; }

void SSH2Session::note(Error code, const char* step) {
  const auto logged = [this](Error failure, const char* what) {
    log(QStringLiteral("SSH, %1: %2").arg(QString::fromUtf8(what), describe(failure)));
  };
  // std::exchange resets connectError_ to Ok, so the connect failure is logged exactly once, ahead
  // of the step's own failure.
  if (connectError_ != Ok) logged(std::exchange(connectError_, Ok), "conexión");
  if (code != Ok) logged(code, step);
}

void SSH2Session::SessionHandshake() {
  lastError_ = link_ ? link_->handshake(&sha1_, &sha256_) : NoSession;
  note(lastError_, "negociación");
}

QByteArray SSH2Session::HostKeyHash(int hashType) const {
  switch (hashType) {
    case HashSha1:
      return sha1_;
    case HashSha256:
      return sha256_;
    default:
      return {};
  }
}

QString SSH2Session::UserAuthList(const QString& username) {
  QString methods;
  lastError_ = link_ ? link_->authList(username.toUtf8(), &methods) : NoSession;
  note(lastError_, "métodos de acceso");
  return methods;
}

void SSH2Session::UserAuthPassword(const QString& username, const QString& password) {
  QByteArray secret = password.toUtf8();
  lastError_ = link_ ? link_->authPassword(username.toUtf8(), secret) : NoSession;
  // The UTF-8 copy is wiped once the link has used it; the caller's QString is left untouched.
  explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
  note(lastError_, "acceso con contraseña");
}

void SSH2Session::UserAuthKeyboardInteractive(const QString& username) {
  // Routes each round to the virtual KeyboardCallback so a subclass supplies the answers.
  auto answer = [this](const QString& name, const QString& instruction, const QStringList& prompts,
                       QStringList& responses) {
    KeyboardCallback(name, instruction, prompts, responses);
  };
  lastError_ = link_ ? link_->authKeyboard(username.toUtf8(), answer) : NoSession;
  note(lastError_, "acceso interactivo");
}

bool SSH2Session::Execute(const QString& command, QString* error) {
  Error code = !link_ ? NoSession : !link_->authenticated() ? NotLoggedIn : Ok;
  // The first command also hands the session to the worker: one time-out for both.
  const auto start = Clock::now();
  // Returns Ok at once when the worker runs already, and LinkLost when it has died.
  if (code == Ok) code = link_->startWorker();
  if (code == Ok) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // The command gets what is left of the time-out after starting the worker, e.g. 30000 ms minus
    // 120 ms spent leaves 29880 ms.
    code = link_->worker()->execute(command.toUtf8(), timeOutMs_ - static_cast<int>(spent.count()));
  }
  lastError_ = code;
  // Execute reports through error, not through note and log.
  if (code != Ok && error) *error = describe(code);
  return code == Ok;
}

bool SSH2Session::IsAlive() const {
  if (!link_ || !link_->authenticated()) return false;
  // Before any worker exists, being logged in counts as alive.
  return !link_->worker() || link_->worker()->alive();
}

bool SSH2Session::LastCommandMayHaveRun() const {
  return lastError_ == TimedOut || lastError_ == LinkLost;
}

void SSH2Session::KeyboardCallback(const QString&, const QString&, const QStringList&,
                                   QStringList&) {}

void SSH2Session::log(const QString&) {}
