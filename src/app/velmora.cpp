#include "app/velmora.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpServer>
#include <csignal>

#include "app/link.h"
#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "ssh/fingerprint.h"
#include "ssh/ssh2tunnel.h"
#include "ssh/ssherror.h"
#include "ui/dialogs.h"
#include "ui/program.h"

namespace Velmora {

namespace {

// The leading number of a text, 0 when it has none (" 157abc" -> 157).
double val(const QString& text) {
  static const QRegularExpression number(
      QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?"));
  const auto m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

bool stop(const QString& step) {
  Dialogs::MsgBox(QStringLiteral("No se puede conectar con el servidor del evento: ") + step);
  return false;
}

// The address to connect to; a name resolves to its first IPv4 address.
QString lookupIPAddress(const QString& host) {
  QHostAddress literal;
  if (literal.setAddress(host)) return literal.toString();
  const QHostInfo info = QHostInfo::fromName(host);
  for (const QHostAddress& a : info.addresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
  return info.addresses().isEmpty() ? QString() : info.addresses().first().toString();
}

QString portTaken() {
  // Another program on the local port would receive the database password.
  // Most often it is this program, opened a second time on the same machine.
  return QStringLiteral("el puerto local 127.0.0.1:") + QString::number(Link::kLocalPort) +
         QStringLiteral(" ya está en uso: puede que Velmora ya esté abierto en este equipo o que "
                        "otro programa use ese puerto");
}

// Whether another socket listens on the forward's local port. Asked before the
// SSH login, so that a second copy of the program does not log in for nothing.
bool localPortTaken() {
  QTcpServer probe;
  return !probe.listen(QHostAddress::LocalHost, Link::kLocalPort) &&
         probe.serverError() == QAbstractSocket::AddressInUseError;
}

int terminateSignal[2] = {-1, -1};

void onTerminate(int) {
  const char byte = 1;
  (void)!::write(terminateSignal[0], &byte, 1);
}

bool readSettingsRow() {
  QString published;
  if (const std::optional<EventSettings> row = Module1::store().readSettings()) {
    Module1::tituloglobal = row->titulo;
    Module1::QTCglobal = row->qtc;
    published = row->version;
    Module1::setClusterSettings(row->cluster);
  }
  Module1::miverglobal = dotted(Module1::miver);
  const QString message = versionMessage(published, Module1::miver);
  if (!message.isEmpty()) Dialogs::MsgBox(message);
  return true;
}

}  // namespace

QString dotted(const QString& v) {
  return v.mid(0, 1) + QLatin1Char('.') + v.mid(1, 1) + QLatin1Char('.') + v.mid(2, 1);
}

QString versionMessage(const QString& published, const QString& own) {
  if (val(published) <= val(own)) return {};
  return QStringLiteral("Tienes la versión ") + dotted(own) +
         QStringLiteral(" de Velmora pero está disponible la versión ") + dotted(published) +
         QStringLiteral(" para descargar");
}

MySSH2Session& ServerLink::hold(std::unique_ptr<MySSH2Session> session) {
  session_ = std::move(session);
  Module1::session = session_.get();
  return *session_;
}

SSH2Tunnel& ServerLink::hold(std::unique_ptr<SSH2Tunnel> tunnel) {
  tunnel_ = std::move(tunnel);
  return *tunnel_;
}

Database& ServerLink::hold(std::unique_ptr<Database> db) {
  db_ = std::move(db);
  Module1::DB = db_.get();
  return *db_;
}

ServerLink::ServerLink() = default;
ServerLink::~ServerLink() { close(); }

void ServerLink::close() {
  // Module1 may point elsewhere (tests set their own database): only what
  // this link made is taken back.
  const auto release = [](auto& owned, auto*& shared) {
    if (shared == owned.get()) shared = nullptr;
    owned.reset();
  };
  release(db_, Module1::DB);
  tunnel_.reset();
  release(session_, Module1::session);
}

bool Event_Open(const LocalSettings& s, ServerLink& link) {
  link.close();  // one link at a time
  if (const QString problem = s.problem(); !problem.isEmpty()) {
    Dialogs::MsgBox(problem);
    return false;
  }
  // Start-up asks for these first; a link made without one would only fail
  // for a reason that is not true (an empty fingerprint is no other key).
  if (const QStringList missing = s.missing(); !missing.isEmpty()) {
    Dialogs::MsgBox(QStringLiteral("Falta el valor de ") + missing.join(QStringLiteral(", ")) +
                    QStringLiteral(" en ") + LocalSettings::filePath());
    return false;
  }
  if (localPortTaken()) return stop(portTaken());
  Module1::servidorglobal = s.address;  // the chat page is served by the event server
  const QString ip = lookupIPAddress(s.address);
  if (ip.isEmpty()) return stop(QStringLiteral("no se encuentra la dirección ") + s.address);

  MySSH2Session& session = link.hold(std::make_unique<MySSH2Session>(ip, s.sshPort, s.sshTimeout));
  session.MyPassword = s.password;
  const QString where = s.address + QLatin1Char(':') + QString::number(s.sshPort);
  if (session.Handle() == 0) return stop(QStringLiteral("no responde el servicio SSH en ") + where);
  session.SessionHandshake();
  if (session.LastError() != sshlayer::Ok)
    return stop(QStringLiteral("falló la negociación SSH con ") + where);
  // Checked before any login, so a wrong server never sees the password.
  if (!FingerprintMatches(s.fingerprint, session.HostKeyHash(SSH2Session::HashSha1),
                          session.HostKeyHash(SSH2Session::HashSha256)))
    return stop(QStringLiteral("la clave del servidor no coincide con la huella configurada"));

  const QString methods = session.UserAuthList(s.account);
  if (methods.contains(QLatin1String("password")))
    session.UserAuthPassword(s.account, s.password);
  else if (methods.contains(QLatin1String("keyboard-interactive")))
    session.UserAuthKeyboardInteractive(s.account);
  else
    return stop(QStringLiteral("el servidor no ofrece acceso con contraseña"));
  if (session.LastError() != sshlayer::Ok)
    return stop(QStringLiteral("el servidor rechazó el acceso de la cuenta ") + s.account);

  const QString loopback = QStringLiteral("127.0.0.1");
  SSH2Tunnel& tunnel = link.hold(std::make_unique<SSH2Tunnel>(session));
  tunnel.LocalAddress = loopback;
  tunnel.LocalPort = Link::kLocalPort;
  tunnel.RemoteAddress = loopback;
  tunnel.RemotePort = Link::kServerPort;
  // The port may have been taken since it was found free.
  if (QString reason; !tunnel.Run(&reason))
    return stop(reason == sshlayer::describe(sshlayer::LocalPortTaken)
                    ? portTaken()
                    : QStringLiteral("no se pudo abrir el reenvío del puerto local: ") + reason);

  Database& db = link.hold(std::make_unique<Database>());
  db.Host = loopback;  // never "localhost": that would be a local socket
  db.Port = Link::kLocalPort;
  db.DatabaseName = s.database;
  db.UserName = s.account;
  db.Password = s.password;
  db.SSLEnabled = false;
  db.TimeOut = s.sshTimeout;
  // The older connect reopens only through a forward whose session still lives.
  db.LinkAlive = &Link::sshAlive;
  try {
    db.Connect();
    return readSettingsRow();
  } catch (const DatabaseException& e) {
    Dialogs::MsgBox(e.Message);
    return false;
  }
}

void endOnTerminate() {
  if (terminateSignal[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminateSignal) != 0) return;
  // The handler only writes a byte; the event loop ends the program, so the
  // link says goodbye and the chat closes as at "Salir".
  auto* notifier = new QSocketNotifier(terminateSignal[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char byte;
    (void)!::read(terminateSignal[1], &byte, 1);
    Program::beginEnding();
  });
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  // A second SIGTERM, should the orderly end hang, ends the program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace Velmora
