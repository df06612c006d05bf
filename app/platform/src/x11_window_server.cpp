// The managed windows of an X display through EWMH. Reading sends every
// request of a batch before it reads the first reply, so the whole desktop
// costs two round trips (the window list, then every window's properties).
// A window that vanishes meanwhile answers with BadWindow and is left out.
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tessarin/platform/window_server.h"
#include "x11_connection.h"

namespace tessarin::platform {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// One X connection with the EWMH atoms: the shared request connection, or
// one of its own for events.
struct Connection {
  std::shared_ptr<const x11::Display> shared;
  xcb_connection_t* c = nullptr;
  xcb_ewmh_connection_t ewmh{};
  bool ewmhReady = false;
  int screen = 0;
  xcb_window_t root = 0;
  xcb_atom_t wmChangeState = 0;

  bool open(const char* display, bool forRequests) {
    x11::Display d;
    if (forRequests) {
      shared = x11::requestDisplay(display);
      d = *shared;
    } else {
      d = x11::openDisplay(display);
    }
    if (!d.c) return false;
    c = d.c;
    screen = d.screen;
    root = d.root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh);
    ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr);
    wmChangeState = x11::internAtom(c, "WM_CHANGE_STATE");
    return ewmhReady;
  }
  ~Connection() {
    if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
    if (c && !shared) xcb_disconnect(c);
  }
  bool healthy() const { return c && ewmhReady && !xcb_connection_has_error(c); }
  xcb_get_property_cookie_t get(xcb_window_t w, xcb_atom_t atom, std::uint32_t longs) const {
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
  }
  // The reply; none on an error (the error is freed).
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_cookie_t ck) const {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, ck, &err));
    std::free(err);
    return r;
  }
};

std::uint32_t cardinal(const xcb_get_property_reply_t* r, std::uint32_t fallback) {
  if (!r || r->format != 32 || xcb_get_property_value_length(r) < 4) return fallback;
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
}

std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
  return {v, v + xcb_get_property_value_length(r) / 4};
}

std::string bytes(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(r)),
          static_cast<std::size_t>(xcb_get_property_value_length(r))};
}

WindowServerEvent event(WindowServerEvent::Kind kind, WindowId window = 0) {
  WindowServerEvent e;
  e.kind = kind;
  e.window = window;
  return e;
}

std::string untilNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// Text of a name property as valid UTF-8: UTF8_STRING as it is (invalid
// sequences replaced), STRING as Latin-1, anything else as compound text.
std::string nameText(const xcb_get_property_reply_t* r, xcb_atom_t utf8) {
  const std::string raw = untilNul(bytes(r));
  if (raw.empty()) return {};
  if (r->type == utf8) return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
  if (r->type == XCB_ATOM_STRING) return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
  return compoundTextToUtf8(raw);
}

class X11WindowServer final : public WindowServer {
 public:
  explicit X11WindowServer(const X11WindowServerOptions& o) : options_(o), host_(hostName()) {
    if (!req_.open(o.displayName, true)) return;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(req_.c, &xcb_res_id);
    hasRes_ = res && res->present;
    ok_ = true;
  }
  ~X11WindowServer() override { notifier_.reset(); }

  bool isAvailable() const override { return ok_ && req_.healthy(); }

  // ---- reading -------------------------------------------------------------

  DesktopState readDesktopState() override {
    return readDesktop(req_);
  }

  ClientWindows readClientWindows() override {
    ClientWindows out;
    out.desktop = readDesktop(req_);
    if (!out.desktop.ok) return out;
    out.windows = readWindows(out.desktop.stacking);
    return out;
  }

  std::optional<ClientWindow> readWindow(WindowId window) override {
    if (!isAvailable() || !window) return std::nullopt;
    auto list = readWindows({window});
    if (list.empty()) return std::nullopt;
    return std::move(list.front());
  }

  // ---- requests ------------------------------------------------------------

  bool activate(WindowId window, std::uint32_t time) override {
    if (!isAvailable() || !window) return false;
    xcb_ewmh_request_change_active_window(&req_.ewmh, req_.screen, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          time, XCB_NONE);
    return flush();
  }

  bool switchToDesktop(std::uint32_t desktop, std::uint32_t time) override {
    if (!isAvailable() || desktop == kAllDesktops || desktop == kUnknownDesktop) return false;
    xcb_ewmh_request_change_current_desktop(&req_.ewmh, req_.screen, desktop, time);
    return flush();
  }

