// The spot window against the real event database: frequency checks, the
// re-read of the slot, the hand-over to the slot's handler and the poll switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "app/module1.h"
#include "db/database.h"
#include "frequencycases.h"
#include "grid/cuadrante.h"
#include "support/eventfixture.h"
#include "support/spotdriver.h"
#include "support/testserver.h"
#include "ui/dialogs.h"

using spotdriver::click;
using spotdriver::field;
using spotdriver::fillAndPress;
using spotdriver::run;

namespace {

// Text of the first message the window shows when the frequency field is left empty, before any
// band check.
const QString kEmpty = QStringLiteral("La frecuencia no puede estar vacía");
// Builds the expected refusal for a band as the window words it; for example, outOfBand("14")
// gives "Frecuencia fuera de banda de 14 Mhz".
QString outOfBand(const QString& band) {
  return QStringLiteral("Frecuencia fuera de banda de ") + band + QStringLiteral(" Mhz");
}

// Sets the shared globals that the spot window reads when it opens, so that each test only changes
// what it is about. With the defaults, the window claims 14 Mhz SSB for EA1AAA with a DXSpider
// cluster.
class SpotWindow : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    Module1::userglobal = QStringLiteral("EA1AAA");
    Module1::tituloglobal = QStringLiteral("Activación Sierra de Prueba");
    // "0" is the kind that the status label shows as DXSpider; the title-hint test shows that "1"
    // and an empty kind both read as CCC.
    Module1::Clustertipoglobal = QStringLiteral("0");
    Module1::Clusterdirglobal = QStringLiteral("dx.example.org");
    Module1::Clusterpuertoglobal = QStringLiteral("7300");
    slot(QStringLiteral("14"), QStringLiteral("SSB"));
  }
  void TearDown() override {
    EventTest::TearDown();
    // Cleared after the base teardown because AFailedReReadKeepsTheWindowOpen points DB at other
    // objects while the test runs.
    Module1::DB = nullptr;
    Module1::reset();
  }

  // The hand-over a slot's handler makes before it shows the window.
  static void slot(const QString& band, const QString& mode) {
    Module1::bandaglobal = band;
    Module1::modoglobal = mode;
    // A claim ends either with cancelado at 1 or left at 0, so it starts at 0 and every refused
    // case must set it.
    Module1::cancelado = 0;
    // A marker value: a refused or abandoned claim must leave it as it is, while an accepted one
    // overwrites it with the typed text.
    Module1::frecuglobal = QStringLiteral("earlier");
  }

  // A grid whose poll the window switches; the tests never make one otherwise.
  static QTimer* openGrid() {
    // Unlike find, get yields a grid even when none is open; the splash test shows the same
    // behaviour for progreso.
    Cuadrante* grid = Windows::get<Cuadrante>();
    QTimer* poll = grid->findChild<QTimer*>(QStringLiteral("Timer1"));
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
    // void; the callers ASSERT on the result instead.
    EXPECT_NE(poll, nullptr);
    return poll;
  }

  // Message boxes are recorded, not shown, unless a test lets them go.
  std::unique_ptr<Dialogs::Recorder> recording = std::make_unique<Dialogs::Recorder>();
  // Aliases the recorder; it must not be used after recording has been reset.
  Dialogs::Recorder& recorder = *recording;
};

// A few of the table's cases through the real window: its message and its hand-over.
const FrequencyCase kWindowFrequencies[] = {
    {"1.8", "1810", true},   {"1.8", "1809", false},   {"14", "14074 kHz", true},
    {"14", " 14074", false}, {"432", "440000", false}, {"QO100", "satélite", true},
};

TEST_F(SpotWindow, BandEdgesAcceptInsideAndRefuseBeyond) {
  for (const FrequencyCase& c : kWindowFrequencies) {
    const QString band = QString::fromUtf8(c.band);
    const QString typed = QString::fromUtf8(c.typed);
    SCOPED_TRACE(QStringLiteral("band %1, typed \"%2\"").arg(band, typed).toStdString());
    // Messages pile up across runs in one test, so each case starts from an empty list.
    recorder.clear();
    slot(band, QStringLiteral("SSB"));
    run([&](cluster* w) { fillAndPress(w, typed, {}, "PushButton2"); });
    if (c.accepted) {
      EXPECT_TRUE(recorder.messages().isEmpty()) << recorder.messages().join('|').toStdString();
      EXPECT_EQ(Module1::cancelado, 0);
      // The text is kept verbatim, so for band 14 the value stored is "14074 kHz", unit included.
      EXPECT_EQ(Module1::frecuglobal, typed);
    } else {
      // Exactly one message: a refusal is reported once and nothing else follows it.
      EXPECT_EQ(recorder.messages(), QStringList{outOfBand(band)});
      EXPECT_EQ(Module1::cancelado, 1);
      EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
    }
  }
}

