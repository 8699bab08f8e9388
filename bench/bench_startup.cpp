// Start-up as the operator sees it, measured from outside the program, beside
// OpenSSH's own client on the same server:
//   - the program's executable started to its login window mapped on the X
//     display (the server's map event for the program's first window);
//   - resident memory and threads of the program at the login window and with
//     the grid open (logged in by typing into the login window through the X
//     server's test extension), the chat never opened;
//   - `ssh` logging in by password and running one command (sshpass);
// at no delay and through a relay that holds every chunk a given time each way
// (200 ms by default) between the client and sshd.
//
//   scripts/event-server.sh start      # and an X display in DISPLAY (test.sh's Xvfb)
//   <build>/bin/velmora_bench_startup [runs] [--delay ms] [--program path]
//
// Medians of interleaved runs. The program's settings go to a temporary
// folder of the bench's own (XDG_CONFIG_HOME), never the user's.
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "app/settings.h"

#include "delayrelay.h"
#include "support/serverenv.h"

namespace {

// The X server as seen from outside the program: its map events, its windows'
// sizes, and keys typed through the test extension (as a person would).
class XServer {
 public:
  XServer() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c_);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minKeycode_ = setup->min_keycode;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (map) {
      perKeycode_ = map->keysyms_per_keycode;
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
      free(map);
    }
  }
  ~XServer() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_) && perKeycode_ > 0; }

  // Drops the events that arrived so far.
  void drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
  }

  // Waits for a top-level window to be mapped; none after `ms` or once `alive` says no.
  std::optional<xcb_window_t> awaitMap(int ms, const std::function<bool()>& alive) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && alive()) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        std::optional<xcb_window_t> mapped;
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY)
          mapped = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
        free(e);
        if (mapped) return mapped;
      }
      if (xcb_connection_has_error(c_)) return std::nullopt;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, 5);
    }
    return std::nullopt;
  }

  // The sizes of the mapped top-level windows.
  std::vector<QSize> mappedSizes() {
    std::vector<QSize> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* w = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w[i]), nullptr);
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) {
        if (xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w[i]), nullptr)) {
          out.emplace_back(g->width, g->height);
          free(g);
        }
      }
      free(a);
    }
    free(tree);
    return out;
  }

  // Types ASCII text into the focused window; '\t' is Tab.
  bool type(const char* text) {
    constexpr xcb_keysym_t kShift = 0xffe1, kTab = 0xff09;
    for (const char* p = text; *p; ++p) {
      const char ch = *p;
      const bool upper = ch >= 'A' && ch <= 'Z';
      const xcb_keysym_t sym = ch == '\t' ? kTab
                               : upper    ? xcb_keysym_t(ch - 'A' + 'a')
                                          : xcb_keysym_t(uint8_t(ch));
      const std::optional<uint8_t> key = keycode(sym);
      const std::optional<uint8_t> shift = keycode(kShift);
      if (!key || !shift) return false;
      if (upper) fake(XCB_KEY_PRESS, *shift);
      fake(XCB_KEY_PRESS, *key);
      fake(XCB_KEY_RELEASE, *key);
      if (upper) fake(XCB_KEY_RELEASE, *shift);
    }
    xcb_flush(c_);
    return true;
  }

  // Clicks the first button at `at` inside `window`.
  void click(xcb_window_t window, QPoint at) {
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, root_, int16_t(at.x()), int16_t(at.y())),
        nullptr);
    if (!r) return;
    fake(XCB_MOTION_NOTIFY, 0, r->dst_x, r->dst_y);
    free(r);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    xcb_flush(c_);
  }

 private:
  std::optional<uint8_t> keycode(xcb_keysym_t sym) const {
    for (std::size_t i = 0; i < keysyms_.size(); ++i)
      if (keysyms_[i] == sym) return uint8_t(minKeycode_ + i / perKeycode_);
    return std::nullopt;
  }

  // The test extension's FakeInput request (its layout from xtestproto.h).
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    static xcb_extension_t xtest = {"XTEST", 0};
    struct Request {
      uint8_t major, minor;
      uint16_t length;
      uint8_t type, detail;
      uint16_t pad0;
      uint32_t time;
      xcb_window_t root;
      uint32_t pad1[2];
      int16_t rootX, rootY;
      uint32_t pad2;
      uint16_t pad3;
      uint8_t pad4, deviceid;
    } request{};
    static_assert(sizeof(Request) == 36);
    request.type = type;
    request.detail = detail;
    request.root = root_;
    request.rootX = x;
    request.rootY = y;
    static const xcb_protocol_request_t kind = {1, &xtest, 2 /* FakeInput */, 1};
    iovec parts[3];  // xcb uses the two before the request itself
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_send_request(c_, 0, parts + 2, &kind);
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  uint8_t minKeycode_ = 0;
  int perKeycode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A /proc/<pid>/status value in its own unit (kB for memory).
long statusValue(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ')[0].toLong();
  return -1;
}

struct Footprint {
  double rssMb = 0;
  double threads = 0;
};

Footprint footprint(qint64 pid) {
  return {statusValue(pid, "VmRSS") / 1024.0, double(statusValue(pid, "Threads"))};  // MiB
}

struct ProgramRun {
  double toLoginMs = -1;
  Footprint atLogin, withGrid;
};

class Bench {
 public:
  Bench(const QHash<QString, QString>& env, QString program)
      : env_(env), program_(std::move(program)) {}
  bool xOk() const { return x_.ok(); }

