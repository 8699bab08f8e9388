#include "velmora.h"

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

#include "database.h"
#include "dialogs.h"
#include "fingerprint.h"
#include "module1.h"
#include "myssh2session.h"
#include "ssh2tunnel.h"
#include "window.h"
#include "login/entrada.h"
#include "spot/vlchat.h"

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
  RowSet rs = Module1::DB->SelectSQL(QStringLiteral("SELECT * FROM `Preferencias`"));
  for (const DatabaseRow& row : rs) {
    Module1::tituloglobal = row.Column(QStringLiteral("Titulo")).StringValue();
    Module1::QTCglobal = row.Column(QStringLiteral("QTC")).StringValue();
    published = row.Column(QStringLiteral("Version")).StringValue();
    Module1::Clusterdirglobal = row.Column(QStringLiteral("Clusterdir")).StringValue();
    Module1::Clustermycglobal = row.Column(QStringLiteral("Clustermyc")).StringValue();
    Module1::Clusterspotglobal = row.Column(QStringLiteral("Clusterspot")).StringValue();
    Module1::Clustertipoglobal = row.Column(QStringLiteral("Clustertipo")).StringValue();
    Module1::Clusterpuertoglobal = row.Column(QStringLiteral("Clusterpuerto")).StringValue();
    Module1::Clusterpassglobal = row.Column(QStringLiteral("Clusterpass")).StringValue();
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
  vlchat::serverAddress = s.address;  // the chat page is served by the event server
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
  if (!tunnel->Run())
    return stop(QStringLiteral("no se puede abrir el puerto local 127.0.0.1:3307"));

  auto* db = new Database();
  Module1::DB = db;
  db->Host = QStringLiteral("127.0.0.1");  // never "localhost": that would be a local socket
  db->Port = 3307;
  db->DatabaseName = s.database;
  db->UserName = s.account;
  db->Password = s.password;
  db->SSLEnabled = false;
  db->TimeOut = s.sshTimeout;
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

int run(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the chat window's web view
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmora"));
  // Windows close and open one another; only Salir, Quit or the login window end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  LocalSettings settings = LocalSettings::load();
  if (!settings.complete() && !askServerSettings(settings)) return 2;
  if (!Event_Open(settings)) {
    closeLink();
    return 1;
  }
  Windows::show<Entrada>();
  const int status = app.exec();
  closeLink();
  return status;
}

}  // namespace Velmora
