// The database forward's speed beside OpenSSH's own forward, in one run.
//
//   scripts/event-server.sh start
//   <build>/bin/velmora_bench_forward [round-trips] [bulk-runs]
//
// Measures, through this program's SSH2Tunnel and through `ssh -N -L` to the
// same sshd (and, for reference, straight to MariaDB):
//   - small query round trip: SELECT 1, median and 95th percentile;
//   - throughput of multi-megabyte results: one 8 MB value, and 110000 rows
//     of about 42 bytes. The reply is read off the socket as raw bytes, only
//     its packet boundaries found, so the figure is the route's, not a
//     client library's (which converting every value caps both routes alike);
//   - the CPU each forward spends per MB carried.
// Both forwards use the same AEAD cipher, the link's first choice. Prints both
// and the ratios; the targets are a round trip no more than 1.1x OpenSSH's
// and a throughput of at least 0.9x.
//
// Like for like on a busy machine: ssh runs in this process's session, as the
// program's forward thread does (this binary answers its password prompt), so
// that the scheduler's per-session share does not give it a CPU of its own
// that the program's forward shares with the client; and the throughput
// ratio is the median of the ratios of runs made back to back, so that the
// load's drift between runs does not count.
#include <arpa/inet.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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
// How long the forward is watched with nothing to carry.
constexpr int kIdleSeconds = 2;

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

