#include "app/velmora.h"

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

#include "app/link.h"
#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "ssh/fingerprint.h"
#include "ssh/ssh2tunnel.h"
#include "ui/dialogs.h"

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

bool Event_Open(const LocalSettings& s) {
  if (const QString problem = s.problem(); !problem.isEmpty()) {
    Dialogs::MsgBox(problem);
    return false;
  }
  Module1::servidorglobal = s.address;  // the chat page is served by the event server
  const QString ip = lookupIPAddress(s.address);
  if (ip.isEmpty()) return stop(QStringLiteral("no se encuentra la dirección ") + s.address);

  auto* session = new MySSH2Session(ip, s.sshPort, s.sshTimeout);
  Module1::session = session;
  session->MyPassword = s.password;
  const QString where = s.address + QLatin1Char(':') + QString::number(s.sshPort);
  if (session->Handle() == 0)
    return stop(QStringLiteral("no responde el servicio SSH en ") + where);
  session->SessionHandshake();
  if (session->LastError() != 0)
    return stop(QStringLiteral("falló la negociación SSH con ") + where);
  // Checked before any login, so a wrong server never sees the password.
  if (!FingerprintMatches(s.fingerprint, session->HostKeyHash(2), session->HostKeyHash(3)))
    return stop(QStringLiteral("la clave del servidor no coincide con la huella configurada"));

  const QString methods = session->UserAuthList(s.account);
  if (methods.contains(QLatin1String("password")))
    session->UserAuthPassword(s.account, s.password);
  else if (methods.contains(QLatin1String("keyboard-interactive")))
    session->UserAuthKeyboardInteractive(s.account);
  else
    return stop(QStringLiteral("el servidor no ofrece acceso con contraseña"));
  if (session->LastError() != 0)
    return stop(QStringLiteral("el servidor rechazó el acceso de la cuenta ") + s.account);

  auto* tunnel = new SSH2Tunnel(*session);
  Module1::tunnel = tunnel;
  tunnel->LocalAddress = QStringLiteral("127.0.0.1");
  tunnel->LocalPort = 3307;
  tunnel->RemoteAddress = QStringLiteral("127.0.0.1");
  tunnel->RemotePort = 3306;
  // Another program on 3307 would otherwise receive the database password.
  // Most often it is this program, opened a second time on the same machine.
  if (!tunnel->Run())
    return stop(QStringLiteral(
        "el puerto local 127.0.0.1:3307 ya está en uso: puede que Velmora ya esté abierto "
        "en este equipo o que otro programa use ese puerto"));

  auto* db = new Database();
  Module1::DB = db;
  db->Host = QStringLiteral("127.0.0.1");  // never "localhost": that would be a local socket
  db->Port = 3307;
  db->DatabaseName = s.database;
  db->UserName = s.account;
  db->Password = s.password;
  db->SSLEnabled = false;
  db->TimeOut = s.sshTimeout;
  // The older connect reopens only through a forward whose session still lives.
  db->LinkAlive = &Link::sshAlive;
  try {
    db->Connect();
    return readSettingsRow();
  } catch (const DatabaseException& e) {
    Dialogs::MsgBox(e.Message);
    return false;
  }
}

void closeLink() {
  delete Module1::DB;
  Module1::DB = nullptr;
  delete Module1::tunnel;
  Module1::tunnel = nullptr;
  delete Module1::session;
  Module1::session = nullptr;
}

}  // namespace Velmora