  bool moveToDesktop(WindowId window, std::uint32_t desktop) override {
    if (!isAvailable() || !window) return false;
    xcb_ewmh_request_change_wm_desktop(&req_.ewmh, req_.screen, window, desktop, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    return flush();
  }

  bool close(WindowId window, std::uint32_t time) override {
    if (!isAvailable() || !window) return false;
    xcb_ewmh_request_close_window(&req_.ewmh, req_.screen, window, time, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    return flush();
  }

  bool iconify(WindowId window) override {
    if (!isAvailable() || !window || !req_.wmChangeState) return false;
    const std::uint32_t iconicState = 3;
    xcb_ewmh_send_client_message(req_.c, window, req_.root, req_.wmChangeState, sizeof iconicState, &iconicState);
    return flush();
  }

  bool changeStates(WindowId window, bool add, std::uint32_t states) override {
    if (!isAvailable() || !window) return false;
    std::vector<xcb_atom_t> atoms;
    for (const auto& [bit, atom] : stateAtoms(req_))
      if (states & bit) atoms.push_back(atom);
    if (atoms.empty() || atoms.size() > 2) return false;
    xcb_ewmh_request_change_wm_state(&req_.ewmh, req_.screen, window,
                                     add ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE, atoms[0],
                                     atoms.size() > 1 ? atoms[1] : XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    return flush();
  }

  bool moveResize(WindowId window, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height) override {
    if (!isAvailable() || !window || width <= 0 || height <= 0) return false;
    const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
        XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
        XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
    xcb_ewmh_request_moveresize_window(&req_.ewmh, req_.screen, window, XCB_GRAVITY_NORTH_WEST,
                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags, static_cast<std::uint32_t>(x),
                                       static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
    return flush();
  }

  // ---- events --------------------------------------------------------------

  int observe(std::function<void(const WindowServerEvent&)> fn) override {
    if (!isAvailable() || !startObserving()) return 0;
    observers_[++nextObserver_] = std::move(fn);
    return nextObserver_;
  }

  void removeObserver(int id) override { observers_.erase(id); }

 private:
  // Requests written by several threads go out together.
  bool flush() { return xcb_flush(req_.c) > 0; }

  static std::vector<std::pair<std::uint32_t, xcb_atom_t>> stateAtoms(const Connection& k) {
    const auto& e = k.ewmh;
    namespace s = window_state;
    return {{s::hidden, e._NET_WM_STATE_HIDDEN},
            {s::fullscreen, e._NET_WM_STATE_FULLSCREEN},
            {s::skipTaskbar, e._NET_WM_STATE_SKIP_TASKBAR},
            {s::skipPager, e._NET_WM_STATE_SKIP_PAGER},
            {s::maximizedVert, e._NET_WM_STATE_MAXIMIZED_VERT},
            {s::maximizedHorz, e._NET_WM_STATE_MAXIMIZED_HORZ},
            {s::above, e._NET_WM_STATE_ABOVE},
            {s::below, e._NET_WM_STATE_BELOW},
            {s::sticky, e._NET_WM_STATE_STICKY},
            {s::shaded, e._NET_WM_STATE_SHADED},
            {s::modal, e._NET_WM_STATE_MODAL},
            {s::demandsAttention, e._NET_WM_STATE_DEMANDS_ATTENTION}};
  }

  static std::uint32_t parseStates(const Connection& k, const xcb_get_property_reply_t* r) {
    std::uint32_t out = 0;
    const auto table = stateAtoms(k);
    for (std::uint32_t atom : cardinals(r))
      for (const auto& [bit, a] : table)
        if (a == atom) out |= bit;
    return out;
  }

  static WindowType parseType(const Connection& k, const xcb_get_property_reply_t* r) {
    const auto& e = k.ewmh;
    const std::pair<xcb_atom_t, WindowType> table[] = {
        {e._NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
        {e._NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
        {e._NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
        {e._NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
        {e._NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::toolbar},
        {e._NET_WM_WINDOW_TYPE_MENU, WindowType::menu},
        {e._NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
        {e._NET_WM_WINDOW_TYPE_SPLASH, WindowType::splash},
        {e._NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::notification},
        {e._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::other},
        {e._NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::other},
        {e._NET_WM_WINDOW_TYPE_TOOLTIP, WindowType::other},
        {e._NET_WM_WINDOW_TYPE_COMBO, WindowType::other},
        {e._NET_WM_WINDOW_TYPE_DND, WindowType::other},
    };
    // The first type the window names that we know (types are listed in
    // order of preference).
    for (std::uint32_t atom : cardinals(r))
      for (const auto& [a, t] : table)
        if (a == atom) return t;
    return WindowType::normal;
  }

  DesktopState readDesktop(const Connection& k) {
    DesktopState d;
    if (!isAvailable()) return d;
    const auto& e = k.ewmh;
    auto stacking = k.get(k.root, e._NET_CLIENT_LIST_STACKING, 1 << 16);
    auto clients = k.get(k.root, e._NET_CLIENT_LIST, 1 << 16);
    auto current = k.get(k.root, e._NET_CURRENT_DESKTOP, 1);
    auto count = k.get(k.root, e._NET_NUMBER_OF_DESKTOPS, 1);
    auto active = k.get(k.root, e._NET_ACTIVE_WINDOW, 1);
    auto rs = k.reply(stacking), rc = k.reply(clients), rcur = k.reply(current), rn = k.reply(count),
         ra = k.reply(active);
    const bool haveStacking = rs && rs->type != XCB_NONE;
    const bool haveClients = rc && rc->type != XCB_NONE;
    if (!haveStacking && !haveClients) return d;
    d.ok = true;
    // Both lists are bottom to top (mapping order for the plain list).
    d.stacking = cardinals(haveStacking ? rs.get() : rc.get());
    std::reverse(d.stacking.begin(), d.stacking.end());
    d.currentDesktop = cardinal(rcur.get(), 0);
    d.desktopCount = std::max<std::uint32_t>(1, cardinal(rn.get(), 1));
    d.activeWindow = cardinal(ra.get(), 0);
    return d;
  }

  // The requests of one window. The second wave asks only what the first
  // left open: the plain name when there is no EWMH name, the X server's
  // idea of the process when the window names none.
  struct Pending {
    xcb_window_t window = 0;
    xcb_get_property_cookie_t pid, machine, klass, netName, type, state, desktop, extents;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    std::optional<xcb_get_property_cookie_t> name;
    std::optional<xcb_res_query_client_ids_cookie_t> res;
  };

  Pending send(const Connection& k, xcb_window_t w) const {
    const auto& e = k.ewmh;
    Pending p;
    p.window = w;
    p.pid = k.get(w, e._NET_WM_PID, 1);
    p.machine = k.get(w, XCB_ATOM_WM_CLIENT_MACHINE, 64);
    p.klass = k.get(w, XCB_ATOM_WM_CLASS, 128);
    p.netName = k.get(w, e._NET_WM_NAME, 1024);
    p.type = k.get(w, e._NET_WM_WINDOW_TYPE, 32);
    p.state = k.get(w, e._NET_WM_STATE, 32);
    p.desktop = k.get(w, e._NET_WM_DESKTOP, 1);
    p.extents = k.get(w, e._NET_FRAME_EXTENTS, 4);
    p.geometry = xcb_get_geometry(k.c, w);
    p.position = xcb_translate_coordinates(k.c, w, k.root, 0, 0);
    return p;
  }

  // Reads every reply of the first wave (all of them, so none is left
  // queued) and sends the second wave's requests into `p`; none when the
  // window is gone.
  std::optional<ClientWindow> collect(const Connection& k, Pending& p) const {
    auto pid = k.reply(p.pid), machine = k.reply(p.machine), klass = k.reply(p.klass), netName = k.reply(p.netName),
         type = k.reply(p.type), state = k.reply(p.state), desktop = k.reply(p.desktop), extents = k.reply(p.extents);
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(k.c, p.geometry, &err));
    std::free(std::exchange(err, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(k.c, p.position, &err));
    std::free(std::exchange(err, nullptr));
    // Every request on a vanished window fails; the geometry says so surely.
    if (!geometry) return std::nullopt;

    ClientWindow w;
    w.id = p.window;
    const std::string machineName = untilNul(bytes(machine.get()));
    // A process number of another machine means nothing here.
    const bool local = machineName.empty() || host_.empty() || machineName == host_;
    if (local) {
      const std::uint32_t netPid = cardinal(pid.get(), 0);
      if (netPid > 0 && netPid <= 0x7fffffff) w.pid = static_cast<std::int32_t>(netPid);
      else if (hasRes_) {
        xcb_res_client_id_spec_t spec{p.window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        p.res = xcb_res_query_client_ids(k.c, 1, &spec);
      }
    }
    const std::string cls = bytes(klass.get());
    w.wmInstance = QString::fromLatin1(untilNul(cls).c_str()).toStdString();
    if (const auto nul = cls.find('\0'); nul != std::string::npos)
      w.wmClass = QString::fromLatin1(untilNul(cls.substr(nul + 1)).c_str()).toStdString();
    w.title = nameText(netName.get(), k.ewmh.UTF8_STRING);
    if (w.title.empty()) p.name = k.get(p.window, XCB_ATOM_WM_NAME, 1024);
    w.type = parseType(k, type.get());
    w.states = parseStates(k, state.get());
    w.desktop = cardinal(desktop.get(), kUnknownDesktop);
    w.hasGeometry = true;
    w.client.width = geometry->width;
    w.client.height = geometry->height;
    if (position) {
      w.client.x = position->dst_x;
      w.client.y = position->dst_y;
    }
    const auto ext = cardinals(extents.get());
    if (ext.size() >= 4)
      w.extents = {static_cast<std::int32_t>(ext[0]), static_cast<std::int32_t>(ext[1]),
                   static_cast<std::int32_t>(ext[2]), static_cast<std::int32_t>(ext[3])};
    return w;
  }

  // Reads the replies of the second wave into `w`.
  void complete(const Connection& k, const Pending& p, ClientWindow& w) const {
    if (p.name) w.title = nameText(k.reply(*p.name).get(), k.ewmh.UTF8_STRING);
    if (p.res) {
      xcb_generic_error_t* err = nullptr;
      Reply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(k.c, *p.res, &err));
      std::free(err);
      if (!r) return;
      for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
          const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
          if (pid <= 0x7fffffff) w.pid = static_cast<std::int32_t>(pid);
        }
      }
    }
  }

  std::vector<ClientWindow> readWindows(const Connection& k, const std::vector<WindowId>& ids) const {
    std::vector<ClientWindow> out;
    out.reserve(ids.size());
    if (options_.perWindowRoundTrips) {
      for (WindowId id : ids) {
        Pending p = send(k, id);
        if (auto w = collect(k, p)) {
          complete(k, p, *w);
          out.push_back(std::move(*w));
        }
      }
      return out;
    }
    std::vector<Pending> pending;
    pending.reserve(ids.size());
    for (WindowId id : ids) pending.push_back(send(k, id));
    std::vector<std::size_t> from;  // pending index of each window read
    from.reserve(ids.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
      if (auto w = collect(k, pending[i])) {
        out.push_back(std::move(*w));
        from.push_back(i);
      }
    for (std::size_t i = 0; i < out.size(); ++i) complete(k, pending[from[i]], out[i]);
    return out;
  }
  std::vector<ClientWindow> readWindows(const std::vector<WindowId>& ids) { return readWindows(req_, ids); }

  // ---- events --------------------------------------------------------------

  bool startObserving() {
    if (ev_) return ev_->healthy();
    // Events on a connection of their own: they must not wait behind the
    // requests, and the property masks on every client window are ours alone.
    ev_ = std::make_unique<Connection>();
    if (!ev_->open(options_.displayName, false)) return false;
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(ev_->c, ev_->root, XCB_CW_EVENT_MASK, &rootMask);
    auto list = ev_->reply(ev_->get(ev_->root, ev_->ewmh._NET_CLIENT_LIST, 1 << 16));
    for (std::uint32_t w : cardinals(list.get())) watch(w);
    xcb_flush(ev_->c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(ev_->c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    return true;
  }

  void watch(xcb_window_t w) {
    // Errors on a window that is already gone arrive as events and are dropped.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(ev_->c, w, XCB_CW_EVENT_MASK, &mask);
    known_.insert(w);
  }

  struct Batch {
    bool clientList = false, active = false, currentDesktop = false;
    std::set<xcb_window_t> titles, states, desktops, destroyed;
    bool empty() const {
      return !clientList && !active && !currentDesktop && titles.empty() && states.empty() && desktops.empty() &&
             destroyed.empty();
    }
  };

  void note(Batch& b, const xcb_generic_event_t* e) const {
    const auto& a = ev_->ewmh;
    switch (e->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window == ev_->root) {
          if (p->atom == a._NET_CLIENT_LIST) b.clientList = true;
          else if (p->atom == a._NET_ACTIVE_WINDOW) b.active = true;
          else if (p->atom == a._NET_CURRENT_DESKTOP) b.currentDesktop = true;
        } else if (p->atom == a._NET_WM_NAME || p->atom == XCB_ATOM_WM_NAME) {
          b.titles.insert(p->window);
        } else if (p->atom == a._NET_WM_STATE) {
          b.states.insert(p->window);
        } else if (p->atom == a._NET_WM_DESKTOP) {
          b.desktops.insert(p->window);
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
        if (d->window == d->event) b.destroyed.insert(d->window);
        break;
      }
      default:
        break;
    }
  }

  void drain() {
    if (!ev_ || xcb_connection_has_error(ev_->c)) {
      if (notifier_) notifier_->setEnabled(false);
      return;
    }
    for (;;) {
      Batch b;
      while (xcb_generic_event_t* e = xcb_poll_for_event(ev_->c)) {
        note(b, e);
        std::free(e);
      }
      if (b.empty()) break;
      // The reads below may queue further events; the loop takes them next.
      process(b);
    }
  }

  // Pid of each window, read in one batch.
  std::map<xcb_window_t, std::int32_t> pidsOf(const std::vector<xcb_window_t>& windows) const {
    std::map<xcb_window_t, std::int32_t> out;
    std::vector<WindowId> ids;
    for (auto w : windows)
      if (w) ids.push_back(w);
    for (const auto& w : readWindows(*ev_, ids)) out[w.id] = w.pid;
    return out;
  }

  void process(const Batch& b) {
    const Connection& k = *ev_;
    const auto& a = k.ewmh;
    std::optional<xcb_get_property_cookie_t> clientsCk, activeCk, desktopCk;
    if (b.clientList) clientsCk = k.get(k.root, a._NET_CLIENT_LIST, 1 << 16);
    if (b.active) activeCk = k.get(k.root, a._NET_ACTIVE_WINDOW, 1);
    if (b.currentDesktop) desktopCk = k.get(k.root, a._NET_CURRENT_DESKTOP, 1);
    std::vector<std::pair<xcb_window_t, std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>>> titleCk;
    std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> stateCk, deskCk;
    for (auto w : b.titles)
      if (!b.destroyed.count(w))
        titleCk.push_back({w, {k.get(w, a._NET_WM_NAME, 1024), k.get(w, XCB_ATOM_WM_NAME, 1024)}});
    for (auto w : b.states)
      if (!b.destroyed.count(w)) stateCk.push_back({w, k.get(w, a._NET_WM_STATE, 32)});
    for (auto w : b.desktops)
      if (!b.destroyed.count(w)) deskCk.push_back({w, k.get(w, a._NET_WM_DESKTOP, 1)});

    std::vector<WindowServerEvent> events;
    std::vector<xcb_window_t> added;
    for (auto w : b.destroyed)
      if (known_.erase(w)) events.push_back(event(WindowServerEvent::Kind::clientRemoved, w));
    if (clientsCk) {
      auto r = k.reply(*clientsCk);
      const auto list = cardinals(r.get());
      if (r) {
        const std::set<xcb_window_t> now(list.begin(), list.end());
        for (auto it = known_.begin(); it != known_.end();) {
          if (!now.count(*it)) {
            events.push_back(event(WindowServerEvent::Kind::clientRemoved, *it));
            it = known_.erase(it);
          } else {
            ++it;
          }
        }
        for (auto w : list)
          if (!known_.count(w)) {
            watch(w);
            added.push_back(w);
          }
      }
    }
    WindowId active = 0;
    if (activeCk) active = cardinal(k.reply(*activeCk).get(), 0);
    std::optional<std::uint32_t> current;
    if (desktopCk) {
      auto r = k.reply(*desktopCk);
      if (r && r->type != XCB_NONE) current = cardinal(r.get(), 0);
    }
    std::vector<WindowServerEvent> changes;
    for (const auto& [w, cks] : titleCk) {
      auto net = k.reply(cks.first), plain = k.reply(cks.second);
      if (!net && !plain) continue;
      std::string t = nameText(net.get(), a.UTF8_STRING);
      if (t.empty()) t = nameText(plain.get(), a.UTF8_STRING);
      WindowServerEvent e = event(WindowServerEvent::Kind::titleChanged, w);
      e.title = std::move(t);
      changes.push_back(std::move(e));
    }
    for (const auto& [w, ck] : stateCk) {
      auto r = k.reply(ck);
      if (!r) continue;
      WindowServerEvent e = event(WindowServerEvent::Kind::stateChanged, w);
      e.states = parseStates(k, r.get());
      changes.push_back(std::move(e));
    }
    for (const auto& [w, ck] : deskCk) {
      auto r = k.reply(ck);
      if (!r) continue;
      WindowServerEvent e = event(WindowServerEvent::Kind::desktopChanged, w);
      e.desktop = cardinal(r.get(), kUnknownDesktop);
      changes.push_back(std::move(e));
    }

    std::vector<xcb_window_t> needPid = added;
    if (activeCk && active) needPid.push_back(active);
    xcb_flush(k.c);
    const auto pids = pidsOf(needPid);
    for (auto w : added) {
      WindowServerEvent e = event(WindowServerEvent::Kind::clientAdded, w);
      if (auto it = pids.find(w); it != pids.end()) e.pid = it->second;
      events.push_back(std::move(e));
    }
    if (current) {
      WindowServerEvent e = event(WindowServerEvent::Kind::currentDesktopChanged);
      e.desktop = *current;
      events.push_back(std::move(e));
    }
    for (auto& e : changes) events.push_back(std::move(e));
    if (activeCk) {
      WindowServerEvent e = event(WindowServerEvent::Kind::activeWindowChanged, active);
      if (auto it = pids.find(active); it != pids.end()) e.pid = it->second;
      events.push_back(std::move(e));
    }
    for (const auto& e : events) {
      auto copy = observers_;
      for (auto& [id, fn] : copy)
        if (fn && observers_.count(id)) fn(e);
    }
  }

  X11WindowServerOptions options_;
  std::string host_;
  Connection req_;
  bool ok_ = false;
  bool hasRes_ = false;
  // Main thread only.
  std::unique_ptr<Connection> ev_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::set<xcb_window_t> known_;
  std::map<int, std::function<void(const WindowServerEvent&)>> observers_;
  int nextObserver_ = 0;
};

class UnavailableWindowServer final : public WindowServer {
 public:
  bool isAvailable() const override { return false; }
  ClientWindows readClientWindows() override { return {}; }
  std::optional<ClientWindow> readWindow(WindowId) override { return std::nullopt; }
  DesktopState readDesktopState() override { return {}; }
  bool activate(WindowId, std::uint32_t) override { return false; }
  bool switchToDesktop(std::uint32_t, std::uint32_t) override { return false; }
  bool moveToDesktop(WindowId, std::uint32_t) override { return false; }
  bool close(WindowId, std::uint32_t) override { return false; }
  bool iconify(WindowId) override { return false; }
  bool changeStates(WindowId, bool, std::uint32_t) override { return false; }
  bool moveResize(WindowId, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return false; }
  int observe(std::function<void(const WindowServerEvent&)>) override { return 0; }
  void removeObserver(int) override {}
};

}  // namespace

std::string compoundTextToUtf8(std::string_view text) {
  std::string utf8, latin1;  // latin1: bytes of the current Latin-1 run
  auto flushLatin1 = [&] {
    utf8 += QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())).toStdString();
    latin1.clear();
  };
  bool inUtf8 = false;
  std::string utf8Run;
  auto flushUtf8 = [&] {
    utf8 += QString::fromUtf8(utf8Run.data(), static_cast<qsizetype>(utf8Run.size())).toStdString();
    utf8Run.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch == 0x1b) {
      // An escape sequence: intermediate bytes 0x20-0x2F, then a final byte.
      std::size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 && static_cast<unsigned char>(text[j]) <= 0x2f)
        ++j;
      const std::string_view seq = text.substr(i + 1, j - i);  // with the final byte
      if (seq == "%G" && !inUtf8) {
        flushLatin1();
        inUtf8 = true;
      } else if (seq == "%@" && inUtf8) {
        flushUtf8();
        inUtf8 = false;
      }
      i = j;  // other designations: their text is read as Latin-1
      continue;
    }
    if (inUtf8) {
      utf8Run += static_cast<char>(ch);
    } else if (ch >= 0x20 || ch == '\t' || ch == '\n') {
      latin1 += static_cast<char>(ch);
    }
  }
  if (inUtf8) flushUtf8();
  flushLatin1();
  return utf8;
}

std::unique_ptr<WindowServer> makeX11WindowServer(const X11WindowServerOptions& options) {
  auto s = std::make_unique<X11WindowServer>(options);
  if (!s->isAvailable()) return makeUnavailableWindowServer();
  return s;
}

std::unique_ptr<WindowServer> makeUnavailableWindowServer() { return std::make_unique<UnavailableWindowServer>(); }

}  // namespace tessarin::platform