// CPU seconds of a process or thread, from its /proc stat file.
double cpuOf(const QString& statPath) {
  QFile f(statPath);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // The fields after the command name, which may hold spaces: utime and
  // stime are the 12th and 13th of them.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What this program's forward spends: every thread but the main one, which
// is the benchmark's own client.
double forwardCpuSeconds() {
  double sum = 0;
  const QString self = QString::number(getpid());
  for (const QString& tid :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (tid != self) sum += cpuOf(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
  return sum;
}

// Set for ssh's password prompt: this binary, started with it, prints it.
constexpr const char* kAskPassword = "VELMORA_BENCH_SSH_PASSWORD";

// The bulk runs' queries: one large value, and many rows of about 42 bytes.
constexpr const char* kValue = "SELECT REPEAT('x', 8 << 20)";
constexpr const char* kRows =
    "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 110000) "
    "SELECT n, MD5(n) FROM seq";

// The event server's settings, from its server.env.
struct Server {
  QString address, account, password, fingerprint;
  int sshPort = 0, dbPort = 0;
};

Server serverOf(const QHash<QString, QString>& env) {
  return {env.value(QStringLiteral("VELMORA_ADDRESS")),
          env.value(QStringLiteral("VELMORA_ACCOUNT")),
          env.value(QStringLiteral("VELMORA_PASSWORD")),
          env.value(QStringLiteral("VELMORA_FINGERPRINT")),
          env.value(QStringLiteral("VELMORA_SSH_PORT")).toInt(),
          env.value(QStringLiteral("VELMORA_DB_PORT")).toInt()};
}

struct Route {
  QString name;
  int port;
  std::function<double()> cpu;  // of the forward; null for none
  std::vector<double> roundTripsUs;
  std::vector<double> valueMBps, rowsMBps;
  double cpuSeconds = 0, bulkMB = 0;
};

// This program's forward, set up as at start-up. Returns its local port, or 0
// having said why.
int startTunnel(const Server& server, SSH2Session& session, SSH2Tunnel& tunnel) {
  session.SessionHandshake();
  if (session.LastError() != 0 ||
      !FingerprintMatches(server.fingerprint, session.HostKeyHash(SSH2Session::HashSha1),
                          session.HostKeyHash(SSH2Session::HashSha256))) {
    fprintf(stderr, "no SSH session with the expected host key\n");
    return 0;
  }
  session.UserAuthPassword(server.account, server.password);
  tunnel.LocalPort = freePort();
  tunnel.RemotePort = server.dbPort;
  QString error;
  if (session.LastError() != 0 || !tunnel.Run(&error)) {
    fprintf(stderr, "forward failed: %s\n", qPrintable(error));
    return 0;
  }
  return tunnel.LocalPort;
}

// OpenSSH's forward to the same server; the password goes through the
// environment to this binary as its askpass program, never the command line.
// Returns its local port, or 0 having said why.
int startOpenSsh(const Server& server, QProcess& ssh) {
  const int port = freePort();
  QProcessEnvironment sshEnv = QProcessEnvironment::systemEnvironment();
  sshEnv.insert(QString::fromLatin1(kAskPassword), server.password);
  sshEnv.insert(QStringLiteral("SSH_ASKPASS"), QCoreApplication::applicationFilePath());
  sshEnv.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
  ssh.setProcessEnvironment(sshEnv);
  ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ssh.start(QStringLiteral("ssh"),
            {QStringLiteral("-N"), QStringLiteral("-L"),
             QStringLiteral("%1:127.0.0.1:%2").arg(port).arg(server.dbPort), QStringLiteral("-p"),
             QString::number(server.sshPort), QStringLiteral("-c"), kCipher, QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
             QStringLiteral("ExitOnForwardFailure=yes"), QStringLiteral("-o"),
             QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-o"),
             QStringLiteral("LogLevel=ERROR"), server.account + QLatin1Char('@') + server.address});
  for (int i = 0; i < 300; ++i) {
    if (accepts(port)) return port;
    QThread::msleep(50);
  }
  fprintf(stderr, "OpenSSH's forward did not come up\n");
  return 0;
}

void stopOpenSsh(QProcess& ssh) {
  ::kill(static_cast<pid_t>(ssh.processId()), SIGTERM);
  ssh.waitForFinished(5000);
}

QSqlDatabase connect(const Server& server, const Route& r) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), r.name);
  db.setHostName(QStringLiteral("127.0.0.1"));
  db.setPort(r.port);
  db.setUserName(server.account);
  db.setPassword(server.password);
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

// Reads one query's reply off the socket as it arrives, finding only the
// packet boundaries: the column count, its definitions, an optional EOF
// marker, then rows up to the closing EOF or OK (0xFE in a packet shorter
// than the largest, which a row starting with 0xFE always is). Returns the
// bytes read, or -1.
qint64 readReply(int fd) {
  enum class Phase { Count, Definitions, AfterDefinitions, Rows } phase = Phase::Count;
  std::vector<unsigned char> buffer(1 << 18);
  unsigned char header[4];
  int headerHave = 0;
  size_t payloadLeft = 0, definitionsLeft = 0;
  bool needFirst = false, continued = false, lastWasFull = false;
  uint32_t length = 0;
  qint64 total = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return -1;
    total += n;
    for (size_t i = 0; i < static_cast<size_t>(n);) {
      if (payloadLeft == 0 && !needFirst) {
        header[headerHave++] = buffer[i++];
        if (headerHave < 4) continue;
        headerHave = 0;
        length = header[0] | (header[1] << 8) | (header[2] << 16);
        continued = lastWasFull;
        lastWasFull = length == 0xFFFFFF;
        payloadLeft = length;
        needFirst = length > 0 && !continued;
        continue;
      }
      if (needFirst) {
        needFirst = false;
        const unsigned char first = buffer[i];
        const bool marker = first == 0xFE && length < 0xFFFFFF;
        if (first == 0xFF) return -1;  // an error packet
        switch (phase) {
          case Phase::Count:
            definitionsLeft = first;  // a handful of columns: one byte
            phase = Phase::Definitions;
            break;
          case Phase::Definitions:
            if (--definitionsLeft == 0) phase = Phase::AfterDefinitions;
            break;
          case Phase::AfterDefinitions:
            phase = Phase::Rows;
            if (marker) break;  // the EOF after the definitions
            [[fallthrough]];
          case Phase::Rows:
            if (marker) return total;
            break;
        }
      }
      const size_t take = std::min(payloadLeft, static_cast<size_t>(n) - i);
      payloadLeft -= take;
      i += take;
    }
  }
}

