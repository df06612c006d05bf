#include "tessarin/platform/window_focus.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xfixes.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "x11_connection.h"

namespace tessarin::platform {
namespace {

// Tells when the compositing manager selection (_NET_WM_CM_S<screen>)
// changes hands, over a connection of its own read on the main thread (the
// selection's events are selected per connection).
class CompositorWatch {
 public:
  CompositorWatch(const char* displayName, std::function<void()> changed) : changed_(std::move(changed)) {
    const x11::Display d = x11::openDisplay(displayName);
    c_ = d.c;
    const int screen = d.screen;
    if (!c_) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!ext || !ext->present) return;
    std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    auto* atom = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return;
    xcb_xfixes_select_selection_input(c_, it.data->root, atom->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    std::free(atom);
    xcb_flush(c_);
    eventBase_ = ext->first_event;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  }
  ~CompositorWatch() {
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
  }

 private:
  void drain() {
    bool changed = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      changed |= (e->response_type & 0x7f) == eventBase_ + XCB_XFIXES_SELECTION_NOTIFY;
      std::free(e);
    }
    if (changed && changed_) changed_();
  }
  std::function<void()> changed_;
  xcb_connection_t* c_ = nullptr;
  std::uint8_t eventBase_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class X11WindowFocus final : public WindowFocus {
 public:
  explicit X11WindowFocus(const char* displayName) : displayName_(displayName ? displayName : "") {
    display_ = x11::requestDisplay(displayName);
    c_ = display_->c;
    screen_ = display_->screen;
    if (!c_) return;
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c_, &ewmh_), nullptr)) return;
    ok_ = true;
  }
  ~X11WindowFocus() override {
    if (ok_) xcb_ewmh_connection_wipe(&ewmh_);
    if (clock_.c) xcb_disconnect(clock_.c);
  }
  bool isAvailable() const override { return ok_; }

  std::uint32_t activeWindow() override {
    if (!ok_) return 0;
    xcb_window_t w = 0;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &w, nullptr)) return 0;
    return w;
  }

  bool isManaged(std::uint32_t window) override {
    if (!ok_ || !window) return false;
    xcb_ewmh_get_windows_reply_t list{};
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list, nullptr))
      return false;
    bool found = false;
    for (std::uint32_t i = 0; i < list.windows_len && !found; ++i) found = list.windows[i] == window;
    xcb_ewmh_get_windows_reply_wipe(&list);
    return found;
  }

  void setUserTime(std::uint32_t window, std::uint32_t time) override {
    if (!ok_ || !window || !time) return;
    xcb_ewmh_set_wm_user_time(&ewmh_, window, time);
    xcb_flush(c_);
  }

  bool activate(std::uint32_t window, std::uint32_t time) override {
    if (!ok_ || !window) return false;
    // Source "pager": the request stands for the user's own choice, which
    // window managers honour over their focus stealing prevention.
    xcb_ewmh_request_change_active_window(&ewmh_, screen_, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, 0);
    xcb_flush(c_);
    return true;
  }

  std::uint32_t inputFocus() override {
    if (!ok_) return 0;
    auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const xcb_window_t w = r ? r->focus : XCB_NONE;
    std::free(r);
    return w == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : w;
  }

  std::uint32_t serverTime() override {
    if (!ok_) return 0;
    // A property change on a window of a connection of our own: its
    // notice carries the time, and no other event can come before it.
    if (!clock_.c) {
      clock_ = x11::openDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
      if (!clock_.c) return 0;
      clockWindow_ = xcb_generate_id(clock_.c);
      const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
      xcb_create_window(clock_.c, XCB_COPY_FROM_PARENT, clockWindow_, clock_.root, -1, -1, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    }
    xcb_change_property(clock_.c, XCB_PROP_MODE_REPLACE, clockWindow_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(clock_.c);
    std::uint32_t time = 0;
    while (xcb_generic_event_t* e = xcb_wait_for_event(clock_.c)) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
        time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
      std::free(e);
      if (time) break;
    }
    return time;
  }

  bool focusOwnWindow(std::uint32_t window, std::uint32_t time) override {
    if (!ok_ || !window || !time) return false;
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, time);
    xcb_flush(c_);
    return true;
  }

  std::vector<std::string> windowClass(std::uint32_t window) override {
    std::vector<std::string> names;
    if (!ok_ || !window) return names;
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (r && r->format == 8) {
      // Two NUL-terminated strings: the instance, then the class.
      const char* v = static_cast<const char*>(xcb_get_property_value(r));
      const int len = xcb_get_property_value_length(r);
      for (int i = 0; i < len && names.size() < 2;) {
        const int end = static_cast<int>(std::find(v + i, v + len, '\0') - v);
        names.emplace_back(v + i, v + end);
        i = end + 1;
      }
    }
    std::free(r);
    return names;
  }

  bool isCompositing() override {
    if (!ok_) return false;
    xcb_window_t owner = 0;
    if (!xcb_ewmh_get_wm_cm_owner_reply(&ewmh_, xcb_ewmh_get_wm_cm_owner(&ewmh_, screen_), &owner, nullptr))
      return false;
    return owner != XCB_NONE;
  }

  void setCompositingObserver(std::function<void(bool)> fn) override {
    compositingObserver_ = std::move(fn);
    if (!ok_ || watch_) return;
    watch_ = std::make_unique<CompositorWatch>(displayName_.empty() ? nullptr : displayName_.c_str(), [this] {
      if (compositingObserver_) compositingObserver_(isCompositing());
    });
  }

 private:
  std::function<void(bool)> compositingObserver_;
  std::unique_ptr<CompositorWatch> watch_;
  std::string displayName_;  // empty: $DISPLAY
  std::shared_ptr<const x11::Display> display_;
  xcb_connection_t* c_ = nullptr;
  x11::Display clock_;  // opened at the first serverTime()
  xcb_window_t clockWindow_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  int screen_ = 0;
  bool ok_ = false;
};

