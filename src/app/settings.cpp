#include "app/settings.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <iterator>
#include <optional>

#include <sys/prctl.h>

#include "ssh/fingerprint.h"

QString LocalSettings::filePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/Velmora/Velmora.conf");
}

namespace {

// The settings that are numbers, each with its range: one table for the file
// and the dialog.
struct NumberKey {
  const char* key;
  int LocalSettings::*value;
  int low, high;
};
constexpr NumberKey kNumbers[] = {
    {"ssh_port", &LocalSettings::sshPort, 1, 65535},
    {"ssh_timeout", &LocalSettings::sshTimeout, 1, LocalSettings::kMaxTimeout}};

const NumberKey* numberKey(const QString& key) {
  for (const NumberKey& n : kNumbers)
    if (key == QLatin1String(n.key)) return &n;
  return nullptr;
}

// A whole number in [low, high], or none (a text that is not one, or out of range).
std::optional<int> wholeNumber(const QString& text, const NumberKey& n) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok || v < n.low || v > n.high) return std::nullopt;
  return int(v);
}

// `where` names the file the value came from, when it came from one.
QString outOfRange(const NumberKey& n, const QString& where = {}) {
  return QStringLiteral("El valor de ") + QLatin1String(n.key) + where +
         QStringLiteral(" no es válido: debe ser un número entero entre ") +
         QString::number(n.low) + QStringLiteral(" y ") + QString::number(n.high);
}

// A fingerprint that could name no key: not a key that differs.
bool fingerprintOutOfForm(const QString& fingerprint) {
  return !fingerprint.isEmpty() && !ParseFingerprint(fingerprint);
}

QString fingerprintOutOfRange(const QString& where = {}) {
  return QStringLiteral("El valor de fingerprint") + where +
         QStringLiteral(
             " no es válido: debe ser la huella que imprime ssh-keygen -lf "
             "(SHA256:..., sola o con la línea entera), SHA1:... o 40 cifras "
             "hexadecimales");
}

// The settings without which no link can be made.
struct RequiredKey {
  const char* key;
  QString LocalSettings::*value;
};
constexpr RequiredKey kRequired[] = {{"address", &LocalSettings::address},
                                     {"password", &LocalSettings::password},
                                     {"fingerprint", &LocalSettings::fingerprint}};

}  // namespace

LocalSettings LocalSettings::load() {
  // From here on the process holds the account password: no core dump may carry it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  LocalSettings s;
  QSettings ini(filePath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("server"));
  s.address = ini.value(QStringLiteral("address")).toString().trimmed();
  for (const NumberKey& n : kNumbers) {
    const QString key = QLatin1String(n.key);
    if (!ini.contains(key)) continue;  // the default stands
    if (const std::optional<int> v = wholeNumber(ini.value(key).toString(), n))
      s.*n.value = *v;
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
  const QString where = QStringLiteral(" en ") + filePath();
  if (const NumberKey* n = numberKey(invalidKey)) return outOfRange(*n, where);
  if (fingerprintOutOfForm(fingerprint)) return fingerprintOutOfRange(where);
  return {};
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

QStringList LocalSettings::missing() const {
  QStringList keys;
  for (const RequiredKey& r : kRequired)
    if ((this->*r.value).isEmpty()) keys << QLatin1String(r.key);
  return keys;
}

bool LocalSettings::complete() const { return missing().isEmpty(); }

bool askServerSettings(LocalSettings& s) {
  QDialog dialog;
  dialog.setObjectName(QStringLiteral("ServerSettings"));
  dialog.setWindowTitle(QStringLiteral("Servidor del evento"));
  auto* form = new QFormLayout(&dialog);
  // What keeps the settings from being used, one line per key; shown while there is any.
  auto* problems = new QLabel(&dialog);
  problems->setObjectName(QStringLiteral("problems"));
  problems->setTextFormat(Qt::PlainText);
  problems->setStyleSheet(QStringLiteral("color: #b00000"));
  form->addRow(problems);
  const auto field = [&](const char* name, const QString& label, const QString& value) {
    auto* e = new QLineEdit(value, &dialog);
    e->setObjectName(QLatin1String(name));
    form->addRow(label, e);
    return e;
  };
  // The numbers are typed as text, so a value out of range is named, not silently put back.
  QLineEdit* address = field("address", QStringLiteral("Dirección del servidor"), s.address);
  QLineEdit* port = field("ssh_port", QStringLiteral("Puerto SSH"), QString::number(s.sshPort));
  QLineEdit* timeout = field("ssh_timeout", QStringLiteral("Tiempo de espera SSH (s)"),
                             QString::number(s.sshTimeout));
  QLineEdit* account = field("account", QStringLiteral("Cuenta"), s.account);
  QLineEdit* password = field("password", QStringLiteral("Contraseña"), s.password);
  password->setEchoMode(QLineEdit::Password);
  QLineEdit* fingerprint =
      field("fingerprint", QStringLiteral("Huella de la clave del servidor"), s.fingerprint);
  fingerprint->setPlaceholderText(QStringLiteral("SHA256:..."));
  // Wide enough to show the whole line that ssh-keygen -lf prints, as it is pasted.
  fingerprint->setMinimumWidth(fingerprint->fontMetrics().horizontalAdvance(
      QStringLiteral("256 SHA256:9QtMea0707fqNpz9h2DvMP1oPu0TmPnqbDAssW1cu9o "
                     "root@servidor-del-evento (ED25519)")));
  QLineEdit* database = field("database", QStringLiteral("Base de datos"), s.database);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  const QLineEdit* numbers[] = {port, timeout};
  static_assert(std::size(numbers) == std::size(kNumbers));

  // The file's own faults first: the value out of range there, and what it lacks.
  QStringList faults;
  if (const QString p = s.problem(); !p.isEmpty()) faults << p;
  for (;;) {
    for (const QString& key : s.missing()) faults << QStringLiteral("Falta el valor de ") + key;
    problems->setText(faults.join(QLatin1Char('\n')));
    problems->setVisible(!faults.isEmpty());
    if (dialog.exec() != QDialog::Accepted) return false;
    faults.clear();
    LocalSettings typed = s;
    typed.address = address->text().trimmed();
    typed.account = account->text().trimmed();
    typed.password = password->text();
    typed.fingerprint = fingerprint->text().trimmed();
    typed.database = database->text().trimmed();
    for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
      if (const std::optional<int> v = wholeNumber(numbers[i]->text(), kNumbers[i]))
        typed.*kNumbers[i].value = *v;
      else
        faults << outOfRange(kNumbers[i]);
    }
    if (fingerprintOutOfForm(typed.fingerprint)) faults << fingerprintOutOfRange();
    s = typed;
    if (faults.isEmpty() && s.complete()) break;
  }
  s.invalidKey.clear();  // every number is the dialog's, in range
  s.save();
  return true;
}
