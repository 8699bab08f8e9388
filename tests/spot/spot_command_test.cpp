// "ENVIAR SPOT" against the real sshd: the spot scripts in the server account's
// home record every call as one JSON line (script and arguments as received),
// so these tests see exactly what the server's shell handed them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <memory>
#include <utility>

#include "app/module1.h"
#include "app/myssh2session.h"
#include "db/database.h"
#include "grid/cuadrante.h"
#include "support/eventfixture.h"
#include "support/spotdriver.h"
#include "support/testserver.h"
#include "ui/bevelbutton.h"
#include "ui/dialogs.h"

using spotdriver::fillAndPress;

namespace {

struct Spot {
  QString script;
  QStringList args;
  QString invoked;  // the script's path as the command named it
};

// The spot log from the moment it is made; other programs may append to it
// meanwhile, so calls are told apart by a marker in their arguments.
class SpotLog {
 public:
  SpotLog() : path_(testserver::value("VELMORA_SPOT_LOG")), start_(QFileInfo(path_).size()) {}

  // Every call since the start whose arguments hold `marker` somewhere.
  QList<Spot> callsWith(const QString& marker) const {
    QList<Spot> found;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return found;
    f.seek(start_);
    while (!f.atEnd()) {
      const QByteArray line = f.readLine();
      if (!line.endsWith('\n')) break;  // still being written
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      Spot s{o.value(QStringLiteral("script")).toString(),
             {},
             o.value(QStringLiteral("invoked")).toString()};
      for (const QJsonValue& a : o.value(QStringLiteral("args")).toArray()) s.args << a.toString();
      if (s.args.join(QChar(0)).contains(marker)) found << s;
    }
    return found;
  }

  // Waits, bounded, for the first call marked so.
  QList<Spot> await(const QString& marker) const {
    QElapsedTimer t;
    t.start();
    QList<Spot> found;
    while ((found = callsWith(marker)).isEmpty() && t.elapsed() < 20000) {
      QCoreApplication::processEvents();
      QThread::msleep(50);
    }
    return found;
  }

