/*
 * Turns the spot window's typed text into checks and a remote command. frequencyValue parses the
 * leading number, withinBand compares it with the band's edges from SlotModel, and textProblem
 * bounds the length before handing control-character checks to controlCharacterProblem.
 * spotCommand builds one shell line from the cluster settings, quoting each argument with
 * shellQuoted, while spotFailure only phrases an SSH error for the operator. No function keeps
 * state; each works on its arguments and the band table.
 */
#include "spot/spotlogic.h"

#include <QStringList>
#include <charconv>
#include <limits>

#include "ui/controls.h"

namespace SpotLogic {

namespace {
const QString kScriptFolder = QStringLiteral("/home/kalvor/");
}

double frequencyValue(const QString& text) {
  qsizetype end = 0;
  auto digitAt = [&text](qsizetype i) {
    return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
  };
  while (digitAt(end)) ++end;
  if (end == 0) return 0;
  // A period counts only when a digit follows it, so "14." stops at end 2 and gives 14, while
  // "14.5" gives 14.5.
  if (end + 1 < text.size() && text[end] == QLatin1Char('.') && digitAt(end + 1)) {
    end += 1;
    while (digitAt(end)) ++end;
  }
  const QByteArray number = text.left(end).toLatin1();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.constData(), number.constData() + number.size(),
                                         value, std::chars_format::fixed);
  // Digits only, so the one way to fail is a number too large for a double.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  return value;
}

bool withinBand(const QString& bandLabel, const QString& typed) {
  const SlotModel::Band* band = SlotModel::bandByLabel(bandLabel);
  if (!band || !band->hasEdges()) return true;
  const double value = frequencyValue(typed);
  return value >= band->lowerKhz && value <= band->upperKhz;
}

QString textProblem(const QString& what, const QString& text) {
  if (text.size() > kMaxTextLength)
    return what + QStringLiteral(" no puede tener más de %1 caracteres").arg(kMaxTextLength);
  return controlCharacterProblem(what, text);
}

QString spotFailure(const QString& sshReason, bool mayHaveRun) {
  if (mayHaveRun)
    return QStringLiteral("No se ha podido confirmar el envío del spot: ") + sshReason +
           QStringLiteral(
               ". Puede que el spot haya llegado al cluster; compruébalo antes de "
               "enviarlo otra vez.");
  return QStringLiteral("No se ha podido enviar el spot: ") + sshReason;
}

QString shellQuoted(const QString& text) {
  QString quoted = text;
  // Each quote becomes '\'', which closes the quoting, adds an escaped quote and reopens it, so
  // O'Neil goes out as 'O'\''Neil'.
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString spotCommand(const ClusterSettings& cluster, const QString& operatorCall,
                    const QString& frequency, const QString& comment) {
  // A login of "*" means the operator's own call.
  const QString login = cluster.myc == QLatin1String("*") ? operatorCall : cluster.myc;
  QStringList args{login, frequency, comment, cluster.dir, cluster.puerto, cluster.spot};
  QString script;
  if (cluster.tipo != QLatin1String("0")) {
    // A CC Cluster never gets a password, even when one is stored.
    script = QStringLiteral("velmora2ccc");
  } else if (cluster.pass.isEmpty()) {
    script = QStringLiteral("velmora2dxs");
  } else {
    script = QStringLiteral("velmora2dxspass");
    // Only this script gets the password, as a seventh argument after the six shared ones.
    args << cluster.pass;
  }
  QString command = kScriptFolder + script;
  // Every argument is quoted, empty ones included, so an empty comment still holds its place as
  // ''.
  for (const QString& a : args) command += QLatin1Char(' ') + shellQuoted(a);
  return command;
}

}  // namespace SpotLogic