  // The program started to its login window mapped, and, when `logIn`, its
  // footprint with the grid open.
  std::optional<ProgramRun> program(int sshPort, bool logIn) {
    LocalSettings s;
    s.address = QStringLiteral("127.0.0.1");
    s.sshPort = sshPort;
    s.account = env_.value(QStringLiteral("VELMORA_ACCOUNT"));
    s.password = env_.value(QStringLiteral("VELMORA_PASSWORD"));
    s.fingerprint = env_.value(QStringLiteral("VELMORA_FINGERPRINT"));
    s.database = env_.value(QStringLiteral("VELMORA_DATABASE"));
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());  // where save() writes
    s.save();

    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    x_.drain();
    QElapsedTimer t;
    t.start();
    p.start(program_, {});
    ProgramRun run;
    const std::optional<xcb_window_t> mapped =
        x_.awaitMap(60000, [&] { return p.state() != QProcess::NotRunning; });
    run.toLoginMs = double(t.nsecsElapsed()) / 1e6;
    bool ok = mapped.has_value();
    if (!mapped) fprintf(stderr, "velmora_bench_startup: the program mapped no window\n");
    if (ok && logIn) {
      QThread::msleep(500);  // settled at the login window, focus in the callsign
      run.atLogin = footprint(p.processId());
      ok = x_.type("EA1AAA\tCLAVE1");
      // The login window's "Entrar" (Button1 at 780, 358, 130 x 30) takes no keyboard focus.
      if (ok) x_.click(*mapped, QPoint(845, 373));
      ok = ok && awaitGrid();
      if (!ok) fprintf(stderr, "velmora_bench_startup: no grid after the login was typed\n");
      QThread::msleep(1000);  // its first load done
      run.withGrid = footprint(p.processId());
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished(5000);
    }
    if (!ok) return std::nullopt;
    return run;
  }

  // `ssh` logging in by password and running one command; milliseconds.
  std::optional<double> openssh(int sshPort) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("SSHPASS"), env_.value(QStringLiteral("VELMORA_PASSWORD")));
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(
        QStringLiteral("sshpass"),
        {QStringLiteral("-e"), QStringLiteral("ssh"), QStringLiteral("-p"),
         QString::number(sshPort), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
         QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
         QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"),
         QStringLiteral("PubkeyAuthentication=no"),
         env_.value(QStringLiteral("VELMORA_ACCOUNT")) + QStringLiteral("@127.0.0.1"),
         QStringLiteral("true")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
      fprintf(stderr, "velmora_bench_startup: ssh failed\n");
      return std::nullopt;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.readAllStandardOutput();
    return ms;
  }

 private:
  // The grid: a window of the design's width with the menu bar above its 700 pixels.
  bool awaitGrid() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
      for (const QSize s : x_.mappedSizes())
        if (s.width() == 1270 && s.height() > 700) return true;
      QThread::msleep(20);
    }
    return false;
  }

  QHash<QString, QString> env_;
  QString program_;
  QTemporaryDir config_;
  XServer x_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int runs = 5;
  int delayMs = 200;
  QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velmora");
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--delay") && i + 1 < args.size())
      delayMs = args[++i].toInt();
    else if (args[i] == QLatin1String("--program") && i + 1 < args.size())
      program = args[++i];
    else
      runs = std::max(1, args[i].toInt());
  }
  const QHash<QString, QString> env = serverSettings();
  if (env.isEmpty()) {
    fprintf(stderr, "velmora_bench_startup: start the event server first\n");
    return 1;
  }
  Bench bench(env, program);
  if (!bench.xOk()) {
    fprintf(stderr, "velmora_bench_startup: needs an X display (DISPLAY) with XTEST\n");
    return 1;
  }
  const int sshPort = env.value(QStringLiteral("VELMORA_SSH_PORT")).toInt();
  DelayRelay relay(sshPort, std::chrono::milliseconds(delayMs));

  struct Link {
    const char* name;
    int port;
    std::vector<double> program, openssh;
  } links[] = {{"no delay", sshPort, {}, {}}, {"slow link", relay.port(), {}, {}}};
  std::vector<double> rssLogin, rssGrid, threadsLogin, threadsGrid;
  for (int i = 0; i < runs; ++i) {
    for (Link& link : links) {
      const bool logIn = link.port == sshPort;
      const std::optional<ProgramRun> run = bench.program(link.port, logIn);
      const std::optional<double> ssh = bench.openssh(link.port);
      if (!run || !ssh) {
        fprintf(stderr, "velmora_bench_startup: a run failed (%s)\n", link.name);
        return 1;
      }
      link.program.push_back(run->toLoginMs);
      link.openssh.push_back(*ssh);
      if (logIn) {
        rssLogin.push_back(run->atLogin.rssMb);
        rssGrid.push_back(run->withGrid.rssMb);
        threadsLogin.push_back(run->atLogin.threads);
        threadsGrid.push_back(run->withGrid.threads);
      }
    }
    fprintf(stderr, "run %d of %d done\n", i + 1, runs);
  }

  printf("medians of %d runs; slow link: %d ms each way\n\n", runs, delayMs);
  printf("%-42s %12s %14s %7s\n", "start-up", "Velmora", "OpenSSH ssh", "ratio");
  for (const Link& link : links) {
    const double v = median(link.program), o = median(link.openssh);
    printf("%-42s %9.0f ms %11.0f ms %6.2fx\n",
           (QByteArray("to the login window, ") + link.name).constData(), v, o, v / o);
  }
  printf("\n%-42s %12s %10s\n", "the program's process", "resident", "threads");
  printf("%-42s %8.1f MiB %10.0f\n", "at the login window", median(rssLogin), median(threadsLogin));
  printf("%-42s %8.1f MiB %10.0f\n", "grid open, chat never opened", median(rssGrid),
         median(threadsGrid));
  return 0;
}
