// The database forward's speed beside OpenSSH's own forward, in one run.
//
//   scripts/event-server.sh start
//   <build>/bin/velmora_bench_forward [round-trips] [bulk-runs]
//
// Needs sshpass. Measures, through this program's SSH2Tunnel and through
// `ssh -N -L` to the same sshd (and, for reference, straight to MariaDB):
//   - small query round trip: SELECT 1, median and 95th percentile;
//   - throughput of multi-megabyte results: one 8 MB value, and 110000 rows
//     of about 42 bytes.
// Both forwards use the same AEAD cipher, the link's first choice. Prints both
// and the ratios; the targets are a round trip no more than 1.1x OpenSSH's
// and a throughput of at least 0.9x.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ssh/fingerprint.h"
#include "ssh/ssh2session.h"
#include "ssh/ssh2tunnel.h"

#include "support/serverenv.h"

namespace {

// The link's first choice (src/ssh/sshlink.cpp); OpenSSH's forward is told
// to use it too, so the ciphers compared are the same.
const QString kCipher = QStringLiteral("aes128-gcm@openssh.com");
constexpr double kRoundTripTarget = 1.1;
constexpr double kThroughputTarget = 0.9;

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Route {
  QString name;
  int port;
  std::vector<double> roundTripsUs;
  std::vector<double> valueMBps, rowsMBps;
};

QSqlDatabase connect(const QHash<QString, QString>& env, const Route& r) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), r.name);
  db.setHostName(QStringLiteral("127.0.0.1"));
  db.setPort(r.port);
  db.setUserName(env.value(QStringLiteral("VELMORA_ACCOUNT")));
  db.setPassword(env.value(QStringLiteral("VELMORA_PASSWORD")));
  if (!db.open()) {
    fprintf(stderr, "%s: %s\n", qPrintable(r.name), qPrintable(db.lastError().text()));
    exit(1);
  }
  QSqlQuery(db).exec(QStringLiteral("SET SESSION max_recursive_iterations = 1000000"));
  return db;
}

void roundTrips(Route& r, int count) {
  QSqlQuery q(QSqlDatabase::database(r.name));
  QElapsedTimer t;
  for (int i = 0; i < count; ++i) {
    t.start();
    q.exec(QStringLiteral("SELECT 1"));
    q.next();
    r.roundTripsUs.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
  }
}

