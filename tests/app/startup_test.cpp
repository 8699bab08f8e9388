// Start-up against the local event server: SSH session, host-key check, login,
// the forward on 127.0.0.1:3307, the database and the settings row.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app/link.h"
#include "app/module1.h"
#include "app/myssh2session.h"
#include "app/settings.h"
#include "app/velmora.h"
#include "db/database.h"
#include "editor/editabandas.h"
#include "support/linkrelay.h"
#include "support/programsettings.h"
#include "support/qtprint.h"
#include "support/testserver.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

// The local port of a process's connection to a port of this machine; 0 when it has none.
int localPortTo(qint64 pid, int port) {
  QProcess ss;
  ss.start(QStringLiteral("ss"),
           {QStringLiteral("-Htnp"), QStringLiteral("state"), QStringLiteral("established"),
            QStringLiteral("( dport = :%1 )").arg(port)});
  ss.waitForFinished(10000);
  const QString owner = QStringLiteral("pid=%1,").arg(pid);
  for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split('\n')) {
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    if (line.contains(owner) && fields.size() > 2)
      return fields[2].section(QLatin1Char(':'), -1).toInt();
  }
  return 0;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    testserver::resetDatabase();
    Module1::reset();
    settings = testserver::programSettings();
    settings.sshTimeout = 10;
  }
  void TearDown() override { link.close(); }

  // What sshd wrote to its log while `run` ran.
  template <typename F>
  static QString sshdLogDuring(const char* logKey, F run) {
    QFile log(testserver::value(logKey));
    const qint64 before = QFileInfo(log.fileName()).size();
    run();
    QTest::qWait(300);  // sshd writes its lines after the client has gone
    if (!log.open(QIODevice::ReadOnly)) return {};
    log.seek(before);
    return QString::fromUtf8(log.readAll());
  }

  LocalSettings settings;
  Velmora::ServerLink link;
  Dialogs::Recorder dialogs;
};

TEST_F(StartUp, PasswordLoginForwardAndSettingsRow) {
  testserver::sql(
      "UPDATE Preferencias SET Titulo = 'Título ñ', Clustermyc = 'EA5XX', "
      "Clustertipo = '1', Clusterpass = 's3cr''et' WHERE ID = 1;");
  ASSERT_TRUE(Velmora::Event_Open(settings, link)) << dialogs.messages().join("|").toStdString();
  EXPECT_TRUE(dialogs.shown().isEmpty());
  EXPECT_EQ(Module1::tituloglobal, "Título ñ");
  EXPECT_EQ(Module1::QTCglobal, "Bienvenidos al evento. Liberad la banda al terminar, por favor.");
  EXPECT_EQ(Module1::Clusterdirglobal, "127.0.0.1");
  EXPECT_EQ(Module1::Clusterpuertoglobal, "7300");
  EXPECT_EQ(Module1::Clustertipoglobal, "1");
  EXPECT_EQ(Module1::Clustermycglobal, "EA5XX");
  EXPECT_EQ(Module1::Clusterspotglobal, "EG7VEL");
  EXPECT_EQ(Module1::Clusterpassglobal, "s3cr'et");
  EXPECT_EQ(Module1::miverglobal, "1.5.6");
  EXPECT_EQ(Module1::secuenciaglobal, 0);  // the grid reads the counter, not the start-up
  ASSERT_NE(Module1::DB, nullptr);
  // The program's connection really goes through the forward.
  RowSet rs = Module1::DB->SelectSQL("SELECT @@port AS p, USER() AS u");
  EXPECT_EQ(rs.Column("p").IntegerValue(), 3306);
  EXPECT_TRUE(rs.Column("u").StringValue().startsWith("kalvor@"))
      << rs.Column("u").StringValue().toStdString();
}

TEST_F(StartUp, NewerPublishedVersionIsAnnouncedAndStartUpGoesOn) {
  testserver::sql("UPDATE Preferencias SET Version = '157' WHERE ID = 1;");
  ASSERT_TRUE(Velmora::Event_Open(settings, link));
  EXPECT_EQ(dialogs.messages(),
            QStringList{"Tienes la versión 1.5.6 de Velmora pero está disponible la versión "
                        "1.5.7 para descargar"});
}

TEST_F(StartUp, TheLastSettingsRowWins) {
  testserver::sql("INSERT INTO Preferencias (ID, Titulo, Version) VALUES (2, 'Segundo', '157');");
  ASSERT_TRUE(Velmora::Event_Open(settings, link));
  EXPECT_EQ(Module1::tituloglobal, "Segundo");
  EXPECT_EQ(dialogs.messages().size(), 1);
}

TEST_F(StartUp, KeyboardInteractiveOnlyServer) {
  settings.sshPort = testserver::value("VELMORA_SSH_KBD_PORT").toInt();
  ASSERT_TRUE(Velmora::Event_Open(settings, link)) << dialogs.messages().join("|").toStdString();
  EXPECT_EQ(Module1::DB->SelectSQL("SELECT COUNT(*) FROM Usuarios").ColumnAt(0).IntegerValue(), 3);
}

