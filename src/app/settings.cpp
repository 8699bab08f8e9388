#include "app/settings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <optional>

#include <sys/prctl.h>

QString LocalSettings::filePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Velmora/Velmora.conf");
}

namespace {

// A whole number in [low, high], or none (a value that is not one, or out of range).
std::optional<int> number(const QSettings& ini, const QString& key, int fallback, int low,
                          int high) {
  if (!ini.contains(key)) return fallback;
  bool ok = false;
  const qlonglong n = ini.value(key).toString().trimmed().toLongLong(&ok);
  if (!ok || n < low || n > high) return std::nullopt;
  return int(n);
}

}  // namespace

LocalSettings LocalSettings::load() {
  // From here on the process holds the account password: no core dump may carry it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  LocalSettings s;
  QSettings ini(filePath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("server"));
  s.address = ini.value(QStringLiteral("address")).toString().trimmed();
  const struct {
    const char* key;
    int* value;
    int low, high;
  } numbers[] = {{"ssh_port", &s.sshPort, 1, 65535},
                 {"ssh_timeout", &s.sshTimeout, 1, kMaxTimeout}};
  for (const auto& n : numbers) {
    const QString key = QLatin1String(n.key);
    if (const std::optional<int> v = number(ini, key, *n.value, n.low, n.high))
      *n.value = *v;
    else if (s.invalidKey.isEmpty())
      s.invalidKey = key;
  }
  s.account = ini.value(QStringLiteral("account"), s.account).toString();
  s.password = ini.value(QStringLiteral("password")).toString();
  s.fingerprint = ini.value(QStringLiteral("fingerprint")).toString().trimmed();
  s.database = ini.value(QStringLiteral("database"), s.database).toString();
  return s;
}

QString LocalSettings::problem() const {
  if (invalidKey.isEmpty()) return {};
  return QStringLiteral("El valor de ") + invalidKey + QStringLiteral(" en ") + filePath() +
         QStringLiteral(" no es válido: debe ser un número entero entre 1 y ") +
         QString::number(invalidKey == QLatin1String("ssh_port") ? 65535 : kMaxTimeout);
}

void LocalSettings::save() const {
  const QString path = filePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Created owner-only before the password is written into it.
  {
    QFile f(path);
    if (f.open(QIODevice::Append)) f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  QSettings ini(path, QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("server"));
  ini.setValue(QStringLiteral("address"), address);
  ini.setValue(QStringLiteral("ssh_port"), sshPort);
  ini.setValue(QStringLiteral("ssh_timeout"), sshTimeout);
  ini.setValue(QStringLiteral("account"), account);
  ini.setValue(QStringLiteral("password"), password);
  ini.setValue(QStringLiteral("fingerprint"), fingerprint);
  ini.setValue(QStringLiteral("database"), database);
  ini.endGroup();
  ini.sync();
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool LocalSettings::complete() const {
  return !address.isEmpty() && !password.isEmpty() && !fingerprint.isEmpty();
}

bool askServerSettings(LocalSettings& s) {
  QDialog dialog;
  dialog.setObjectName(QStringLiteral("ServerSettings"));
  dialog.setWindowTitle(QStringLiteral("Servidor del evento"));
  auto* form = new QFormLayout(&dialog);
  auto field = [&](const char* name, const QString& value) {
    auto* e = new QLineEdit(value, &dialog);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  QLineEdit* address = field("address", s.address);
  auto* port = new QSpinBox(&dialog);
  port->setObjectName(QStringLiteral("ssh_port"));
  port->setRange(1, 65535);
  port->setValue(s.sshPort);
  auto* timeout = new QSpinBox(&dialog);
  timeout->setObjectName(QStringLiteral("ssh_timeout"));
  timeout->setRange(1, LocalSettings::kMaxTimeout);
  timeout->setValue(s.sshTimeout);
  QLineEdit* account = field("account", s.account);
  QLineEdit* password = field("password", s.password);
  password->setEchoMode(QLineEdit::Password);
  QLineEdit* fingerprint = field("fingerprint", s.fingerprint);
  fingerprint->setPlaceholderText(QStringLiteral("SHA256:..."));
  QLineEdit* database = field("database", s.database);
  form->addRow(QStringLiteral("Dirección del servidor"), address);
  form->addRow(QStringLiteral("Puerto SSH"), port);
  form->addRow(QStringLiteral("Tiempo de espera SSH (s)"), timeout);
  form->addRow(QStringLiteral("Cuenta"), account);
  form->addRow(QStringLiteral("Contraseña"), password);
  form->addRow(QStringLiteral("Huella de la clave del servidor"), fingerprint);
  form->addRow(QStringLiteral("Base de datos"), database);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  while (dialog.exec() == QDialog::Accepted) {
    s.address = address->text().trimmed();
    s.sshPort = port->value();
    s.sshTimeout = timeout->value();
    s.account = account->text().trimmed();
    s.password = password->text();
    s.fingerprint = fingerprint->text().trimmed();
    s.database = database->text().trimmed();
    if (s.complete()) {
      s.save();
      return true;
    }
  }
  return false;
}