// An empty field gives the empty message and then the band refusal. On QO100 there is no band
// refusal, since that band accepts even "satélite".
TEST_F(SpotWindow, EmptyFrequencyShowsBothMessagesExceptOnQO100) {
  const struct {
    const char* band;
    QStringList messages;
  } cases[] = {
      {"7", {kEmpty, outOfBand(QStringLiteral("7"))}},
      {"1.8", {kEmpty, outOfBand(QStringLiteral("1.8"))}},
      {"QO100", {kEmpty}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    // Both buttons run the same checks before any spot is sent or any claim is recorded.
    for (const char* button : {"PushButton1", "PushButton2"}) {
      recorder.clear();
      slot(QString::fromUtf8(c.band), QStringLiteral("SSB"));
      run([&](cluster* w) { fillAndPress(w, {}, QStringLiteral("comentario"), button); });
      EXPECT_EQ(recorder.messages(), c.messages) << button;
      EXPECT_EQ(Module1::cancelado, 1) << button;
      EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier")) << button;
    }
  }
}

// Without a spot the comment goes nowhere: however long, or whatever it
// holds, it does not stop the claim.
TEST_F(SpotWindow, NoSpotChecksOnlyTheFrequency) {
  // A 300-character comment and one with a newline, to show that the comment is not checked when
  // no spot is sent.
  for (const QString& comment : {QString(300, 'c'), QStringLiteral("QRV\nSH/DX")}) {
    recorder.clear();
    slot(QStringLiteral("14"), QStringLiteral("SSB"));
    run([&](cluster* w) {
      field(w, "TextField1")->setText(QStringLiteral("14250"));
      field(w, "TextField2")->setText(comment);
      click(w, "PushButton2");
    });
    EXPECT_TRUE(recorder.messages().isEmpty()) << recorder.messages().join('|').toStdString();
    EXPECT_EQ(Module1::cancelado, 0);
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250"));
  }
}

// Only an empty text counts as empty. A single blank on QO100 passes and is stored as typed,
// whereas on band 14 a leading blank in " 14074" is refused.
TEST_F(SpotWindow, ABlankIsAFrequencyText) {
  slot(QStringLiteral("QO100"), QStringLiteral("SSB"));
  run([](cluster* w) { fillAndPress(w, QStringLiteral(" "), {}, "PushButton2"); });
  EXPECT_TRUE(recorder.messages().isEmpty());
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral(" "));
}

