// The spot window's decisions without a window: the band check and the
// remote command line.
#include <gtest/gtest.h>

#include "frequencycases.h"
#include "spot/spotlogic.h"
#include "support/qtprint.h"

using namespace SpotLogic;

// Each row of kFrequencies gives a band, the text as typed and whether withinBand must accept it.
// The failure message names the band and the quoted text, so a failing row can be found in the
// table.
TEST(SpotLogic, BandEdgesAcceptInsideAndRefuseBeyond) {
  for (const FrequencyCase& c : kFrequencies) {
    const QString band = QString::fromUtf8(c.band);
    const QString typed = QString::fromUtf8(c.typed);
    EXPECT_EQ(withinBand(band, typed), c.accepted) << c.band << " \"" << c.typed << "\"";
  }
}

// The rows show that only a leading number counts. "14074.5 kHz" gives 14074.5, and a trailing dot
// still gives 14074. A comma ends the number at 14074. A leading blank, empty text or a leading
// dot gives 0.
TEST(SpotLogic, FrequencyValueTakesTheLeadingNumber) {
  const struct {
    const char* typed;
    double value;
  } cases[] = {{"14074.5 kHz", 14074.5},
               {"14074.", 14074},
               {"14074,5", 14074},
               {" 14074", 0},
               {"", 0},
               {".5", 0}};
  // An exact comparison of doubles holds here because 14074.5, 14074 and 0 are all exact in binary
  // floating point.
  for (const auto& c : cases)
    EXPECT_EQ(frequencyValue(QString::fromUtf8(c.typed)), c.value) << c.typed;
}

TEST(SpotLogic, ShellQuotingKeepsEveryTextOneArgument) {
  EXPECT_EQ(shellQuoted(QStringLiteral("a b")), QStringLiteral("'a b'"));
  // Inside single quotes a quote cannot be escaped. The quote is closed, an escaped quote is
  // added, and the quote is reopened, so it's becomes 'it'\''s'.
  EXPECT_EQ(shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
  // Empty text still yields '' so that it stays one argument and does not vanish from the command
  // line.
  EXPECT_EQ(shellQuoted(QString()), QStringLiteral("''"));
  // Inside single quotes the shell expands neither $( ) nor backticks, so the text stays literal.
  EXPECT_EQ(shellQuoted(QStringLiteral("$(rm -rf ~);`x`")), QStringLiteral("'$(rm -rf ~);`x`'"));
}

// Tipo "0" with no password runs velmora2dxs. With a password it runs velmora2dxspass and adds the
// password as the last argument. Tipo "1" runs velmora2ccc and leaves the password out. A myc of
// "*" is replaced by the operator's call, EA1AAA.
TEST(SpotLogic, ScriptFollowsClusterKindAndPassword) {
  const struct {
    const char* tipo;
    const char* pass;
    const char* myc;
    const char* command;
  } cases[] = {
      {"0", "", "EA4URE",
       "/home/kalvor/velmora2dxs 'EA4URE' '14074' 'hola' 'dx.example' '7300' 'AO1X'"},
      {"0", "secreto", "*",
       "/home/kalvor/velmora2dxspass 'EA1AAA' '14074' 'hola' 'dx.example' '7300' 'AO1X' 'secreto'"},
      {"1", "secreto", "EA4URE",
       "/home/kalvor/velmora2ccc 'EA4URE' '14074' 'hola' 'dx.example' '7300' 'AO1X'"},
  };
  for (const auto& c : cases) {
    // The designated initializers name each field, so the order of the struct's members does not
    // matter here.
    const ClusterSettings cluster{.dir = QStringLiteral("dx.example"),
                                  .puerto = QStringLiteral("7300"),
                                  .tipo = QLatin1String(c.tipo),
                                  .myc = QLatin1String(c.myc),
                                  .spot = QStringLiteral("AO1X"),
                                  .pass = QLatin1String(c.pass)};
    // The expected arguments follow in this order: the caller, the frequency, the comment, the
    // cluster address, the port and the spot field.
    EXPECT_EQ(spotCommand(cluster, QStringLiteral("EA1AAA"), QStringLiteral("14074"),
                          QStringLiteral("hola")),
              QLatin1String(c.command));
  }
}

// A command that may have gone out says so, so a second press is a choice.
TEST(SpotLogic, AFailureSaysWhetherTheSpotMayHaveGoneOut) {
  const QString reason = QStringLiteral("el servidor no respondió a tiempo");
  // With true, the text adds a warning to check the cluster before sending again.
  EXPECT_EQ(spotFailure(reason, true),
            "No se ha podido confirmar el envío del spot: el servidor no respondió a tiempo. "
            "Puede que el spot haya llegado al cluster; compruébalo antes de enviarlo otra vez.");
  // With false, it gives only the reason, and no full stop is added.
  EXPECT_EQ(spotFailure(QStringLiteral("el servidor rechazó la orden"), false),
            "No se ha podido enviar el spot: el servidor rechazó la orden");
}
