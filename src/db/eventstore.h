#pragma once
// Every statement of the event database, as a named operation. Windows and
// routines call these; no SQL text lives anywhere else. Identifiers come from
// the slot model only and every value is bound. Each operation throws
// DatabaseException when its statement fails.

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "db/database.h"
#include "db/slotmodel.h"

// The settings row of Preferencias as stored.
struct EventSettings {
  // The DX-cluster settings, which a spot is sent with.
  struct Cluster {
    QString dir;
    QString puerto;
    QString tipo;  // "0": DX Spider, anything else: CC Cluster
    QString myc;   // the cluster login; "*": the operator's callsign
    QString spot;  // the spotted callsign
    QString pass;
  };
  QString titulo;
  QString qtc;
  QString version;  // the latest published version
  Cluster cluster;
};

// One record of the activity log.
struct LogRecord {
  QString date{};  // YYYYMMDD
  QString hora{};  // HHMM
  QString callsign{};
  QString band{};
  QString mode{};
  QString flag{};  // "1": claim, "0": release
};

// Every activity record as the server sent it: each value's bytes reached by
// record and field without a conversion, so a big log is neither turned into
// a value per cell nor held twice.
class LogTable {
 public:
  // The log's columns, in the order the viewer shows them.
  enum Field { Id, Date, Hora, Callsign, Band, Mode, Flag, FieldCount };

  int RowCount() const { return rows_.RowCount(); }
  // A value's bytes as stored (text in UTF-8); NULL reads as empty.
  QByteArrayView Value(int record, Field field) const { return rows_.Value(record, at_[field]); }

 private:
  friend class EventStore;
  RawRowSet rows_;
  std::array<int, FieldCount> at_{};  // where each field stands in rows_
};

class EventStore {
 public:
  explicit EventStore(Database& db) : db_(db) {}

  // --- Preferencias -------------------------------------------------------
  // The last settings row returned; none when the table is empty.
  std::optional<EventSettings> readSettings();
  // The change counter of the last settings row; none when there is no row.
  std::optional<qint64> readCounter();
  // Added in the database itself, so two clients incrementing at once both
  // count; returns the value written, learnt in the same round trip.
  qint64 bumpCounter();

  // The writes of one claim or release: all of them or none. Rolled back when
  // it ends uncommitted (a failed statement, a lost race, a lost connection),
  // so a caller that ends its scope before telling the user anything keeps
  // nothing locked while a message is on screen.
  class Transaction {
   public:
    explicit Transaction(EventStore& store);
    // A claim's: it also holds the one-slot lock of `callsign` until it ends,
    // so that a second claim of the callsign (another machine, a quick second
    // click) checks Busy only once this one has committed or rolled back.
    // Waits as long as a row lock may; a lock not had then is a busy row
    // (DatabaseException::kLockWaitTimeout).
    Transaction(EventStore& store, const QString& callsign);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Commits with the change counter's increment, in one round trip;
    // returns the counter's value written.
    qint64 commitBumpingCounter();

   private:
    Database& db_;
    QStringList atEnd_;  // what lets go of the transaction's own locks
    bool open_ = true;
  };

  // The link was lost while the commit was under way: the server may have
  // committed or not, and nobody can tell until the data is read again.
  class UnknownCommit : public DatabaseException {
   public:
    explicit UnknownCommit(const DatabaseException& e) : DatabaseException(e) {}
  };

  // Runs one click's transaction (`writes` opens, writes and commits it).
  // A deadlock makes the server roll the whole of it back, and its writes did
  // nothing wrong: they run once more, silently. A second failure is thrown.
  template <typename Writes>
  static auto againAfterDeadlock(Writes writes) -> decltype(writes()) {
    try {
      return writes();
    } catch (const DatabaseException& e) {
      if (e.ErrorNumber != DatabaseException::kDeadlock) throw;
    }
    return writes();
  }

  // --- slot tables --------------------------------------------------------
  // Every row of a mode's slot table and of its enablement table.
  RowSet readSlotTable(const SlotModel::Mode& mode);
  RowSet readEnablementTable(const SlotModel::Mode& mode);
  // Every mode's slot table then its enablement table, mode by mode in model
  // order, in one round trip; up to the first table that failed.
  Database::Results readAllSlotTables();
  // A slot's occupant column as stored: the table's last row, empty with no row.
  QString slotOccupant(const SlotModel::Slot& slot);
  // What a click on a slot needs in one round trip: its occupant as above and
  // how many Busy rows `callsign` holds (0 when the slot table has no row).
  struct SlotAtClick {
    QString occupant;
    qint64 busyRows = 0;
  };
  SlotAtClick slotAtClick(const SlotModel::Slot& slot, const QString& callsign);
  // Takes the slot for `callsign` only while it is free, its three columns in
  // one statement (all or nothing); false when another client took it first.
  bool claimIfFree(const SlotModel::Slot& slot, const QString& callsign, const QString& since,
                   const QString& frequency);
  // Frees the slot from `occupant` (the value read at the click; empty stands
  // for empty or NULL): occupant "LIBRE", since-when and frequency empty, in
  // one statement. False when the slot no longer holds that occupant.
  bool releaseSlot(const SlotModel::Slot& slot, const QString& occupant);