// MB/s of one query's reply over a route, on a connection of its own; the
// bytes carried count in the route's bulkMB. The client library logs in and
// sends the query; the reply is read off its socket raw.
double bulk(const Server& server, Route& r, const char* sql) {
  MYSQL* m = mysql_init(nullptr);
  const QByteArray user = server.account.toUtf8();
  const QByteArray password = server.password.toUtf8();
  if (!mysql_real_connect(m, "127.0.0.1", user.constData(), password.constData(), nullptr,
                          static_cast<unsigned>(r.port), nullptr, 0) ||
      mysql_query(m, "SET SESSION max_recursive_iterations = 1000000") != 0) {
    fprintf(stderr, "%s: %s\n", qPrintable(r.name), mysql_error(m));
    exit(1);
  }
  const int fd = mysql_get_socket(m);
  QElapsedTimer t;
  t.start();
  if (mysql_send_query(m, sql, static_cast<unsigned long>(strlen(sql))) != 0) {
    fprintf(stderr, "%s: %s\n", qPrintable(r.name), mysql_error(m));
    exit(1);
  }
  const qint64 bytes = readReply(fd);
  const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  if (bytes < 0) {
    fprintf(stderr, "%s: the reply ended early or was an error\n", qPrintable(r.name));
    exit(1);
  }
  // The library still waits for the reply it never read: it only closes.
  ::shutdown(fd, SHUT_RDWR);
  mysql_close(m);
  const double megabytes = static_cast<double>(bytes) / (1 << 20);
  r.bulkMB += megabytes;
  return megabytes / seconds;
}

// Runs a measurement on every route, in blocks that each start with another
// route, so that drifts of the machine and the order itself hit every route
// alike.
void interleaved(std::vector<Route>& routes, int blocks,
                 const std::function<void(Route&)>& measure) {
  const size_t n = routes.size();
  for (int b = 0; b < blocks; ++b)
    for (size_t k = 0; k < n; ++k) measure(routes[(b + k) % n]);
}

// SELECT 1 round trips, each route on a connection of its own that stays open.
void measureRoundTrips(const Server& server, std::vector<Route>& routes, int trips) {
  for (Route& r : routes) {
    connect(server, r);
    roundTrips(r, 200);  // warm-up
    r.roundTripsUs.clear();
  }
  const int blocks = 30;
  interleaved(routes, blocks, [&](Route& r) { roundTrips(r, trips / blocks); });
}

// Throughput of the large value and of the many rows, back to back on each
// route, and the CPU the route's forward spends carrying them.
void measureBulk(const Server& server, std::vector<Route>& routes, int runs) {
  for (Route& r : routes) {
    bulk(server, r, kValue);  // warm-up
    r.bulkMB = 0;
  }
  interleaved(routes, runs, [&](Route& r) {
    const double before = r.cpu ? r.cpu() : 0;
    r.valueMBps.push_back(bulk(server, r, kValue));
    r.rowsMBps.push_back(bulk(server, r, kRows));
    if (r.cpu) r.cpuSeconds += r.cpu() - before;
  });
}

// With connections open and nothing to carry, the forward must sleep: the
// CPU this process spends meanwhile, in ms.
double idleCpuMs() {
  const double before = cpuSeconds();
  QThread::sleep(kIdleSeconds);
  return (cpuSeconds() - before) * 1000.0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The median of ours / theirs over runs made back to back.
double pairedRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
    ratios.push_back(ours[i] / theirs[i]);
  return percentile(ratios, 0.5);
}