TEST_F(StartUp, AWrongHostKeyStopsBeforeAnyLogin) {
  // The SHA-256 of some other key.
  settings.fingerprint = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
  int clientPort = 0;
  const QString all = sshdLogDuring("VELMORA_SSHD_LOG", [&] {
    EXPECT_FALSE(Velmora::Event_Open(settings, link));
    ASSERT_NE(Module1::session, nullptr);
    clientPort = linktest::localPortOf(Module1::session->Handle());
  });
  EXPECT_EQ(dialogs.messages(),
            QStringList{"No se puede conectar con el servidor del evento: la clave del servidor "
                        "no coincide con la huella configurada"});
  EXPECT_EQ(Module1::DB, nullptr);
  // This connection's lines only: other test programs log in meanwhile.
  ASSERT_NE(clientPort, 0);
  const QString port = QStringLiteral(" port %1").arg(clientPort);
  QStringList lines;
  for (const QString& line : all.split(QLatin1Char('\n')))
    if (line.contains(port + QLatin1Char(' ')) || line.endsWith(port)) lines << line;
  ASSERT_FALSE(lines.isEmpty()) << all.toStdString();  // sshd saw the connection
  const QString log = lines.join(QLatin1Char('\n'));
  EXPECT_FALSE(log.contains("kalvor")) << log.toStdString();
  EXPECT_FALSE(log.contains("password", Qt::CaseInsensitive)) << log.toStdString();
}

// The fingerprint as a club's administrator pastes it: the whole line that
// ssh-keygen -lf prints of the server's key is that key; a value that could
// name no key is a setting to mend, told before anything is tried.
TEST_F(StartUp, TheFingerprintIsReadAsSshKeygenPrintsIt) {
  QProcess keygen;
  keygen.start("ssh-keygen", {"-lf", QFileInfo(qEnvironmentVariable("VELMORA_SERVER_ENV")).path() +
                                         "/ssh/hostkey.pub"});
  ASSERT_TRUE(keygen.waitForFinished());
  const QString line = QString::fromUtf8(keygen.readAllStandardOutput());
  ASSERT_TRUE(line.startsWith("256 " + settings.fingerprint + " ")) << line.toStdString();
  settings.fingerprint = line;
  ASSERT_TRUE(Velmora::Event_Open(settings, link)) << dialogs.messages().join("|").toStdString();
  link.close();

  const struct {
    const char* fingerprint;
    const char* told;
  } cases[] = {
      {"", "Falta el valor de fingerprint en "},
      {"MD5:3b:9a:57:0c:4d:21:7e:8e:ef:9b:1e:65:0d:0a:5b:11", "El valor de fingerprint en "},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEXAMPLE", "El valor de fingerprint en "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fingerprint);
    settings.fingerprint = c.fingerprint;
    dialogs.clear();
    EXPECT_FALSE(Velmora::Event_Open(settings, link));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(c.told)) << dialogs.messages()[0].toStdString();
    EXPECT_EQ(Module1::session, nullptr);  // nothing was tried
  }
}

TEST_F(StartUp, EachFailedStepIsNamed) {
  const struct {
    const char* what;
    std::function<void(LocalSettings&)> change;
    const char* message;
  } cases[] = {
      {"no SSH service", [](LocalSettings& s) { s.sshPort = 1; },
       "No se puede conectar con el servidor del evento: no responde el servicio SSH en "
       "127.0.0.1:1"},
      {"login refused", [](LocalSettings& s) { s.password = "wrong"; },
       "No se puede conectar con el servidor del evento: el servidor rechazó el acceso de la "
       "cuenta kalvor"},
      {"unknown host", [](LocalSettings& s) { s.address = "no-such-host.invalid"; },
       "No se puede conectar con el servidor del evento: no se encuentra la dirección "
       "no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    LocalSettings s = settings;
    c.change(s);
    dialogs.clear();
    EXPECT_FALSE(Velmora::Event_Open(s, link)) << c.what;
    EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(c.message)}) << c.what;
    for (const QString& m : dialogs.messages()) EXPECT_FALSE(m.contains(settings.password));
    link.close();
  }
}

// Closed or destroyed, the link takes its objects out of the shared state and
// gives the local port back, so another link (or program) can have it; a
// database the shared state got from elsewhere is left alone.
TEST_F(StartUp, AClosedLinkGivesBackTheSharedStateAndTheLocalPort) {
  const auto portIsFree = [] {
    QTcpServer next;
    return next.listen(QHostAddress::LocalHost, Link::kLocalPort);
  };
  ASSERT_TRUE(Velmora::Event_Open(settings, link));
  EXPECT_FALSE(portIsFree());
  link.close();
  EXPECT_EQ(Module1::DB, nullptr);
  EXPECT_EQ(Module1::session, nullptr);
  EXPECT_TRUE(portIsFree());
  {
    Velmora::ServerLink scoped;
    ASSERT_TRUE(Velmora::Event_Open(settings, scoped));
    ASSERT_NE(Module1::DB, nullptr);
    EXPECT_EQ(Module1::DB->SelectSQL("SELECT 1 AS one").Column("one").IntegerValue(), 1);
  }
  EXPECT_EQ(Module1::DB, nullptr);
  EXPECT_TRUE(portIsFree());
  Module1::DB = &testserver::db();
  link.close();
  EXPECT_EQ(Module1::DB, &testserver::db());
  Module1::DB = nullptr;
}

