#include "db/eventstore.h"

#include <QCryptographicHash>

using SlotModel::quoted;

namespace {

QString selectAll(const QString& table) { return QStringLiteral("SELECT * FROM ") + quoted(table); }

}  // namespace

std::optional<EventSettings> EventStore::readSettings() {
  std::optional<EventSettings> settings;
  for (const DatabaseRow& row : db_.SelectSQL(QStringLiteral("SELECT * FROM `Preferencias`"))) {
    EventSettings s{.titulo = text(row, "Titulo"),
                    .qtc = text(row, "QTC"),
                    .version = text(row, "Version"),
                    .cluster = {}};
    // One by one in this order: of several missing columns, the same one is named.
    s.cluster.dir = text(row, "Clusterdir");
    s.cluster.myc = text(row, "Clustermyc");
    s.cluster.spot = text(row, "Clusterspot");
    s.cluster.tipo = text(row, "Clustertipo");
    s.cluster.puerto = text(row, "Clusterpuerto");
    s.cluster.pass = text(row, "Clusterpass");
    settings = std::move(s);
  }
  return settings;
}

std::optional<qint64> EventStore::readCounter() {
  std::optional<qint64> counter;  // with several rows the last one counts
  for (const DatabaseRow& row :
       db_.SelectSQL(QStringLiteral("SELECT Secuencia FROM `Preferencias`")))
    counter = row.Column(QStringLiteral("Secuencia")).IntegerValue();
  return counter;
}

namespace {

// LAST_INSERT_ID(expr) hands the new value back with the update's own reply.
const QString kBumpCounter = QStringLiteral(
    "UPDATE `Preferencias` SET Secuencia = LAST_INSERT_ID(Secuencia + 1) WHERE ID = 1 LIMIT 1");

}  // namespace

qint64 EventStore::bumpCounter() {
  const qint64 written = db_.ExecuteReturningId(kBumpCounter);
  if (written != 0) return written;
  // A trigger on the table that inserts a row empties that reply; the server
  // still knows the value, when the update changed a row at all.
  return db_.SelectSQL(QStringLiteral("SELECT IF(ROW_COUNT() > 0, LAST_INSERT_ID(), 0)"))
      .ColumnAt(0)
      .IntegerValue();
}

namespace {

// The name of a callsign's one-slot lock: the server's named locks are shared
// by all its databases, so the event's database is in it; hashed, as a name
// may hold 64 characters and only hex digits ever reach the statement's text.
QString oneSlotLock(const QString& database, const QString& callsign) {
  return QStringLiteral("velmora_busy_") +
         QString::fromLatin1(
             QCryptographicHash::hash((database + QLatin1Char('\n') + callsign.toUpper()).toUtf8(),
                                      QCryptographicHash::Sha1)
                 .toHex());
}

}  // namespace

EventStore::Transaction::Transaction(EventStore& store) : db_(store.db_) { db_.Begin(); }

EventStore::Transaction::Transaction(EventStore& store, const QString& callsign) : db_(store.db_) {
  const QString name = oneSlotLock(db_.DatabaseName, callsign);
  // Sent with the transaction's start, and let go of with its end: no round
  // trip of their own.
  atEnd_ = {QStringLiteral("DO RELEASE_LOCK('%1')").arg(name)};
  std::vector<RowSet> taken;
  try {
    taken = db_.Begin(
        {QStringLiteral("SELECT GET_LOCK('%1', %2)").arg(name).arg(db_.LockWaitSeconds())});
  } catch (const DatabaseException& e) {
    db_.Rollback(atEnd_);
    // A cluster that will not take named locks refuses every claim: its
    // administrator has to know why, in words that name the setting.
    if (e.ErrorNumber == DatabaseException::kNotSupported)
      throw DatabaseException(
          e.ErrorNumber,
          QStringLiteral(
              "El servidor de la base de datos es un nodo de un clúster Galera (wsrep_on = ON) "
              "que no admite el bloqueo con nombre (GET_LOCK) con el que Velmora mantiene un "
              "solo slot por operador. Velmora necesita un servidor sin Galera (wsrep_on = OFF). "
              "No se ha guardado nada."));
    throw;
  }
  // 0: waited out; NULL: the server refused it.
  if (taken.empty() || taken.front().ColumnAt(0).IntegerValue() != 1) {
    db_.Rollback(atEnd_);
    open_ = false;
    throw databaseFailure(DatabaseException::kLockWaitTimeout, "");
  }
}

EventStore::Transaction::~Transaction() {
  if (open_) db_.Rollback(atEnd_);
}

qint64 EventStore::Transaction::commitBumpingCounter() {
  open_ = false;  // committed or, on a failure, ended by the server with the connection
  std::optional<qint64> written;
  try {
    written = db_.ExecuteReturningIdAndCommit(kBumpCounter, atEnd_);
  } catch (const DatabaseException& e) {
    // The text went out whole: a reply lost now may follow a commit.
    constexpr int kLostDuringQuery = 2013, kLostWithReason = 2055;
    if (e.ErrorNumber == kLostDuringQuery || e.ErrorNumber == kLostWithReason)
      throw UnknownCommit(e);
    db_.Rollback(atEnd_);
    throw;
  }
  if (!written) return 0;  // no settings row: no counter, whatever the session's last id
  if (*written != 0) return *written;
  // As above: a trigger emptied the reply; the session's value outlives the commit.
  return db_.SelectSQL(QStringLiteral("SELECT LAST_INSERT_ID()")).ColumnAt(0).IntegerValue();
}

RowSet EventStore::readSlotTable(const SlotModel::Mode& mode) {
  return db_.SelectSQL(selectAll(SlotModel::slotTable(mode)));
}

