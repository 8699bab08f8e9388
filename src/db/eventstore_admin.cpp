// The administration's statements: accounts, the two texts of the settings row
// and the cluster settings.
#include "db/eventstore.h"

namespace {

// Shared by findUser and editUsers. The callsign is bound as a value, so quotes in it reach the
// server as data.
const QString kUsersOf = QStringLiteral("SELECT * FROM `Usuarios` WHERE Indicativo = ?");

}  // namespace

// One entry per matching row, in the server's order; no match gives an empty vector. Nothing here
// assumes a callsign is unique.
std::vector<EventStore::UserAccount> EventStore::findUser(const QString& callsign) {
  std::vector<UserAccount> accounts;
  for (const DatabaseRow& row : db_.SelectSQL(kUsersOf, {callsign}))
    accounts.push_back({.indicativo = text(row, "Indicativo"),
                        .clave = text(row, "Clave"),
                        .admin = text(row, "Admin"),
                        .nombre = text(row, "Nombre"),
                        .id = text(row, "id")});
  return accounts;
}

// Same rows as findUser, but editable and keyed on id, so a later SaveRow or RemoveRow touches
// only the row under the cursor, even when two accounts share a callsign.
RowSet EventStore::editUsers(const QString& callsign) {
  return db_.SelectSQLForEdit(QStringLiteral("Usuarios"), QStringLiteral("id"), kUsersOf,
                              {callsign});
}

// Keyed on id as well, so editing through this set addresses that one account.
RowSet EventStore::editUser(const QString& id) {
  return db_.SelectSQLForEdit(QStringLiteral("Usuarios"), QStringLiteral("id"),
                              QStringLiteral("SELECT * FROM `Usuarios` WHERE id = ?"), {id});
}

// The callsign is read before EditRow. EditRow throws when the set is not editable or has no
// current row, so nothing is written then. SaveRow sends one UPDATE for the three columns, keyed
// on the row's id.
QString EventStore::rewriteUser(RowSet& accounts, const QString& clave, const QString& nombre,
                                const QString& admin) {
  const QString callsign = text(accounts, "Indicativo");
  accounts.EditRow();
  accounts.Column(QStringLiteral("Clave"), clave);
  accounts.Column(QStringLiteral("Nombre"), nombre);
  accounts.Column(QStringLiteral("Admin"), admin);
  accounts.SaveRow();
  return callsign;
}

// The row carries no id column.
void EventStore::addUser(const UserAccount& account) {
  DatabaseRow row;
  row.Column(QStringLiteral("Indicativo"), account.indicativo);
  row.Column(QStringLiteral("Clave"), account.clave);
  row.Column(QStringLiteral("Admin"), account.admin);
  row.Column(QStringLiteral("Nombre"), account.nombre);
  db_.AddRow(QStringLiteral("Usuarios"), row);
}

// Only four columns are selected, so Clave is never read here; the rows are sorted by callsign.
std::vector<EventStore::UserListEntry> EventStore::listUsers() {
  std::vector<UserListEntry> users;
  for (const DatabaseRow& row : db_.SelectSQL(QStringLiteral(
           "SELECT id, Indicativo, Nombre, Admin FROM `Usuarios` ORDER BY Indicativo ASC")))
    users.push_back({.id = text(row, "id"),
                     .indicativo = text(row, "Indicativo"),
                     .nombre = text(row, "Nombre"),
                     .admin = text(row, "Admin")});
  return users;
}

// Only the settings row with ID 1 is touched; if no such row exists, the UPDATE changes nothing.
void EventStore::writeTitle(const QString& text) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET Titulo = ? WHERE ID = 1 LIMIT 1"),
                 {text});
}

void EventStore::writeMessage(const QString& text) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET QTC = ? WHERE ID = 1 LIMIT 1"), {text});
}

// All six cluster columns change in one statement. The bound values follow the placeholders'
// order.
void EventStore::writeClusterSettings(const EventSettings::Cluster& s) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET Clusterdir = ?, Clustertipo = ?, "
                                "Clustermyc = ?, Clusterspot = ?, Clusterpuerto = ?, "
                                "Clusterpass = ? WHERE ID = 1 LIMIT 1"),
                 {s.dir, s.tipo, s.myc, s.spot, s.puerto, s.pass});
}
