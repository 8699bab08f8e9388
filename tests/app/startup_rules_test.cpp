// The start-up's and the activity log's own rules, without a server: the click
// text's day and time, the version check, the local settings file and the
// keyboard-interactive answer.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/module1.h"
#include "app/myssh2session.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "support/qtprint.h"
#include "ui/dialogs.h"

// Checks the start-up helpers and the settings file on their own, with no server. Date conversion
// and the version message are called directly on literal inputs. The settings tests point
// XDG_CONFIG_HOME at a fresh temporary directory, so that LocalSettings::load, save and filePath
// all work inside it. The dialog test answers each modal showing of askServerSettings from a
// zero-delay timer. The keyboard-interactive test calls the session's callback without opening a
// connection.
TEST(date2log, ReadsTheClickTextInBothLanguages) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"14 dic 2026 23:12:29", "20261214 2312"},
      {"5 jan 2027 9:05", "20270105 0905"},
      {"5 ene 2027 09:05:33", "20270105 0905"},
      {"1 abr 2027 7:3", "20270401 0703"},
      {"30 Apr 2027 12:00", "20270430 1200"},
      {"9 ago 2027 00:00:00", "20270809 0000"},
      {"9 aug 2027 1:59", "20270809 0159"},
      {"31 dec 2027 23:59", "20271231 2359"},
      {"12 may 2027 10:10", "20270512 1010"},
      {"12 xyz 2027 10:10", "2027xyz12 1010"},  // unknown month stays in place
  };
  // The output is the year, then the two-digit month and day, a space, then hours and minutes
  // padded to two digits, with seconds dropped. For example, "1 abr 2027 7:3" becomes "2027" +
  // "04" + "01" + " " + "07" + "03". Both Spanish ("ene", "ago", "dic") and English ("jan", "aug",
  // "dec") month abbreviations are read.
  for (const auto& c : cases) EXPECT_EQ(Module1::date2log(c.in), c.out) << c.in;
  // Malformed texts give empty pieces, never a crash.
  for (const char* bad : {"", "5", "5 ene", "5 ene 2027", "5 ene 2027 0905", "   "})
    EXPECT_NO_FATAL_FAILURE(Module1::date2log(bad)) << bad;
  // A time with no colon is kept as its four digits, so "0905" stays "0905".
  EXPECT_EQ(Module1::date2log("5 ene 2027 0905"), "20270105 0905");
}

TEST(VersionCheck, MessageOnlyForANewerPublishedVersion) {
  const struct {
    const char* published;
    const char* message;  // empty: none
  } cases[] = {
      {"157",
       "Tienes la versión 1.5.6 de Velmora pero está disponible la versión 1.5.7 para descargar"},
      {"1000",
       "Tienes la versión 1.5.6 de Velmora pero está disponible la versión 1.0.0 para descargar"},
      {"2", "" /* 2 < 156 */},
      {"156", ""},
      {"155", ""},
      {"", ""},
      {"abc", ""},
  };
  // The installed version is "156". A message appears only when the published number compares
  // above it, so "1000" produces one and "2" does not. Empty or non-numeric text gives no message.
  for (const auto& c : cases)
    EXPECT_EQ(Velmora::versionMessage(c.published, "156"), QString::fromUtf8(c.message))
        << c.published;
  // Takes the first three characters, each followed by a dot except the last, so "1000" is shown
  // as "1.0.0".
  EXPECT_EQ(Velmora::dotted("156"), "1.5.6");
  // Missing characters leave their dots in place: "15" gives "1.5." and "" gives "..".
  EXPECT_EQ(Velmora::dotted("15"), "1.5.");
  EXPECT_EQ(Velmora::dotted(""), "..");
}

TEST(LocalSettingsFile, DefaultsRequiredValuesAndOwnerOnlyFile) {
  QTemporaryDir home;
  // The temporary directory has no Velmora.conf yet, so the load below sees defaults only.
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  LocalSettings none = LocalSettings::load();
  // Incomplete until address, password and fingerprint are set below; the port, timeout, account
  // and database already have defaults.
  EXPECT_FALSE(none.complete());
  EXPECT_EQ(none.sshPort, 62500);
  EXPECT_EQ(none.sshTimeout, 30);
  EXPECT_EQ(none.account, "kalvor");
  EXPECT_EQ(none.database, "sembrol2");

  LocalSettings s = none;
  s.address = "eventos.example";
  // Quotes, a space, ';', '=' and '#' all need escaping in an INI value; the round trip checked
  // below shows they survive unchanged.
  s.password = "p\"a ss;word=#";
  s.fingerprint = "SHA256:abc+/=";
  s.save();
  EXPECT_EQ(LocalSettings::filePath(), home.path() + "/Velmora/Velmora.conf");
  // Owner read/write, nothing for group and others.
  EXPECT_EQ(QFileInfo(LocalSettings::filePath()).permissions() & 0x0777,
            QFileDevice::ReadUser | QFileDevice::WriteUser);
  const LocalSettings back = LocalSettings::load();
  EXPECT_TRUE(back.complete());
  EXPECT_EQ(back.password, s.password);
  EXPECT_EQ(back.fingerprint, s.fingerprint);
  EXPECT_EQ(back.address, s.address);
  // Reading the file directly shows the default port was written to the [server] group, not only
  // kept in memory.
  QSettings raw(LocalSettings::filePath(), QSettings::IniFormat);
  EXPECT_EQ(raw.value("server/ssh_port").toInt(), 62500);
  qunsetenv("XDG_CONFIG_HOME");
}

