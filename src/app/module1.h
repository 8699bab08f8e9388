#pragma once
// The program's process-wide state, read and written by name from every window,
// and the activity-log routines that record claims and releases.

#include <QString>
#include <functional>

#include "db/eventstore.h"
#include "db/slotmodel.h"

class Database;
class MySSH2Session;

struct Module1 {
  // The server link, made once at start-up and kept until exit.
  static inline Database* DB = nullptr;
  static inline MySSH2Session* session = nullptr;

  // The logged-in user: every login sets all four from the account it
  // verified, and the end of a session clears them, so nothing of one
  // person's session reaches the next.
  static inline QString userglobal;
  static inline QString nombreglobal;
  static inline QString adminglobal;  // kAdministrator: administrator
  static inline QString passglobal;
  // The administrator flag as a user's row (Usuarios.Admin) holds it.
  static inline const QString kAdministrator = QStringLiteral("1");
  static bool isAdmin() { return adminglobal == kAdministrator; }
  static void setUser(const EventStore::UserAccount& account);
  static void clearUser();

  // This client's copies of the event settings.
  static inline QString tituloglobal;
  static inline QString QTCglobal;
  static inline QString Clusterdirglobal;
  static inline QString Clusterpuertoglobal;
  static inline QString Clustertipoglobal;
  static inline QString Clustermycglobal;
  static inline QString Clusterspotglobal;
  static inline QString Clusterpassglobal;
  // The six Cluster*global copies as one record, and a record stored into them.
  static EventSettings::Cluster clusterSettings();
  static void setClusterSettings(const EventSettings::Cluster& cluster);

  static inline const QString miver = QStringLiteral("156");
  static inline QString miverglobal;
  static inline qint64 secuenciaglobal = 0;

  // The event server's address as the local settings hold it: the chat page is served there.
  static inline QString servidorglobal;

  // Hand-over between a slot's click handler and the spot window.
  static inline QString bandaglobal;
  static inline QString modoglobal;
  static inline QString frecuglobal;
  static inline int cancelado = 0;
  // The spot the spot window was asked to send: the claim sends it once its
  // writes are committed, so a claim that loses a race announces nothing.
  // Returns the failure to tell, empty when the spot went out. Empty: no spot.
  static inline std::function<QString()> enviospotglobal;

  // What the operator is told when another operator took the handed-over slot first.
  static QString slotTakenMessage(const QString& holder);

  // The event database; a DatabaseException when start-up made no connection
  // or once the program has begun to end.
  static Database& db();
  // The event database's statements, on that connection.
  static EventStore store() { return EventStore(db()); }

  // Every field back to its value at start (the link objects are not freed).
  static void reset();

  // Callsigns and passwords are compared and stored in this one upper-case form.
  static QString Uppercase(const QString& text);

  // "14 dic 2026 23:12:29" -> "20261214 2312".
  static QString date2log(const QString& clickText);
  // One activity record: its day comes from the clock, its time from the click.
  static LogRecord logRecord(const QString& clickText, const QString& callsign, const QString& band,
                             const QString& mode, const QString& flag);
  // Appends that record.
  static void Loguea(const QString& clickText, const QString& callsign, const QString& band,
                     const QString& mode, const QString& flag);
  // Adds the occupant's minutes on the slot of `band` and `mode` to today's Chart row.
  static void Logueachart(const QString& callsign, const QString& band, const QString& mode);
};