  // --- Busy: the one-slot rule ----------------------------------------------
  // Adds the callsign's one row; false when it already has one. Inside a
  // claim's Transaction, which holds the callsign's one-slot lock: the check
  // reads what is committed, so it takes no lock at all and claims of
  // different operators never wait for each other here. The table needs no
  // key; where it has a unique one, a row added meanwhile by a client that
  // takes no lock is refused by the key, and counts as one found.
  bool addBusy(const QString& callsign);
  void removeBusy(const QString& callsign);

  // A claim's writes, one transaction: the one-slot rule's Busy row, the
  // activity record, then the slot's columns only while it is free (written
  // last, so a claim in the same mode waits on its row for one round trip),
  // then the commit with the counter's increment. Nothing stays written
  // unless the outcome is Claimed; `counter` then holds the value written.
  enum class ClaimOutcome { Claimed, OneSlotOnly, Taken };
  struct ClaimWrites {
    QString callsign;
    QString since;  // "Activo desde " and the click's date-time text
    QString frequency;
    LogRecord record;  // the claim's activity record
  };
  ClaimOutcome claimSlot(const SlotModel::Slot& slot, const ClaimWrites& claim, qint64& counter);

  // --- Usuarios -----------------------------------------------------------
  struct UserAccount {
    QString indicativo;
    QString clave;
    QString admin;  // "1": administrator, "0": operator
    QString nombre;
    QString id{};  // the row's key, as text (empty for a new account)
  };
  // A callsign's accounts, every one in the server's order (several when the
  // callsign was added more than once).
  std::vector<UserAccount> findUser(const QString& callsign);

  // --- Log and Chart --------------------------------------------------------
  void appendLog(const LogRecord& record);
  // The callsign's latest record on a mode, if any.
  std::optional<LogRecord> latestLog(const QString& callsign, const QString& mode);
  void insertChartRow(const QString& day, const SlotModel::Slot& slot, qint64 minutes);
  // Added in the database itself (NULL counts as 0), so two releases at once
  // both count; one row only, so a day inserted twice is not counted twice.
  // False when the day has no row yet.
  bool addChartMinutes(const QString& day, const SlotModel::Slot& slot, qint64 minutes);

  // --- administration: users, title, message, cluster settings ---------------
  // (eventstore_admin.cpp)
  // A callsign's accounts, each one removable through the set.
  RowSet editUsers(const QString& callsign);
  // The account of one row key, rewritable by rewriteUser (none: the set is empty).
  RowSet editUser(const QString& id);
  // Rewrites the current account of a set from editUser: password, name and
  // administrator flag ("1" or "0"); its callsign stays as stored and is returned.
  static QString rewriteUser(RowSet& accounts, const QString& clave, const QString& nombre,
                             const QString& admin);
  // A new account; a callsign that already has one gets a second.
  void addUser(const UserAccount& account);
  // One line of the user list: no password leaves the database for it.
  struct UserListEntry {
    QString id;
    QString indicativo;
    QString nombre;
    QString admin;
  };
  // Every account by callsign.
  std::vector<UserListEntry> listUsers();
  // One text of the settings row.
  void writeTitle(const QString& text);
  void writeMessage(const QString& text);
  // The six cluster settings, in one statement: all stored or none.
  void writeClusterSettings(const EventSettings::Cluster& s);

  // --- activity log window and purge ------------------------------------------
  // (eventstore_log.cpp)
  // Every activity record, in the server's order, each value as stored;
  // records without one of the log's columns are a failed lookup
  // (DatabaseException).
  LogTable readLog();
  // One CSV line per record (date, hora, callsign, band, mode and flag joined
  // by commas, a line feed after each; a value holding a comma, a quote, CR
  // or LF is quoted with its quotes doubled), handed to `sink` in blocks.
  // Stops at the first block the sink refuses and returns false.
  static bool writeLogCsv(const LogTable& records, const std::function<bool(QByteArrayView)>& sink);
  // Deletes the activity records whose `date` and then the daily minutes whose
  // `fecha` is before `day`, compared by the database with the text as given.
  // A failed first deletion skips the second.
  void purgeBefore(const QString& day);

  // --- statistics ----------------------------------------------------------------
  // (eventstore_stats.cpp)
  // Each slot's minutes summed over the matching Chart rows (NULL counts as 0),
  // in SlotModel::allSlots() order, from one statement however many rows match.
  // The rows of one day:
  std::vector<qint64> chartMinutesOfDay(const QString& day);
  // The rows whose day lies from `from` to `to`, both included; the texts are
  // bound as typed and the server takes them as numbers (an empty text as 0).
  std::vector<qint64> chartMinutesOfRange(const QString& from, const QString& to);

  // --- slot enablement editor ---------------------------------------------------
  // (eventstore_editor.cpp)
  // A slot's value in a row of its enablement table; a row without the slot's
  // column is a failed lookup, never an empty value.
  static QString enablementValue(const DatabaseRow& row, const SlotModel::Slot& slot);
  // Stores a slot's enablement ("ON" or "OFF"); the change counter stays.
  void writeEnablement(const SlotModel::Slot& slot, const QString& value);

 private:
  // A column of a row, or of a row set's current row, as text.
  template <typename Row>
  static QString text(const Row& row, const char* column) {
    return row.Column(QLatin1String(column)).StringValue();
  }
  Database& db_;
};
