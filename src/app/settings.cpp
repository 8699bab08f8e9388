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

QString LocalSettings::filePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Velmora/Velmora.conf");
}

LocalSettings LocalSettings::load() {
  LocalSettings s;
  QSettings ini(filePath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("server"));
  s.address = ini.value(QStringLiteral("address")).toString().trimmed();
  s.sshPort = ini.value(QStringLiteral("ssh_port"), s.sshPort).toInt();
  s.sshTimeout = ini.value(QStringLiteral("ssh_timeout"), s.sshTimeout).toInt();
  s.account = ini.value(QStringLiteral("account"), s.account).toString();
  s.password = ini.value(QStringLiteral("password")).toString();
  s.fingerprint = ini.value(QStringLiteral("fingerprint")).toString().trimmed();
  s.database = ini.value(QStringLiteral("database"), s.database).toString();
  if (s.sshPort <= 0 || s.sshPort > 65535) s.sshPort = 62500;
  if (s.sshTimeout <= 0) s.sshTimeout = 30;
  return s;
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
  timeout->setRange(1, 600);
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
