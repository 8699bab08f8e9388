#pragma once
// Another process's windows, as the X window system sees them: for tests that
// run on the real display ($DISPLAY).

#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

// Another process's windows, as the window system sees them.
class XDisplay {
 public:
  struct Shown {
    xcb_window_t id;
    QString title;
    QSize size, minimum, maximum;
  };

  XDisplay() : c_(xcb_connect(nullptr, nullptr)) {}
  ~XDisplay() { xcb_disconnect(c_); }

  // The mapped top-level windows, bottom to top.
  QList<xcb_window_t> stacking() {
    QList<xcb_window_t> out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) out << children[i];
      free(a);
    }
    free(tree);
    return out;
  }

  // The mapped top-level windows of process `pid`.
  QList<Shown> windowsOf(qint64 pid) {
    QList<Shown> out;
    for (const xcb_window_t w : stacking()) {
      const QByteArray owner = property(w, "_NET_WM_PID");
      if (owner.size() != 4 || *reinterpret_cast<const quint32*>(owner.data()) != pid) continue;
      Shown s{w, QString::fromUtf8(property(w, "_NET_WM_NAME")), {}, {}, {}};
      if (xcb_get_geometry_reply_t* g =
              xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)) {
        s.size = QSize(g->width, g->height);
        free(g);
      }
      // WM_NORMAL_HINTS: flags, x, y, width, height, minimum width and height, maximum...
      const QByteArray hints = property(w, "WM_NORMAL_HINTS");
      if (hints.size() >= 9 * 4) {
        const auto* v = reinterpret_cast<const quint32*>(hints.data());
        if (v[0] & 16) s.minimum = QSize(int(v[5]), int(v[6]));
        if (v[0] & 32) s.maximum = QSize(int(v[7]), int(v[8]));
      }
      out << s;
    }
    return out;
  }

  // Whether window `w` is mapped on the screen; none once it is gone.
  std::optional<bool> viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    if (!a) return std::nullopt;
    const bool mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return mapped;
  }

  // What a window manager's close button sends.
  void askToClose(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_atom_t& a = atoms_[name];
    if (a == XCB_ATOM_NONE) {
      xcb_intern_atom_reply_t* r =
          xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
      if (r) a = r->atom;
      free(r);
    }
    return a;
  }

  QByteArray property(xcb_window_t w, const char* name) {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!p) return {};
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(p)),
                           xcb_get_property_value_length(p));
    free(p);
    return value;
  }

  xcb_connection_t* c_;
  std::map<std::string, xcb_atom_t> atoms_;
};
