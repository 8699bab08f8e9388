#pragma once
// The local event server that scripts/event-server.sh starts: its settings
// (server.env) and a way back to the known demo state between tests.

#include <QString>
#include <memory>

class Database;

namespace testserver {

// A value of server.env ($VELMORA_SERVER_ENV, else
// /var/tmp/velmora-server/server.env), e.g. "VELMORA_PASSWORD". Fails the
// test run loudly when the server was not started.
QString value(const char* key);

// Back to the demo state: the seed's rows restored, or the whole database
// reloaded when a case changed its schema.
void resetDatabase();

// A connection straight to the server's MariaDB (not through SSH).
Database& db();

// Another such connection, of the caller's own (another client, or one for
// another thread); through `port` (a relay in front of the database) when
// given, waiting `timeOut` seconds for a reply when given.
std::unique_ptr<Database> connect(int port = 0, int timeOut = 0);

// Closes the direct connection (before the QApplication goes).
void disconnect();

// Runs one SQL text as the database's account through the mariadb client
// (for set-up that the program itself never does, such as adding a row);
// returns what the client printed, without column names.
QString sql(const QString& statements);
// The same as the server's administrator (root over the server's socket).
QString rootSql(const QString& statements);

}  // namespace testserver