// The slot is read again from its own table and column: free, the claim goes
// on; taken by another operator meanwhile, it ends, nothing is recorded and the
// operator is told who took it.
TEST_F(SpotWindow, ReReadEndsTheClaimWhenTheSlotWasTakenMeanwhile) {
  // Each case names the table and column that hold the slot. ECHOLINK lives in table ECHO, and
  // band 1.8 maps to column SSB1, so the column is not simply the mode followed by the band text.
  const struct {
    const char* band;
    const char* mode;
    const char* table;
    const char* column;
    const char* frequency;
  } cases[] = {
      {"14", "SSB", "SSB", "SSB14", "14200"},
      {"1.8", "SSB", "SSB", "SSB1", "1840"},
      {"QO100", "ECHOLINK", "ECHO", "ECHOQO100", "10489750"},
      {"14", "PSK31", "PSK", "PSK14", "14070"},
      {"1200", "CW", "CW", "CW1200", "1296000"},
      {"3", "DMR", "DMR", "DMR3", "3700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const QString frequency = QString::fromUtf8(c.frequency);

    // First pass, with the slot free: the claim is recorded with the typed frequency.
    slot(QString::fromUtf8(c.band), QString::fromUtf8(c.mode));
    run([&](cluster* w) { fillAndPress(w, frequency, {}, "PushButton2"); });
    EXPECT_EQ(Module1::cancelado, 0);
    EXPECT_EQ(Module1::frecuglobal, frequency);

    slot(QString::fromUtf8(c.band), QString::fromUtf8(c.mode));
    run([&](cluster* w) {
      // Runs while the window is open, after it has read the slot and before the press, so only
      // the re-read made at the press can see the other operator in row 1.
      testserver::sql(QStringLiteral("UPDATE `%1` SET `%2`='EA2BBB' WHERE ID=1;")
                          .arg(QString::fromUtf8(c.table), QString::fromUtf8(c.column)));
      fillAndPress(w, frequency, {}, "PushButton2");
    });
    EXPECT_EQ(Module1::cancelado, 1);
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
    // The message names band and mode as handed over; for example, "El slot 14 Mhz SSB lo acaba de
    // ocupar EA2BBB: …".
    EXPECT_EQ(recorder.messages(),
              QStringList{QStringLiteral("El slot %1 Mhz %2 lo acaba de ocupar EA2BBB: no se ha "
                                         "guardado tu actividad en él")
                              .arg(QString::fromUtf8(c.band), QString::fromUtf8(c.mode))});
    recorder.clear();
  }
}

TEST_F(SpotWindow, ASlotTableWithoutItsRowEndsTheClaim) {
  // With no row left in the slot's table, the re-read finds nothing to check, and the claim ends
  // without any message.
  testserver::sql(QStringLiteral("DELETE FROM `SSB`;"));
  run([](cluster* w) { fillAndPress(w, QStringLiteral("14200"), {}, "PushButton2"); });
  EXPECT_EQ(Module1::cancelado, 1);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
  EXPECT_TRUE(recorder.messages().isEmpty());
}

// A failed check and a slot taken meanwhile: the checks' messages only.
TEST_F(SpotWindow, FailedCheckAndTakenSlotShowOnlyTheCheck) {
  // The slot is already taken, but 7050 is outside band 14. The frequency check refuses first, so
  // no taken-slot message is added.
  testserver::sql(QStringLiteral("UPDATE `SSB` SET `SSB14`='EA2BBB' WHERE ID=1;"));
  run([](cluster* w) { fillAndPress(w, QStringLiteral("7050"), {}, "PushButton2"); });
  EXPECT_EQ(recorder.messages(), QStringList{outOfBand(QStringLiteral("14"))});
  EXPECT_EQ(Module1::cancelado, 1);
}

TEST_F(SpotWindow, ShowsTheSlotTheClusterAndTheTitleHint) {
  const struct {
    const char* kind;
    const char* status;
  } kinds[] = {
      {"0", "Cluster configurado: DXSpider dx.example.org 7300"},
      {"1", "Cluster configurado: CCC dx.example.org 7300"},
      {"", "Cluster configurado: CCC dx.example.org 7300"},
  };
  for (const auto& k : kinds) {
    Module1::Clustertipoglobal = QString::fromUtf8(k.kind);
    slot(QStringLiteral("1.8"), QStringLiteral("SSB"));
    // Set to 1 beforehand so that the check inside the window shows that opening it resets the
    // flag to 0.
    Module1::cancelado = 1;  // the window clears it when it opens
    run([&](cluster* w) {
      EXPECT_EQ(Module1::cancelado, 0);
      EXPECT_EQ(w->windowTitle(),
                QStringLiteral("Frecuencia obligatoria y envío opcional al cluster"));
      EXPECT_EQ(w->content()->size(), QSize(842, 428));
      EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
      EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
      EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
      EXPECT_EQ(w->control<QLabel>(QStringLiteral("Label7"))->text(),
                QStringLiteral("1.8 Mhz SSB"));
      EXPECT_EQ(w->control<QLabel>(QStringLiteral("Label5"))->text(), QString::fromUtf8(k.status));
      EXPECT_EQ(field(w, "TextField2")->placeholderText(), Module1::tituloglobal);
      EXPECT_TRUE(field(w, "TextField1")->text().isEmpty());
      EXPECT_TRUE(field(w, "TextField1")->placeholderText().isEmpty());
      EXPECT_EQ(w->focusWidget(), field(w, "TextField1"));
      EXPECT_EQ(spotdriver::button(w, "PushButton1")->text(), QStringLiteral("ENVIAR SPOT"));
      EXPECT_EQ(spotdriver::button(w, "PushButton2")->text(), QStringLiteral("NO ENVIAR SPOT"));
      EXPECT_EQ(spotdriver::button(w, "PushButton3")->text(), QStringLiteral("CANCELAR"));
      EXPECT_TRUE(spotdriver::button(w, "PushButton1")->isDefault());
      click(w, "PushButton3");
    });
  }
}

TEST_F(SpotWindow, TabGoesFrequencySendNoSendCommentCancel) {
  run([](cluster* w) {
    // Walks the focus chain from the frequency field until it comes back round, keeping only
    // tab-focusable widgets inside the content. This leaves out anything the window frame adds.
    QStringList order;
    QWidget* start = field(w, "TextField1");
    QWidget* next = start;
    do {
      if (next->focusPolicy() & Qt::TabFocus && w->content()->isAncestorOf(next))
        order << next->objectName();
      next = next->nextInFocusChain();
    } while (next != start);
    EXPECT_EQ(order, (QStringList{"TextField1", "PushButton1", "PushButton2", "TextField2",
                                  "PushButton3"}));
    click(w, "PushButton3");
  });
}

// Each claim gets a fresh window: nothing typed carries over.
TEST_F(SpotWindow, ASecondClaimGetsAFreshWindow) {
  run([](cluster* w) {
    fillAndPress(w, QStringLiteral("14250"), QStringLiteral("hola"), "PushButton2");
  });
  // The second claim uses a different band and mode, so the label also proves that the new window
  // was built for the new hand-over.
  slot(QStringLiteral("7"), QStringLiteral("CW"));
  run([](cluster* w) {
    EXPECT_TRUE(field(w, "TextField1")->text().isEmpty());
    EXPECT_TRUE(field(w, "TextField2")->text().isEmpty());
    EXPECT_EQ(w->control<QLabel>(QStringLiteral("Label7"))->text(), QStringLiteral("7 Mhz CW"));
    click(w, "PushButton3");
  });
}

// CANCELAR, Escape and a close from the desktop all give the claim up, even
// with a valid frequency typed, and switch the poll back on.
TEST_F(SpotWindow, CancelEscapeAndCloseGiveTheClaimUp) {
  QTimer* poll = openGrid();
  ASSERT_NE(poll, nullptr);
  // The poll must be running beforehand, otherwise seeing it stopped inside the window and running
  // again afterwards would prove nothing.
  ASSERT_TRUE(poll->isActive());
  const std::pair<const char*, std::function<void(cluster*)>> ways[] = {
      {"CANCELAR", [](cluster* w) { click(w, "PushButton3"); }},
      {"Escape in the frequency field",
       [](cluster* w) { QTest::keyClick(field(w, "TextField1"), Qt::Key_Escape); }},
      {"Escape on a button",
       [](cluster* w) { QTest::keyClick(spotdriver::button(w, "PushButton2"), Qt::Key_Escape); }},
      {"window closed", [](cluster* w) { w->close(); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    slot(QStringLiteral("14"), QStringLiteral("SSB"));
    // The init-capture copies the function, because a structured binding cannot be captured
    // directly before C++20.
    run([&, way = way](cluster* w) {
      EXPECT_FALSE(poll->isActive());
      // A valid frequency is typed so that giving up is shown to win over input that would
      // otherwise be accepted.
      spotdriver::type(field(w, "TextField1"), QStringLiteral("14250"));
      way(w);
    });
    EXPECT_EQ(Module1::cancelado, 1);
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
    EXPECT_TRUE(poll->isActive());
  }
  EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(SpotWindow, EveryEndingSwitchesThePollBackOn) {
  QTimer* poll = openGrid();
  ASSERT_NE(poll, nullptr);
  const struct {
    const char* band;
    const char* frequency;
    const char* button;
    int cancelado;
  } endings[] = {
      {"14", "14250", "PushButton2", 0},  // recorded
      {"14", "7050", "PushButton2", 1},   // refused
      {"14", "", "PushButton1", 1},       // empty
      {"14", "14250", "PushButton3", 1},  // cancelled
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.button);
    slot(QString::fromUtf8(e.band), QStringLiteral("SSB"));
    run([&](cluster* w) {
      EXPECT_FALSE(poll->isActive());
      fillAndPress(w, QString::fromUtf8(e.frequency), {}, e.button);
    });
    EXPECT_TRUE(poll->isActive());
    EXPECT_EQ(Module1::cancelado, e.cancelado);
  }
}

TEST_F(SpotWindow, NeverOpensAGrid) {
  // No openGrid here, so any Cuadrante found afterwards could only have been made by the window.
  run([](cluster* w) { fillAndPress(w, QStringLiteral("14250"), {}, "PushButton2"); });
  EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);
}

// Return in the frequency field presses ENVIAR SPOT; without an SSH session
// the spot cannot go, which only ENVIAR SPOT tries.
TEST_F(SpotWindow, ReturnPressesSendAndAFailedSpotKeepsTheWindowOpen) {
  QTimer* poll = openGrid();
  ASSERT_NE(poll, nullptr);
  // Without an SSH session, sending the spot fails; only ENVIAR SPOT attempts it.
  Module1::session = nullptr;
  run([&](cluster* w) {
    spotdriver::type(field(w, "TextField1"), QStringLiteral("14250.5"));
    // Return reaches PushButton1 because that button is the default one, as the title-hint test
    // checks.
    QTest::keyClick(field(w, "TextField1"), Qt::Key_Return);
    ASSERT_EQ(recorder.messages().size(), 1);
    EXPECT_TRUE(
        recorder.messages()[0].startsWith(QStringLiteral("No se ha podido enviar el spot: ")));
    EXPECT_FALSE(w->isClosed());
    EXPECT_FALSE(poll->isActive());
    // The frequency is already stored and cancelado is still 0 after the failed send, so the claim
    // was accepted before the spot was tried.
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250.5"));
    EXPECT_EQ(Module1::cancelado, 0);
    // The operator can still claim without a spot.
    click(w, "PushButton2");
  });
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250.5"));
  EXPECT_TRUE(poll->isActive());
}

// A failed re-read is reported with the database's text; nothing is recorded
// and the window stays open with the poll off.
TEST_F(SpotWindow, AFailedReReadKeepsTheWindowOpen) {
  QTimer* poll = openGrid();
  ASSERT_NE(poll, nullptr);
  // A database that was never connected. It is swapped in only inside run, so the window opens
  // against the real database and meets the unconnected one at the re-read.
  Database unconnected;
  run([&](cluster* w) {
    Module1::DB = &unconnected;
    fillAndPress(w, QStringLiteral("14250"), {}, "PushButton2");
    EXPECT_EQ(recorder.messages().size(), 1);
    EXPECT_FALSE(w->isClosed());
    EXPECT_FALSE(poll->isActive());
    EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
    EXPECT_EQ(Module1::cancelado, 0);

    // With no database at all, the press still reports once and keeps the window open.
    Module1::DB = nullptr;
    recorder.clear();
    click(w, "PushButton2");
    EXPECT_EQ(recorder.messages().size(), 1);
    EXPECT_FALSE(w->isClosed());

    // Once the real database is back, the same press records the claim and closes the window.
    Module1::DB = &testserver::db();
    click(w, "PushButton2");
  });
  EXPECT_EQ(Module1::cancelado, 0);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("14250"));
  EXPECT_TRUE(poll->isActive());
}

// A close from the desktop while a message of the window is on screen ends the
// claim there: the flow does not go on behind a window that is gone.
TEST_F(SpotWindow, ClosedFromTheDesktopWhileAMessageIsShown) {
  // Real QMessageBox windows are needed here, so the recorder is dropped.
  recording.reset();
  int boxes = 0;
  QTimer watcher;
  // Checks every 20 ms for the active modal box. The "seen" property makes sure each box is
  // counted only once, however many ticks find it.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("seen").toBool()) return;
    box->setProperty("seen", true);
    if (++boxes == 1) {
      // Only the first box closes the spot window; later boxes, if any, are just dismissed.
      if (cluster* w = Windows::find<cluster>()) w->close();
    }
    // The box is the context object, so if the box is destroyed first the pending call is dropped.
    QTimer::singleShot(100, box, [box] { box->done(QMessageBox::Ok); });
  });
  watcher.start(20);
  // An empty frequency on band 14 would normally give two messages, the empty one and the band
  // refusal. Counting one box shows that the close ended the flow after the first.
  run([](cluster* w) { fillAndPress(w, {}, {}, "PushButton2"); });
  watcher.stop();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(Module1::cancelado, 1);
  EXPECT_EQ(Module1::frecuglobal, QStringLiteral("earlier"));
}

}  // namespace
