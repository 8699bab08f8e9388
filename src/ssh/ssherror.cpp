/*
 * Maps each Error code to the Spanish text shown to the user.
 */
#include "ssh/ssherror.h"

namespace sshlayer {

QString describe(Error code) {
  switch (code) {
    case Ok:
      // Success yields an empty text, so a caller may show describe() without checking the code
      // first.
      return {};
    case BadAddress:
      return QStringLiteral("la dirección o el puerto del servidor no son válidos");
    case Refused:
      return QStringLiteral("el servidor rechazó la conexión");
    case TimedOut:
      return QStringLiteral("el servidor no respondió a tiempo");
    case NoSession:
      return QStringLiteral("no hay conexión con el servidor");
    case Handshake:
      return QStringLiteral("falló la negociación SSH con el servidor");
    case NotLoggedIn:
      return QStringLiteral("la sesión SSH no ha entrado en la cuenta del servidor");
    case LoginRefused:
      return QStringLiteral("el servidor rechazó el acceso de la cuenta");
    case LoginFailed:
      return QStringLiteral("se interrumpió el acceso a la cuenta del servidor");
    case Forwarding:
      return QStringLiteral("la sesión SSH ya está en uso por el reenvío");
    case LinkLost:
      // The LinkLost text asks the user to restart the program, because this session does not
      // reconnect by itself.
      return QStringLiteral("se perdió la conexión SSH con el servidor; reinicia el programa");
    case ChannelRefused:
      return QStringLiteral("el servidor no abrió un canal para la orden");
    case CommandRefused:
      return QStringLiteral("el servidor rechazó la orden");
    case Closed:
      return QStringLiteral("la sesión SSH está cerrada");
    case AlreadyRunning:
      return QStringLiteral("el reenvío ya está en marcha");
    case BadLocalAddress:
      return QStringLiteral("la dirección o el puerto local del reenvío no son válidos");
    case LocalPortTaken:
      return QStringLiteral("otro programa ya usa el puerto local del reenvío");
    case LocalListen:
      return QStringLiteral("no se puede abrir el puerto local del reenvío");
    case Internal:
      return QStringLiteral("falta memoria o recursos del sistema");
  }
  // An int cast to Error that matches no enumerator falls through the switch and ends here with a
  // generic text.
  return QStringLiteral("error desconocido de la conexión SSH");
}

}  // namespace sshlayer