 private:
  QString path_;
  qint64 start_;
};

// A marker unique to this run and call.
QString marker() {
  static int n = 0;
  return QStringLiteral("EA9MK/%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

class SpotCommand : public EventTest {
 protected:
  static void SetUpTestSuite() {
    session_ = std::make_unique<MySSH2Session>(testserver::value("VELMORA_ADDRESS"),
                                               testserver::value("VELMORA_SSH_PORT").toInt(), 30);
    ASSERT_NE(session_->Handle(), 0);
    session_->SessionHandshake();
    ASSERT_EQ(session_->LastError(), 0);
    session_->UserAuthPassword(testserver::value("VELMORA_ACCOUNT"),
                               testserver::value("VELMORA_PASSWORD"));
    ASSERT_EQ(session_->LastError(), 0);
  }
  static void TearDownTestSuite() { session_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(session_);
    EventTest::SetUp();
    grid = Windows::show<Cuadrante>();
    grid->Timer1->stop();
    Module1::session = session_.get();
    Module1::userglobal = QStringLiteral("EA1AAA");
    Module1::tituloglobal = QStringLiteral("Activación Sierra de Prueba");
    Module1::Clustertipoglobal = QStringLiteral("0");
    Module1::Clusterdirglobal = QStringLiteral("dx.example.org");
    Module1::Clusterpuertoglobal = QStringLiteral("7300");
    Module1::Clustermycglobal = QStringLiteral("*");
    Module1::Clusterpassglobal.clear();
    hand(QStringLiteral("14"));
  }
  void TearDown() override {
    EventTest::TearDown();
    Module1::session = nullptr;
    Module1::DB = nullptr;
    Module1::reset();
  }

  static void hand(const QString& band) {
    Module1::bandaglobal = band;
    Module1::modoglobal = QStringLiteral("SSB");
    Module1::cancelado = 0;
    Module1::frecuglobal = QStringLiteral("earlier");
  }

  // The slot that hand() names, as the operator's grid shows it.
  BevelButton* handedSlot() const {
    return grid->slotButton(SlotModel::slotFromLabels(Module1::bandaglobal, Module1::modoglobal));
  }

  // A click on the handed slot, with `act` on the spot window that opens: the
  // real claim, which sends the spot once its writes are committed. The
  // operator's slot is given back afterwards, so that the next claim may go on.
  void run(const std::function<void(cluster*)>& act) {
    const SlotModel::Slot slot =
        SlotModel::slotFromLabels(Module1::bandaglobal, Module1::modoglobal);
    modaldriver::whileOpen<cluster>([&] { grid->slotButton(slot)->click(); }, act);
    grid->Timer1->stop();  // the spot window switched the poll back on
    testserver::db().ExecuteSQL(QStringLiteral("DELETE FROM `Busy` WHERE callsign = ?"),
                                {Module1::userglobal});
    testserver::db().ExecuteSQL(
        QStringLiteral("UPDATE %1 SET %2 = 'LIBRE' WHERE ID = 1 AND %2 = ?")
            .arg(SlotModel::quoted(slot.slotTable()), SlotModel::quoted(slot.occupantColumn())),
        {Module1::userglobal});
  }

  // Presses ENVIAR SPOT with the fields typed; the spotted callsign carries
  // the returned marker so the call can be found in the log.
  QString send(const QString& frequency, const QString& comment, const QString& spotted = {}) {
    const QString m = marker();
    Module1::Clusterspotglobal = m + spotted;
    run([&](cluster* w) { fillAndPress(w, frequency, comment, "PushButton1"); });
    return m;
  }

  // The one call marked so; fails when there is none or more than one.
  Spot onlyCall(const QString& m) {
    const QList<Spot> calls = log.await(m);
    EXPECT_EQ(calls.size(), 1);
    return calls.isEmpty() ? Spot{} : calls.first();
  }

  SpotLog log;
  Dialogs::Recorder recorder;
  Cuadrante* grid = nullptr;
  static inline std::unique_ptr<MySSH2Session> session_;
};

const QString kHome = QStringLiteral("/home/kalvor/");

TEST_F(SpotCommand, ScriptFollowsClusterKindAndPassword) {
  const struct {
    const char* kind;
    const char* password;
    const char* script;
  } cases[] = {
      {"0", "", "velmora2dxs"},       {"0", "s3cr3t", "velmora2dxspass"}, {"1", "", "velmora2ccc"},
      {"1", "s3cr3t", "velmora2ccc"},  // a CC Cluster never gets the password
      {"", "s3cr3t", "velmora2ccc"},  {"2", "", "velmora2ccc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("kind \"") + c.kind + "\", password \"" + c.password + "\"");
    hand(QStringLiteral("14"));
    Module1::Clustertipoglobal = QString::fromUtf8(c.kind);
    Module1::Clusterpassglobal = QString::fromUtf8(c.password);
    const QString m = send(QStringLiteral("14250"), QStringLiteral("QRV"));
    EXPECT_EQ(Module1::cancelado, 0);
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250"));
    const Spot s = onlyCall(m);
    EXPECT_EQ(s.script, QString::fromUtf8(c.script));
    // By absolute path: never whatever the session's PATH finds first.
    EXPECT_EQ(s.invoked, QStringLiteral("/home/kalvor/") + QString::fromUtf8(c.script));
    QStringList expected{"EA1AAA", "14250", "QRV", "dx.example.org", "7300", m};
    if (QByteArray(c.script) == "velmora2dxspass") expected << QString::fromUtf8(c.password);
    EXPECT_EQ(s.args, expected);
  }
  EXPECT_TRUE(recorder.messages().isEmpty()) << recorder.messages().join('|').toStdString();
}

// Whatever the texts hold reaches the script as one argument each, unchanged;
// the server's shell runs nothing of it.
TEST_F(SpotCommand, EveryTextArrivesAsOneUnchangedArgument) {
  const QString probe =
      QStringLiteral("/tmp/velmora-spot-probe-%1").arg(QCoreApplication::applicationPid());
  QFile::remove(probe);
  const QString nasty = QStringLiteral(
                            "it's \"QRV\" $(touch %1) `touch %1` ${HOME} $HOME; touch %1 & | > < * "
                            "? ~ \\ ñ € '' '\\''")
                            .arg(probe);
  Module1::Clusterdirglobal = QStringLiteral("dx.example.org; touch ") + probe;
  Module1::Clusterpuertoglobal = QStringLiteral("73'00");
  Module1::Clustermycglobal = QStringLiteral("EA4 \"X\" $(id)");
  Module1::Clusterpassglobal = QStringLiteral("p'a ss$(touch ") + probe + QStringLiteral(")");
  const QString spotted = QStringLiteral(" `touch ") + probe + QStringLiteral("`");
  const QString m = send(QStringLiteral("14074 kHz"), nasty, spotted);
  const Spot s = onlyCall(m);
  EXPECT_EQ(s.script, QStringLiteral("velmora2dxspass"));
  EXPECT_EQ(s.args,
            (QStringList{Module1::Clustermycglobal, "14074 kHz", nasty, Module1::Clusterdirglobal,
                         "73'00", m + spotted, Module1::Clusterpassglobal}));
  EXPECT_FALSE(QFile::exists(probe));
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14074 kHz"));
}

TEST_F(SpotCommand, EmptyCommentSendsTheTitleAndEmptyValuesKeepTheirPlace) {
  // No comment: the event title.
  QString m = send(QStringLiteral("14250.5"), {});
  EXPECT_EQ(onlyCall(m).args,
            (QStringList{"EA1AAA", "14250.5", Module1::tituloglobal, "dx.example.org", "7300", m}));

  // No comment and no title: an empty argument in its place.
  hand(QStringLiteral("14"));
  Module1::tituloglobal.clear();
  Module1::Clusterdirglobal.clear();
  Module1::Clusterpassglobal = QStringLiteral("pw");
  m = send(QStringLiteral("14250"), {});
  EXPECT_EQ(onlyCall(m).args, (QStringList{"EA1AAA", "14250", "", "", "7300", m, "pw"}));

  // Blanks are a comment.
  hand(QStringLiteral("14"));
  Module1::tituloglobal = QStringLiteral("Título");
  Module1::Clusterpassglobal.clear();
  m = send(QStringLiteral("14250"), QStringLiteral("   "));
  EXPECT_EQ(onlyCall(m).args[2], QStringLiteral("   "));
}

TEST_F(SpotCommand, LoginCallsignIsTheOperatorOnlyForAStar) {
  const struct {
    const char* myc;
    const char* login;
  } cases[] = {{"*", "EA1AAA"}, {"EA4XYZ", "EA4XYZ"}, {"", ""}, {"**", "**"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.myc);
    hand(QStringLiteral("14"));
    Module1::Clustermycglobal = QString::fromUtf8(c.myc);
    const QString m = send(QStringLiteral("14250"), QStringLiteral("QRV"));
    const Spot s = onlyCall(m);
    ASSERT_EQ(s.args.size(), 6);
    EXPECT_EQ(s.args[0], QString::fromUtf8(c.login));
  }
}

TEST_F(SpotCommand, QO100SendsAnyFrequencyText) {
  hand(QStringLiteral("QO100"));
  const QString m = send(QStringLiteral("10489.750 MHz 'narrow'"), QStringLiteral("QO-100"));
  EXPECT_EQ(onlyCall(m).args[1], QStringLiteral("10489.750 MHz 'narrow'"));
}

TEST_F(SpotCommand, ReturnInTheFrequencyFieldSends) {
  const QString m = marker();
  Module1::Clusterspotglobal = m;
  run([](cluster* w) {
    spotdriver::type(spotdriver::field(w, "TextField1"), QStringLiteral("14250"));
    QTest::keyClick(spotdriver::field(w, "TextField1"), Qt::Key_Return);
  });
  EXPECT_EQ(onlyCall(m).args[1], QStringLiteral("14250"));
  EXPECT_EQ(Module1::cancelado, 0);
}

// Nothing goes out for a claim that does not go on. Each refused press is
// followed by an accepted one: once that has arrived, a command of the refused
// press would have arrived before it.
TEST_F(SpotCommand, NoSpotWhenTheClaimDoesNotGoOn) {
  const struct {
    const char* name;
    const char* frequency;
    std::function<void()> meanwhile;
  } cases[] = {
      {"empty frequency", "", [] {}},
      {"out of band", "7050", [] {}},
      {"slot taken meanwhile", "14250",
       [] { testserver::sql(QStringLiteral("UPDATE `SSB` SET `SSB14`='EA2BBB' WHERE ID=1;")); }},
  };
  QStringList refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hand(QStringLiteral("14"));
    const QString m = marker();
    refused << m;
    Module1::Clusterspotglobal = m;
    run([&](cluster* w) {
      c.meanwhile();
      fillAndPress(w, QString::fromUtf8(c.frequency), QStringLiteral("QRV"), "PushButton1");
    });
    // Nothing of the claim was written either.
    EXPECT_EQ(testserver::db()
                  .SelectSQL(QStringLiteral("SELECT COUNT(*) FROM `Log` WHERE callsign = 'EA1AAA'"))
                  .ColumnAt(0)
                  .IntegerValue(),
              0);
  }
  hand(QStringLiteral("QO100"));
  const QString accepted = send(QStringLiteral("10489750"), QStringLiteral("QRV"));
  EXPECT_EQ(log.await(accepted).size(), 1);
  for (const QString& m : refused) EXPECT_TRUE(log.callsWith(m).isEmpty()) << m.toStdString();
}

// NO ENVIAR SPOT records the frequency and sends nothing.
TEST_F(SpotCommand, NoSendRecordsWithoutASpot) {
  const QString quiet = marker();
  Module1::Clusterspotglobal = quiet;
  run([](cluster* w) {
    fillAndPress(w, QStringLiteral("14250"), QStringLiteral("QRV"), "PushButton2");
  });
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250"));
  hand(QStringLiteral("14"));
  const QString loud = send(QStringLiteral("14260"), QStringLiteral("QRV"));
  EXPECT_EQ(log.await(loud).size(), 1);
  EXPECT_TRUE(log.callsWith(quiet).isEmpty());
}

// A session that cannot run the command: the reason is shown, in Spanish,
// the slot stays claimed, and the spot window handed nothing wrong over: the
// next claim, with the session back, sends its spot.
TEST_F(SpotCommand, AFailedSpotIsReported) {
  MySSH2Session dead(testserver::value("VELMORA_ADDRESS"),
                     testserver::value("VELMORA_SSH_PORT").toInt(), 5);
  const QString m = marker();
  Module1::Clusterspotglobal = m;
  Module1::session = &dead;  // connected, never logged in
  run([&](cluster* w) {
    fillAndPress(w, QStringLiteral("14250"), QStringLiteral("QRV"), "PushButton1");
  });
  EXPECT_EQ(recorder.messages(),
            QStringList{"No se ha podido enviar el spot: la sesión SSH no ha entrado en la "
                        "cuenta del servidor\n\nEl slot 14 Mhz SSB queda ocupado a tu nombre."});
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250"));
  EXPECT_EQ(Module1::cancelado, 0);

  Module1::session = session_.get();
  hand(QStringLiteral("14"));
  run([&](cluster* w) {
    fillAndPress(w, QStringLiteral("14250"), QStringLiteral("QRV"), "PushButton1");
  });
  EXPECT_EQ(log.await(m).size(), 1);
}

}  // namespace