// An unreadable or out-of-range number, or a fingerprint in no accepted form,
// is refused at start-up, naming its key, before any connection; and the
// process holding the password is not dumpable.
TEST(LocalSettingsFile, BadNumbersStopTheStartUpNamingTheKey) {
  // The earlier value is kept so it can be restored after the loop.
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  const struct {
    const char* line;
    // An empty key marks a line that load must accept without any problem.
    const char* key;
  } cases[] = {{"ssh_port=abc", "ssh_port"},
               {"ssh_port=0", "ssh_port"},
               {"ssh_port=65536", "ssh_port"},
               {"ssh_timeout=3000000", "ssh_timeout"},
               {"ssh_timeout=-5", "ssh_timeout"},
               {"ssh_timeout=", "ssh_timeout"},
               {"ssh_port=22\nssh_timeout=600", ""},
               // A fingerprint that could name no key, not one that names another.
               {"fingerprint=MD5:3b:9a:57:0c:4d:21:7e:8e:ef:9b:1e:65:0d:0a:5b:11", "fingerprint"},
               {"fingerprint=SHA256:abc", "fingerprint"},
               {"fingerprint=256 SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU root@host "
                "(ED25519)",
                ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    QDir().mkpath(home.path() + "/Velmora");
    QFile f(LocalSettings::filePath());
    // Truncate gives every case a fresh file: a valid base followed by the case's line, which
    // overrides any earlier line with the same key.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A later line of the same key wins.
    f.write(QByteArray("[server]\naddress=127.0.0.1\npassword=x\n"
                       "fingerprint=SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU\n") +
            c.line + "\n");
    f.close();
    const LocalSettings s = LocalSettings::load();
    // Whatever the case's outcome, load leaves the process non-dumpable.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0);
    // For example, "El valor de ssh_port en " followed by the file's path.
    const QString named =
        QStringLiteral("El valor de ") + c.key + " en " + LocalSettings::filePath();
    if (!*c.key) {
      EXPECT_EQ(s.problem(), QString());
      continue;
    }
    EXPECT_TRUE(s.problem().startsWith(named)) << s.problem().toStdString();
    // The recorder captures messages instead of showing them; Event_Open must refuse with exactly
    // one message naming the key.
    Dialogs::Recorder dialogs;
    Velmora::ServerLink link;
    EXPECT_FALSE(Velmora::Event_Open(s, link));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(named)) << dialogs.messages()[0].toStdString();
    // A null session shows that no SSH connection was started.
    EXPECT_EQ(Module1::session, nullptr);  // nothing was tried
  }
  qputenv("XDG_CONFIG_HOME", before);
}

