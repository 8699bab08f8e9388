#pragma once
// Every statement of the event database, as a named operation. Windows and
// routines call these; no SQL text lives anywhere else. Identifiers come from
// the slot model only and every value is bound. Each operation throws
// DatabaseException when its statement fails.

#include <QString>
#include <array>
#include <optional>

#include "db/database.h"
#include "db/slotmodel.h"

// The settings row of Preferencias as stored.
struct EventSettings {
  QString titulo;
  QString qtc;
  QString version;  // the latest published version
  QString clusterDir;
  QString clusterMyc;
  QString clusterSpot;
  QString clusterTipo;
  QString clusterPuerto;
  QString clusterPass;
};

// One record of the activity log.
struct LogRecord {
  QString date;  // YYYYMMDD
  QString hora;  // HHMM
  QString callsign;
  QString band;
  QString mode;
  QString flag;  // "1": claim, "0": release
};

class EventStore {
 public:
  explicit EventStore(Database& db) : db_(db) {}

  // --- Preferencias -------------------------------------------------------
  // The last settings row returned; none when the table is empty.
  std::optional<EventSettings> readSettings();
  // The change counter of the last settings row; none when there is no row.
  std::optional<qint64> readCounter();
  // Added in the database itself, so two clients incrementing at once both count.
  void bumpCounter();

  // --- slot tables --------------------------------------------------------
  // Every row of a mode's slot table and of its enablement table.
  RowSet readSlotTable(const SlotModel::Mode& mode);
  RowSet readEnablementTable(const SlotModel::Mode& mode);
  // A slot's occupant column as stored: the table's last row, empty with no row.
  QString slotOccupant(const SlotModel::Slot& slot);
  // Takes the slot for `callsign` only while it is free, its three columns in
  // one statement (all or nothing); false when another client took it first.
  bool claimIfFree(const SlotModel::Slot& slot, const QString& callsign, const QString& since,
                   const QString& frequency);
  // Frees the slot: occupant "LIBRE", since-when and frequency empty, in one statement.
  void releaseSlot(const SlotModel::Slot& slot);

  // --- Busy: the one-slot rule ----------------------------------------------
  qint64 busyCount(const QString& callsign);
  // Adds the callsign's one row; false when it already has one (checked in the
  // statement itself and by the table's key, so two claims at once add one).
  bool addBusy(const QString& callsign);
  void removeBusy(const QString& callsign);

  // --- Usuarios -----------------------------------------------------------
  RowSet findUser(const QString& callsign);

  // --- Log and Chart --------------------------------------------------------
  void appendLog(const LogRecord& record);
  // The callsign's latest record on a mode (date and hora), if any.
  std::optional<LogRecord> latestLog(const QString& callsign, const QString& mode);
  qint64 chartRowCount(const QString& day);
  void insertChartRow(const QString& day, const SlotModel::Slot& slot, qint64 minutes);
  // Added in the database itself (NULL counts as 0), so two releases at once
  // both count; one row only, so a day inserted twice is not counted twice.
  void addChartMinutes(const QString& day, const SlotModel::Slot& slot, qint64 minutes);

  // --- administration: users, title, message, cluster settings ---------------
  // (eventstore_admin.cpp)

  // --- activity log window and purge ------------------------------------------
  // (eventstore_log.cpp)

  // --- statistics ----------------------------------------------------------------
  // (eventstore_stats.cpp)

  // --- slot enablement editor ---------------------------------------------------
  // (eventstore_editor.cpp)

 private:
  Database& db_;
};
