// The administration's statements: accounts, the two texts of the settings row
// and the cluster settings.
#include "db/eventstore.h"

RowSet EventStore::editUsers(const QString& callsign) {
  return db_.SelectSQLForEdit(QStringLiteral("Usuarios"), QStringLiteral("id"),
                              QStringLiteral("SELECT * FROM `Usuarios` WHERE Indicativo = ?"),
                              {callsign});
}

void EventStore::addUser(const UserAccount& account) {
  DatabaseRow row;
  row.Column(QStringLiteral("Indicativo"), account.indicativo);
  row.Column(QStringLiteral("Clave"), account.clave);
  row.Column(QStringLiteral("Admin"), account.admin);
  row.Column(QStringLiteral("Nombre"), account.nombre);
  db_.AddRow(QStringLiteral("Usuarios"), row);
}

RowSet EventStore::listUsers() {
  return db_.SelectSQL(QStringLiteral(
      "SELECT id, Indicativo, Nombre, Admin FROM `Usuarios` ORDER BY Indicativo ASC"));
}

void EventStore::writeTitle(const QString& text) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET Titulo = ? WHERE ID = 1 LIMIT 1"),
                 {text});
}

void EventStore::writeMessage(const QString& text) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET QTC = ? WHERE ID = 1 LIMIT 1"), {text});
}

void EventStore::writeClusterSettings(const EventSettings::Cluster& s) {
  db_.ExecuteSQL(QStringLiteral("UPDATE `Preferencias` SET Clusterdir = ?, Clustertipo = ?, "
                                "Clustermyc = ?, Clusterspot = ?, Clusterpuerto = ?, "
                                "Clusterpass = ? WHERE ID = 1 LIMIT 1"),
                 {s.dir, s.tipo, s.myc, s.spot, s.puerto, s.pass});
}