namespace {

// A NUL cannot reach a script inside an argument: such a spot is reported as
// not sent, and the next try with a clean text goes out.
TEST_F(SpotCommand, ATextWithANulIsRefusedAndTheSessionLivesOn) {
  const QString m = marker();
  Module1::Clusterspotglobal = m;
  Module1::Clusterdirglobal = QStringLiteral("dx.example.org") + QChar(0) + QStringLiteral("; id");
  run([&](cluster* w) {
    fillAndPress(w, QStringLiteral("14250"), QStringLiteral("QRV"), "PushButton1");
    ASSERT_EQ(recorder.messages().size(), 1);
    EXPECT_TRUE(
        recorder.messages()[0].startsWith(QStringLiteral("No se ha podido enviar el spot: ")));
    EXPECT_FALSE(w->isClosed());
    Module1::Clusterdirglobal = QStringLiteral("dx.example.org");
    spotdriver::click(w, "PushButton1");
  });
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(onlyCall(m).args[3], QStringLiteral("dx.example.org"));
}

}  // namespace

namespace {

// A cluster session is line-based: a line break in a text would be a second
// cluster command. Such texts, and texts longer than the slot's column, are
// refused before anything is sent or written; mended, the spot goes out.
TEST_F(SpotCommand, ControlCharactersAndOverlongTextsAreRefusedBeforeSending) {
  const QString m = marker();
  Module1::Clusterspotglobal = m;
  const struct {
    QString frequency, comment, message;
  } cases[] = {
      {"14250\nSH/DX", "QRV",
       "La frecuencia no puede llevar caracteres de control (saltos de línea, tabuladores...)"},
      {"14250", "QRV\rDX 14000 EA9ZZZ",
       "El comentario no puede llevar caracteres de control (saltos de línea, tabuladores...)"},
      {"14250", "QRV\tfin",
       "El comentario no puede llevar caracteres de control (saltos de línea, tabuladores...)"},
      {"14250" + QString(251, 'x'), "QRV", "La frecuencia no puede tener más de 255 caracteres"},
      {"14250", QString(256, 'c'), "El comentario no puede tener más de 255 caracteres"},
  };
  using spotdriver::field;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    recorder.clear();
    run([&](cluster* w) {
      // Set whole, as a paste or another program would put them there.
      field(w, "TextField1")->setText(c.frequency);
      field(w, "TextField2")->setText(c.comment);
      spotdriver::click(w, "PushButton1");
      EXPECT_EQ(recorder.messages(), QStringList{c.message});
      EXPECT_FALSE(w->isClosed());
      spotdriver::click(w, "PushButton3");
    });
  }
  EXPECT_TRUE(log.callsWith(m).isEmpty());
}

}  // namespace