// MB/s of one query's result, counting the bytes of its values.
double bulk(Route& r, const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(r.name));
  q.setForwardOnly(true);
  QElapsedTimer t;
  t.start();
  if (!q.exec(sql)) {
    fprintf(stderr, "%s: %s\n", qPrintable(r.name), qPrintable(q.lastError().text()));
    exit(1);
  }
  qint64 bytes = 0;
  while (q.next()) {
    const int columns = q.record().count();
    for (int c = 0; c < columns; ++c) bytes += q.value(c).toByteArray().size();
  }
  return static_cast<double>(bytes) / (1 << 20) / (static_cast<double>(t.nsecsElapsed()) / 1e9);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int trips = argc > 1 ? atoi(argv[1]) : 6000;
  const int bulkRuns = argc > 2 ? atoi(argv[2]) : 15;
  const auto env = serverSettings();
  if (env.isEmpty()) {
    fprintf(stderr, "no server.env: run scripts/event-server.sh start first\n");
    return 1;
  }
  const QString address = env.value(QStringLiteral("VELMORA_ADDRESS"));
  const int sshPort = env.value(QStringLiteral("VELMORA_SSH_PORT")).toInt();
  const QString account = env.value(QStringLiteral("VELMORA_ACCOUNT"));
  const QString password = env.value(QStringLiteral("VELMORA_PASSWORD"));
  const int dbPort = env.value(QStringLiteral("VELMORA_DB_PORT")).toInt();

  // This program's forward, set up as at start-up.
  SSH2Session session(address, sshPort, 30);
  session.SessionHandshake();
  if (session.LastError() != 0 ||
      !FingerprintMatches(env.value(QStringLiteral("VELMORA_FINGERPRINT")),
                          session.HostKeyHash(SSH2Session::HashSha1),
                          session.HostKeyHash(SSH2Session::HashSha256))) {
    fprintf(stderr, "no SSH session with the expected host key\n");
    return 1;
  }
  session.UserAuthPassword(account, password);
  SSH2Tunnel tunnel(session);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = dbPort;
  QString error;
  if (session.LastError() != 0 || !tunnel.Run(&error)) {
    fprintf(stderr, "forward failed: %s\n", qPrintable(error));
    return 1;
  }

  // OpenSSH's forward to the same server; the password goes through the
  // environment, never the command line.
  const int opensshPort = freePort();
  QProcess ssh;
  QProcessEnvironment sshEnv = QProcessEnvironment::systemEnvironment();
  sshEnv.insert(QStringLiteral("SSHPASS"), password);
  ssh.setProcessEnvironment(sshEnv);
  ssh.setChildProcessModifier([] { setpgid(0, 0); });  // so ssh goes with sshpass at the end
  ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ssh.start(QStringLiteral("sshpass"),
            {QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-N"),
             QStringLiteral("-L"), QStringLiteral("%1:127.0.0.1:%2").arg(opensshPort).arg(dbPort),
             QStringLiteral("-p"), QString::number(sshPort), QStringLiteral("-c"), kCipher,
             QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
             QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("-o"),
             QStringLiteral("LogLevel=ERROR"), account + QLatin1Char('@') + address});
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = accepts(opensshPort);
    if (!up) QThread::msleep(50);
  }
  if (!up) {
    fprintf(stderr, "OpenSSH's forward did not come up (is sshpass installed?)\n");
    return 1;
  }

  std::vector<Route> routes{{QStringLiteral("SSH2Tunnel"), tunnel.LocalPort, {}, {}, {}},
                            {QStringLiteral("OpenSSH -L"), opensshPort, {}, {}, {}},
                            {QStringLiteral("direct"), dbPort, {}, {}, {}}};
  for (Route& r : routes) {
    connect(env, r);
    roundTrips(r, 200);  // warm-up
    r.roundTripsUs.clear();
  }
  // Interleaved in blocks, each starting with another route, so that drifts
  // of the machine and the order itself hit every route alike.
  const size_t n = routes.size();
  const int blocks = 30;
  for (int b = 0; b < blocks; ++b)
    for (size_t k = 0; k < n; ++k) roundTrips(routes[(b + k) % n], trips / blocks);
  const QString value = QStringLiteral("SELECT REPEAT('x', 8 << 20)");
  const QString rows = QStringLiteral(
      "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 110000) "
      "SELECT n, MD5(n) FROM seq");
  for (Route& r : routes) bulk(r, value);  // warm-up
  for (int b = 0; b < bulkRuns; ++b) {
    for (size_t k = 0; k < n; ++k) {
      Route& r = routes[(b + k) % n];
      r.valueMBps.push_back(bulk(r, value));
      r.rowsMBps.push_back(bulk(r, rows));
    }
  }

  // With connections open and nothing to carry, the forward must sleep.
  const double cpuBefore = cpuSeconds();
  QThread::sleep(2);
  const double idleCpuMs = (cpuSeconds() - cpuBefore) * 1000.0;

  printf("%-12s %14s %14s %16s %16s\n", "route", "SELECT 1 med", "SELECT 1 p95", "8 MB value",
         "110000 rows");
  for (const Route& r : routes)
    printf("%-12s %11.1f us %11.1f us %11.1f MB/s %11.1f MB/s\n", qPrintable(r.name),
           percentile(r.roundTripsUs, 0.5), percentile(r.roundTripsUs, 0.95),
           percentile(r.valueMBps, 0.5), percentile(r.rowsMBps, 0.5));
  const Route& ours = routes[0];
  const Route& theirs = routes[1];
  const double rtMedian = percentile(ours.roundTripsUs, 0.5) / percentile(theirs.roundTripsUs, 0.5);
  const double rtP95 = percentile(ours.roundTripsUs, 0.95) / percentile(theirs.roundTripsUs, 0.95);
  const double valueRatio = percentile(ours.valueMBps, 0.5) / percentile(theirs.valueMBps, 0.5);
  const double rowsRatio = percentile(ours.rowsMBps, 0.5) / percentile(theirs.rowsMBps, 0.5);
  printf("\ncipher on both forwards: %s\n", qPrintable(kCipher));
  printf("SSH2Tunnel / OpenSSH: round trip median %.2fx, p95 %.2fx (target <= %.1fx) %s\n",
         rtMedian, rtP95, kRoundTripTarget, rtMedian <= kRoundTripTarget ? "met" : "MISSED");
  printf("SSH2Tunnel / OpenSSH: throughput 8 MB value %.2fx, rows %.2fx (target >= %.1fx) %s\n",
         valueRatio, rowsRatio, kThroughputTarget,
         std::min(valueRatio, rowsRatio) >= kThroughputTarget ? "met" : "MISSED");
  printf("CPU while idle with %zu open connections: %.1f ms in 2 s\n", routes.size(), idleCpuMs);

  for (const Route& r : routes) QSqlDatabase::database(r.name).close();
  ::kill(-static_cast<pid_t>(ssh.processId()), SIGTERM);
  ssh.waitForFinished(5000);
  return 0;
}