void printTable(const std::vector<Route>& routes) {
  printf("%-12s %14s %14s %16s %16s\n", "route", "SELECT 1 med", "SELECT 1 p95", "8 MB value",
         "110000 rows");
  printf("%-12s %14s %14s %16s %16s\n", "", "", "", "(raw bytes)", "(raw bytes)");
  for (const Route& r : routes)
    printf("%-12s %11.1f us %11.1f us %11.1f MB/s %11.1f MB/s\n", qPrintable(r.name),
           percentile(r.roundTripsUs, 0.5), percentile(r.roundTripsUs, 0.95),
           percentile(r.valueMBps, 0.5), percentile(r.rowsMBps, 0.5));
}

void printRatios(const Route& ours, const Route& theirs) {
  const double rtMedian = percentile(ours.roundTripsUs, 0.5) / percentile(theirs.roundTripsUs, 0.5);
  const double rtP95 = percentile(ours.roundTripsUs, 0.95) / percentile(theirs.roundTripsUs, 0.95);
  const double valueRatio = pairedRatio(ours.valueMBps, theirs.valueMBps);
  const double rowsRatio = pairedRatio(ours.rowsMBps, theirs.rowsMBps);
  printf("\ncipher on both forwards: %s\n", qPrintable(kCipher));
  printf("SSH2Tunnel / OpenSSH: round trip median %.2fx, p95 %.2fx (target <= %.1fx) %s\n",
         rtMedian, rtP95, kRoundTripTarget, rtMedian <= kRoundTripTarget ? "met" : "MISSED");
  printf(
      "SSH2Tunnel / OpenSSH: throughput 8 MB value %.2fx, rows %.2fx, median of runs back to "
      "back (target >= %.1fx) %s\n",
      valueRatio, rowsRatio, kThroughputTarget,
      std::min(valueRatio, rowsRatio) >= kThroughputTarget ? "met" : "MISSED");
}

void printCpu(const std::vector<Route>& routes, double idleMs) {
  for (const Route& r : routes)
    if (r.cpu)
      printf("%s: %.2f ms of CPU per MB carried (bulk runs, %.0f MB)\n", qPrintable(r.name),
             r.cpuSeconds * 1000.0 / r.bulkMB, r.bulkMB);
  printf("CPU while idle with %zu open connections: %.1f ms in %d s\n", routes.size(), idleMs,
         kIdleSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* password = getenv(kAskPassword)) {  // ssh asks for the password
    printf("%s\n", password);
    return 0;
  }
  QCoreApplication app(argc, argv);
  const int trips = argc > 1 ? atoi(argv[1]) : 6000;
  const int bulkRuns = argc > 2 ? atoi(argv[2]) : 15;
  const auto env = serverSettings();
  if (env.isEmpty()) {
    fprintf(stderr, "no server.env: run scripts/event-server.sh start first\n");
    return 1;
  }
  const Server server = serverOf(env);
  SSH2Session session(server.address, server.sshPort, 30);
  SSH2Tunnel tunnel(session);
  const int tunnelPort = startTunnel(server, session, tunnel);
  if (tunnelPort == 0) return 1;
  QProcess ssh;
  const int opensshPort = startOpenSsh(server, ssh);
  if (opensshPort == 0) return 1;
  const qint64 sshPid = ssh.processId();
  const auto sshCpu = [sshPid] { return cpuOf(QStringLiteral("/proc/%1/stat").arg(sshPid)); };
  std::vector<Route> routes{
      {QStringLiteral("SSH2Tunnel"), tunnelPort, forwardCpuSeconds, {}, {}, {}},
      {QStringLiteral("OpenSSH -L"), opensshPort, sshCpu, {}, {}, {}},
      {QStringLiteral("direct"), server.dbPort, nullptr, {}, {}, {}}};

  measureRoundTrips(server, routes, trips);
  measureBulk(server, routes, bulkRuns);
  const double idleMs = idleCpuMs();

  printTable(routes);
  printRatios(routes[0], routes[1]);
  printCpu(routes, idleMs);

  for (const Route& r : routes) QSqlDatabase::database(r.name).close();
  stopOpenSsh(ssh);
  return 0;
}