namespace {

// Through the grid: the spot goes out only for a claim whose writes were
// committed. A claim that loses the race announces nothing; a spot that fails
// after the claim leaves the slot the operator's, and says so.
class SpotAfterClaim : public SpotCommand {
 protected:
  // Clicks SSB14 and presses ENVIAR SPOT; `meanwhile` runs as the window closes.
  QString claimWithSpot(const std::function<void()>& meanwhile = [] {}) {
    const QString m = marker();
    Module1::Clusterspotglobal = m;
    modaldriver::whileOpen<cluster>(
        [&] { grid->slotButton(SlotModel::slotByName(QStringLiteral("SSB14")))->click(); },
        [&](cluster* w) {
          QObject::connect(w, &Window::closed, meanwhile);
          fillAndPress(w, QStringLiteral("14250"), QStringLiteral("QRV"), "PushButton1");
        });
    return m;
  }
  static QString occupant() {
    return testserver::db()
        .SelectSQL(QStringLiteral("SELECT SSB14 FROM SSB"))
        .ColumnAt(0)
        .StringValue();
  }
};

TEST_F(SpotAfterClaim, TheSpotGoesOutOnceTheClaimIsWritten) {
  const QString m = claimWithSpot();
  EXPECT_EQ(occupant(), QStringLiteral("EA1AAA"));
  EXPECT_EQ(onlyCall(m).args[1], QStringLiteral("14250"));
  EXPECT_TRUE(recorder.messages().isEmpty()) << recorder.messages().join('|').toStdString();
}

TEST_F(SpotAfterClaim, AClaimThatLosesTheRaceSendsNoSpot) {
  const QString lost = claimWithSpot(
      [] { testserver::sql(QStringLiteral("UPDATE `SSB` SET `SSB14`='EA2BBB' WHERE ID=1;")); });
  EXPECT_EQ(occupant(), QStringLiteral("EA2BBB"));
  EXPECT_EQ(recorder.messages(),
            QStringList{"El slot 14 Mhz SSB lo acaba de ocupar EA2BBB: no se ha guardado tu "
                        "actividad en él"});
  // A spot that follows arrives; one of the lost claim would have arrived before it.
  hand(QStringLiteral("7"));
  const QString later = send(QStringLiteral("7100"), QStringLiteral("QRV"));
  EXPECT_EQ(log.await(later).size(), 1);
  EXPECT_TRUE(log.callsWith(lost).isEmpty());
}

// The claim is committed and then the grid's reload fails: the spot has
// gone out already, and only the reload is told as failed.
TEST_F(SpotAfterClaim, TheSpotGoesOutBeforeAFailedReload) {
  Module1::secuenciaglobal = 40;  // a stale copy: the claim reloads the grid
  const QString enablement = SlotModel::enablementTable(*SlotModel::slotByName("CW14").mode);
  testserver::rootSql(QStringLiteral("ALTER TABLE %1 RENAME TO away;").arg(enablement));
  const QString m = claimWithSpot();
  testserver::rootSql(QStringLiteral("ALTER TABLE away RENAME TO %1;").arg(enablement));
  EXPECT_EQ(occupant(), QStringLiteral("EA1AAA"));
  EXPECT_EQ(onlyCall(m).args[1], QStringLiteral("14250"));
  ASSERT_EQ(recorder.messages().size(), 1);
  EXPECT_TRUE(recorder.messages()[0].startsWith("No se ha podido recargar el cuadrante: "))
      << recorder.messages()[0].toStdString();
}

TEST_F(SpotAfterClaim, AFailedSpotLeavesTheSlotClaimed) {
  MySSH2Session dead(testserver::value("VELMORA_ADDRESS"),
                     testserver::value("VELMORA_SSH_PORT").toInt(), 5);
  Module1::session = &dead;  // connected, never logged in
  claimWithSpot();
  EXPECT_EQ(occupant(), QStringLiteral("EA1AAA"));
  EXPECT_EQ(grid->slotButton(SlotModel::slotByName(QStringLiteral("SSB14")))->Caption(),
            QStringLiteral("EA1AAA"));
  EXPECT_EQ(recorder.messages(),
            QStringList{"No se ha podido enviar el spot: la sesión SSH no ha entrado en la cuenta "
                        "del servidor\n\nEl slot 14 Mhz SSB queda ocupado a tu nombre."});
}

}  // namespace