class UnavailableWindowFocus final : public WindowFocus {
 public:
  bool isAvailable() const override { return false; }
  std::uint32_t activeWindow() override { return 0; }
  bool isManaged(std::uint32_t) override { return false; }
  void setUserTime(std::uint32_t, std::uint32_t) override {}
  bool activate(std::uint32_t, std::uint32_t) override { return false; }
};

// Adds the skip states to a window's _NET_WM_STATE before it maps; Qt keeps
// what it finds there when it sets its own states at mapping.
class AuxiliaryWindowHints final : public QObject {
 public:
  explicit AuxiliaryWindowHints(xcb_connection_t* c) : c_(c) {
    state_ = atom("_NET_WM_STATE");
    skip_[0] = atom("_NET_WM_STATE_SKIP_TASKBAR");
    skip_[1] = atom("_NET_WM_STATE_SKIP_PAGER");
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isWindow() || !isAuxiliaryWindowType(w->windowType()) || !state_) return false;
    // Shown events come before the window is mapped.
    mark(static_cast<xcb_window_t>(w->winId()));
    return false;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  void mark(xcb_window_t window) {
    std::vector<xcb_atom_t> states;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, state_, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
      const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      states.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    bool added = false;
    for (xcb_atom_t a : skip_) {
      if (!a || std::find(states.begin(), states.end(), a) != states.end()) continue;
      states.push_back(a);
      added = true;
    }
    if (!added) return;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, state_, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(c_);
  }
  xcb_connection_t* c_;
  xcb_atom_t state_ = 0;
  xcb_atom_t skip_[2] = {0, 0};
};

}  // namespace

bool isAuxiliaryWindowType(Qt::WindowType type) {
  // Popups and tool tips bypass the window manager altogether; dialogs keep
  // their entry so that an alert can be found again.
  return type == Qt::Tool || type == Qt::SplashScreen;
}

void keepAuxiliaryWindowsOffTaskbar() {
  static QPointer<QObject> installed;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (installed || !app) return;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  // The application's own connection, so that the states reach the server
  // before Qt's request to map the window.
  installed = new AuxiliaryWindowHints(x11->connection());
  installed->setParent(app);
  app->installEventFilter(installed);
}

std::unique_ptr<WindowFocus> makeX11WindowFocus(const char* displayName) {
  auto f = std::make_unique<X11WindowFocus>(displayName);
  if (!f->isAvailable()) return makeUnavailableWindowFocus();
  return f;
}
std::unique_ptr<WindowFocus> makeUnavailableWindowFocus() { return std::make_unique<UnavailableWindowFocus>(); }

}  // namespace tessarin::platform