TEST_F(StartUp, ATakenLocalPortStopsTheLinkInsteadOfSendingThePassword) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 3307));
  EXPECT_FALSE(Velmora::Event_Open(settings, link));
  EXPECT_EQ(dialogs.messages(),
            QStringList{"No se puede conectar con el servidor del evento: el puerto local "
                        "127.0.0.1:3307 ya está en uso: puede que Velmora ya esté abierto en "
                        "este equipo o que otro programa use ese puerto"});
  EXPECT_FALSE(squatter.hasPendingConnections());
  EXPECT_EQ(Module1::DB, nullptr);
  // Found before the SSH login: a second copy of the program does not log in for nothing.
  EXPECT_EQ(Module1::session, nullptr);
}

// A forward that cannot start for a reason other than a taken port names that
// reason. Here the process may open two more files only: the SSH connection's
// and, one at a time, what the login reads; the forward then finds none left.
TEST_F(StartUp, AForwardThatCannotStartNamesItsOwnReason) {
  // A first start-up loads what the handshake loads once per process.
  ASSERT_TRUE(Velmora::Event_Open(settings, link));
  link.close();
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The two lowest free descriptors: every other one below them is taken.
  const int first = ::dup(0), second = ::dup(0);
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  ::close(first);
  ::close(second);
  rlimit tight = before;
  tight.rlim_cur = rlim_t(second) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const bool opened = Velmora::Event_Open(settings, link);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_FALSE(opened);
  EXPECT_EQ(dialogs.messages(),
            QStringList{"No se puede conectar con el servidor del evento: no se pudo abrir el "
                        "reenvío del puerto local: falta memoria o recursos del sistema"});
  ASSERT_NE(Module1::session, nullptr);  // the login went through
  EXPECT_EQ(Module1::DB, nullptr);
}

// The desktop logging out sends SIGTERM: the program ends as "Salir" ends it,
// with status 0 and its SSH session closed by a goodbye, not cut.
TEST_F(StartUp, SigtermEndsTheProgramAsSalirDoes) {
  QTemporaryDir config;
  testserver::saveIn(config.path(), settings);

  QProcess program;
  int clientPort = 0;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  const QString log = sshdLogDuring("VELMORA_SSHD_LOG", [&] {
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora"), {});
    ASSERT_TRUE(program.waitForStarted());
    // Its database connection through the forward: the start-up is done or nearly.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return localPortTo(program.processId(), Link::kLocalPort) != 0; }, 30000));
    clientPort = localPortTo(program.processId(), settings.sshPort);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
  });
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  ASSERT_NE(clientPort, 0);
  const QString said =
      QStringLiteral("Received disconnect from 127.0.0.1 port %1:").arg(clientPort);
  EXPECT_TRUE(log.contains(said)) << log.toStdString();
}

// A database the account may not use (the server's account is shared with the
// test programs running meanwhile, so its password stays as it is).
TEST_F(StartUp, ARefusedDatabaseConnectionShowsTheServersOwnText) {
  settings.database = QStringLiteral("velmora_not_granted");
  const bool ok = Velmora::Event_Open(settings, link);
  EXPECT_FALSE(ok);
  ASSERT_EQ(dialogs.messages().size(), 1);
  // In the server's own language, Spanish as README asks: no session asked for it yet.
  EXPECT_EQ(dialogs.messages()[0],
            QStringLiteral("Acceso denegado para usuario: 'kalvor'@'127.0.0.1' a la base de datos "
                           "'velmora_not_granted'"))
      << dialogs.messages()[0].toStdString();
}

// A lost database connection while the session lives, met in a window where no
// poll runs: the promise is the user's next try there, and that try reconnects.
TEST_F(StartUp, AWindowWithoutAPollPromisesItsNextActionAndKeepsIt) {
  ASSERT_TRUE(Velmora::Event_Open(settings, link));
  Link::forget();
  Module1::adminglobal = Module1::kAdministrator;
  Editabandas* editor = Windows::show<Editabandas>();
  const qint64 id = Module1::DB->SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  BevelButton* slot = editor->control<BevelButton>("FM50");
  slot->click();
  EXPECT_EQ(dialogs.messages(),
            QStringList{"Se ha perdido la conexión con la base de datos del evento. Se volverá a "
                        "conectar cuando lo vuelvas a intentar."});
  EXPECT_EQ(slot->Caption(), "ON");
  slot->click();
  EXPECT_EQ(slot->Caption(), "OFF");
  EXPECT_EQ(testserver::db().SelectSQL("SELECT FM50 FROM FMF").ColumnAt(0).StringValue(), "OFF");
  EXPECT_EQ(dialogs.messages().size(), 1);
  editor->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