RowSet EventStore::readEnablementTable(const SlotModel::Mode& mode) {
  return db_.SelectSQL(selectAll(SlotModel::enablementTable(mode)));
}

Database::Results EventStore::readAllSlotTables() {
  static const QStringList statements = [] {
    QStringList all;
    for (const SlotModel::Mode& m : SlotModel::kModes)
      all << selectAll(SlotModel::slotTable(m)) << selectAll(SlotModel::enablementTable(m));
    return all;
  }();
  return db_.SelectEach(statements);
}

QString EventStore::slotOccupant(const SlotModel::Slot& slot) {
  QString occupant;
  for (const DatabaseRow& row : readSlotTable(*slot.mode))
    occupant = row.Column(slot.occupantColumn()).StringValue();
  return occupant;
}

EventStore::SlotAtClick EventStore::slotAtClick(const SlotModel::Slot& slot,
                                                const QString& callsign) {
  SlotAtClick at;
  const RowSet rows = db_.SelectSQL(
      QStringLiteral("SELECT %1 AS occupant, (SELECT COUNT(*) FROM `Busy` WHERE callsign = ?) "
                     "AS busy FROM %2")
          .arg(quoted(slot.occupantColumn()), quoted(slot.slotTable())),
      {callsign});
  for (const DatabaseRow& row : rows) {
    at.occupant = row.Column(QStringLiteral("occupant")).StringValue();
    at.busyRows = row.Column(QStringLiteral("busy")).IntegerValue();
  }
  return at;
}

bool EventStore::claimIfFree(const SlotModel::Slot& slot, const QString& callsign,
                             const QString& since, const QString& frequency) {
  return db_.ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ? "
                                       "WHERE ID = 1 AND %2 = ? LIMIT 1")
                            .arg(quoted(slot.slotTable()), quoted(slot.occupantColumn()),
                                 quoted(slot.sinceColumn()), quoted(slot.frequencyColumn())),
                        {callsign, since, frequency, QString(SlotModel::kFree)}) > 0;
}

bool EventStore::releaseSlot(const SlotModel::Slot& slot, const QString& occupant) {
  return db_.ExecuteSQL(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = '', %4 = '' "
                                       "WHERE ID = 1 AND COALESCE(%2, '') = ? LIMIT 1")
                            .arg(quoted(slot.slotTable()), quoted(slot.occupantColumn()),
                                 quoted(slot.sinceColumn()), quoted(slot.frequencyColumn())),
                        {QString(SlotModel::kFree), occupant}) > 0;
}

bool EventStore::addBusy(const QString& callsign) {
  try {
    return db_.ExecuteSQL(
               QStringLiteral("INSERT INTO `Busy` (callsign) SELECT ? FROM DUAL "
                              "WHERE NOT EXISTS (SELECT * FROM `Busy` WHERE callsign = ?)"),
               {callsign, callsign}) > 0;
  } catch (const DatabaseException& e) {
    if (e.ErrorNumber == DatabaseException::kDuplicateKey) return false;
    throw;
  }
}

EventStore::ClaimOutcome EventStore::claimSlot(const SlotModel::Slot& slot,
                                               const ClaimWrites& claim, qint64& counter) {
  Transaction writes(*this, claim.callsign);
  if (!addBusy(claim.callsign)) return ClaimOutcome::OneSlotOnly;
  appendLog(claim.record);
  // Of two clients claiming the slot at once one wins; the other's rows go
  // with its rollback.
  if (!claimIfFree(slot, claim.callsign, claim.since, claim.frequency)) return ClaimOutcome::Taken;
  counter = writes.commitBumpingCounter();
  return ClaimOutcome::Claimed;
}

void EventStore::removeBusy(const QString& callsign) {
  db_.ExecuteSQL(QStringLiteral("DELETE FROM `Busy` WHERE callsign = ?"), {callsign});
}

void EventStore::appendLog(const LogRecord& r) {
  DatabaseRow row;
  row.Column(QStringLiteral("date"), r.date);
  row.Column(QStringLiteral("hora"), r.hora);
  row.Column(QStringLiteral("callsign"), r.callsign);
  row.Column(QStringLiteral("band"), r.band);
  row.Column(QStringLiteral("mode"), r.mode);
  row.Column(QStringLiteral("flag"), r.flag);
  db_.AddRow(QStringLiteral("Log"), row);
}

std::optional<LogRecord> EventStore::latestLog(const QString& callsign, const QString& mode) {
  const RowSet rs = db_.SelectSQL(
      QStringLiteral(
          "SELECT * FROM `Log` WHERE callsign = ? AND mode = ? ORDER BY id DESC LIMIT 1"),
      {callsign, mode});
  if (rs.AfterLastRow()) return std::nullopt;
  return LogRecord{.date = text(rs, "date"),
                   .hora = text(rs, "hora"),
                   .callsign = text(rs, "callsign"),
                   .band = text(rs, "band"),
                   .mode = text(rs, "mode"),
                   .flag = text(rs, "flag")};
}

void EventStore::insertChartRow(const QString& day, const SlotModel::Slot& slot, qint64 minutes) {
  DatabaseRow row;
  row.Column(QStringLiteral("fecha"), day.toLongLong());
  row.Column(slot.chartColumn(), minutes);
  db_.AddRow(QStringLiteral("Chart"), row);
}

bool EventStore::addChartMinutes(const QString& day, const SlotModel::Slot& slot, qint64 minutes) {
  return db_.ExecuteSQL(
             QStringLiteral("UPDATE `Chart` SET %1 = COALESCE(%1, 0) + ? WHERE fecha = ? LIMIT 1")
                 .arg(quoted(slot.chartColumn())),
             {minutes, day}) > 0;
}