// The settings dialog names every value that keeps it from closing, the file's
// own faults on its first showing, and shows again until none is left.
TEST(ServerSettingsDialog, NamesWhatIsMissingOrOutOfRangeUntilNoneIs) {
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QDir().mkpath(home.path() + "/Velmora");
  {
    QFile f(LocalSettings::filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file's own bad port makes the first showing name it together with the file's path.
    f.write("[server]\naddress=127.0.0.1\npassword=x\nssh_port=abc\n");
  }
  LocalSettings s = LocalSettings::load();
  // The port and the timeout share this suffix; only the upper limit differs, 65535 for the port
  // and 600 for the timeout.
  const QString range = QStringLiteral(" no es válido: debe ser un número entero entre 1 y ");
  const QString badFingerprint = QStringLiteral(
      "El valor de fingerprint no es válido: debe ser la huella que imprime ssh-keygen -lf "
      "(SHA256:..., sola o con la línea entera), SHA1:... o 40 cifras hexadecimales");
  // Pasted whole, as ssh-keygen -lf printed it.
  const char* kKeygenLine =
      "256 SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU root@host (ED25519)";
  // Each step pairs what the label shows on that showing with the values typed before OK is
  // clicked. For example, the timeout "601" typed in step two is named on the third showing; the
  // "" typed there is named again on the fourth; the " 600 " typed there is accepted, trimmed, as
  // 600.
  const struct {
    std::vector<std::pair<const char*, const char*>> typed;  // then OK
    QString shown;                                           // what the dialog says as it shows
  } steps[] = {
      {{{"fingerprint", "SHA256:abc"}, {"ssh_port", "0"}},
       "El valor de ssh_port en " + LocalSettings::filePath() + range + "65535\n" +
           "Falta el valor de fingerprint"},
      {{{"ssh_port", "22"}, {"ssh_timeout", "601"}, {"address", ""}, {"password", ""}},
       "El valor de ssh_port" + range + "65535\n" + badFingerprint},
      {{{"ssh_timeout", ""}, {"address", "eventos.example"}, {"fingerprint", kKeygenLine}},
       "El valor de ssh_timeout" + range + "600\n" + badFingerprint +
           "\nFalta el valor de address\nFalta el valor de password"},
      {{{"ssh_timeout", " 600 "}, {"password", "clave"}},
       "El valor de ssh_timeout" + range + "600\nFalta el valor de password"},
  };
  std::size_t shown = 0;
  std::function<void()> answer = [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // An extra or unexpected showing fails the test and rejects the dialog, so askServerSettings
    // returns instead of waiting forever.
    if (!dialog || dialog->objectName() != "ServerSettings" || shown >= std::size(steps)) {
      ADD_FAILURE() << "shown " << shown + 1 << " times";
      if (dialog) dialog->reject();
      return;
    }
    const auto& step = steps[shown++];
    // A control missing fails the test and gives the dialog up, rather than leave it open.
    const auto missing = [&](const char* name) {
      ADD_FAILURE() << "no " << name;
      dialog->reject();
    };
    const auto* problems = dialog->findChild<QLabel*>("problems");
    if (!problems) return missing("problems");
    EXPECT_TRUE(problems->isVisible());
    EXPECT_EQ(problems->text(), step.shown) << "showing " << shown;
    for (const auto& [name, text] : step.typed) {
      auto* field = dialog->findChild<QLineEdit*>(QLatin1String(name));
      if (!field) return missing(name);
      field->clear();
      QTest::keyClicks(field, QString::fromUtf8(text));
    }
    // The next answer is queued before OK is clicked, so it runs inside the loop of the next
    // showing; after the last step nothing is queued, because the dialog should then accept.
    if (shown < std::size(steps)) QTimer::singleShot(0, answer);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  };
  QTimer::singleShot(0, answer);
  EXPECT_TRUE(askServerSettings(s));
  // All four steps were used: the fifth OK accepted.
  EXPECT_EQ(shown, std::size(steps));
  EXPECT_TRUE(s.problem().isEmpty());
  const LocalSettings saved = LocalSettings::load();
  EXPECT_TRUE(saved.invalidKey.isEmpty());
  EXPECT_EQ(saved.address, "eventos.example");
  EXPECT_EQ(saved.sshPort, 22);
  EXPECT_EQ(saved.sshTimeout, 600);
  EXPECT_EQ(saved.password, "clave");
  // The whole line pasted from ssh-keygen is stored exactly as typed.
  EXPECT_EQ(saved.fingerprint, kKeygenLine);

  // Given up: nothing more is saved.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  // With the address cleared the dialog would have something to report; closing it instead makes
  // askServerSettings return false.
  s.address.clear();
  EXPECT_FALSE(askServerSettings(s));
  // The file still holds the address from the accepted run.
  EXPECT_EQ(LocalSettings::load().address, "eventos.example");
  qputenv("XDG_CONFIG_HOME", before);
}

// The program's keyboard-interactive answer: the password for exactly one
// question, nothing for none or two.
class Answering : public MySSH2Session {
 public:
  // The password set here is what the callback should hand back.
  Answering() : MySSH2Session(QStringLiteral("127.0.0.1"), 1, 1) { MyPassword = "secreto"; }
  QStringList answer(const QStringList& prompts) {
    // Responses are sized to match the prompts and then filled in place by the callback.
    QStringList responses(prompts.size());
    KeyboardCallback("sshd", "", prompts, responses);
    return responses;
  }
};

TEST(KeyboardInteractive, OnlyASingleQuestionGetsThePassword) {
  Answering session;
  EXPECT_EQ(session.answer({"Password: "}), QStringList{"secreto"});
  EXPECT_EQ(session.answer({}), QStringList{});
  // With two prompts both answers stay empty, so the password is not offered to a second question.
  EXPECT_EQ(session.answer({"Password: ", "Code: "}), (QStringList{"", ""}));
}
