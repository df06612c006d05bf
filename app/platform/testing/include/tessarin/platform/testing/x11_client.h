#pragma once
// What X11 tests do as another program on the display: run xdotool and
// friends, and find the key that types a symbol.
#include <xcb/xcb.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarin/platform/testing/event_loop.h"

namespace tessarin::platform {

// Runs a program to its end (at most 5 s); its standard output, trimmed.
inline QString runProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// xdotool's output; `ok`, when given, says whether it succeeded.
inline QString xdotool(const QStringList& args, bool* ok = nullptr) {
  QProcess p;
  p.start("xdotool", args);
  const bool done = p.waitForFinished(5000);
  if (ok) *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The key of the first mapping entry that carries `sym`; 0 when none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t sym) {
  const xcb_setup_t* s = xcb_get_setup(c);
  auto* r = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, s->min_keycode, static_cast<std::uint8_t>(s->max_keycode - s->min_keycode + 1)),
      nullptr);
  if (!r) return 0;
  xcb_keycode_t found = 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); ++i)
    if (syms[i] == sym) {
      found = static_cast<xcb_keycode_t>(s->min_keycode + i / r->keysyms_per_keycode);
      break;
    }
  std::free(r);
  return found;
}

// Whether a client holds the keyboard: `c` tries to take it (and lets it go
// at once when it could).
inline bool keyboardGrabbed(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* r = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  const bool free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  if (free) {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
  }
  return !free;
}

// The keyboard's auto-repeat off while it lives: a key that a busy machine
// keeps down past the repeat delay would type itself again.
class NoAutoRepeat {
 public:
  NoAutoRepeat() : c_(xcb_connect(nullptr, nullptr)) {
    auto* r = xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr);
    wasOn_ = r && r->global_auto_repeat;
    std::free(r);
    set(XCB_AUTO_REPEAT_MODE_OFF);
  }
  ~NoAutoRepeat() {
    if (wasOn_) set(XCB_AUTO_REPEAT_MODE_ON);
    xcb_disconnect(c_);
  }
  NoAutoRepeat(const NoAutoRepeat&) = delete;
  NoAutoRepeat& operator=(const NoAutoRepeat&) = delete;

 private:
  void set(std::uint32_t mode) {
    xcb_change_keyboard_control(c_, XCB_KB_AUTO_REPEAT_MODE, &mode);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  bool wasOn_ = false;
};

// Whether the window manager has written the root's active window since this
// was made. Watching the value alone is not enough: it may still name a
// closed window whose id a new client takes over, so a wait on "the active
// window is an xterm" could pass before the new xterm has the keyboard.
class ActiveWindowWrites {
 public:
  ActiveWindowWrites() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (r) atom_ = r->atom;
    std::free(r);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
    // The mask is in force once the server has answered a later request.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~ActiveWindowWrites() { xcb_disconnect(c_); }
  ActiveWindowWrites(const ActiveWindowWrites&) = delete;
  ActiveWindowWrites& operator=(const ActiveWindowWrites&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_) && atom_ != 0; }
  // Reads what has come; true once a write has been seen.
  bool written() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
          reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == atom_)
        written_ = true;
      std::free(e);
    }
    return written_;
  }

 private:
  xcb_connection_t* c_;
  xcb_atom_t atom_ = 0;
  bool written_ = false;
};

// An xterm that writes the lines typed into it to a file: a window of
// another program, and one that takes no sent key.
class LineTerminal {
 public:
  explicit LineTerminal(const QString& title) : title_(title.toStdString()), c_(xcb_connect(nullptr, nullptr)) {
    process_.start("xterm", {"-T", title, "-e", "sh", "-c", "exec cat > \"$0\"", dir_.filePath("typed.txt")});
  }
  ~LineTerminal() {
    process_.terminate();
    process_.waitForFinished();
    xcb_disconnect(c_);
  }
  LineTerminal(const LineTerminal&) = delete;
  LineTerminal& operator=(const LineTerminal&) = delete;
  // Its window once the window manager has made it the active one; 0 when
  // it never does. (The root may still name a closed window whose id the
  // terminal takes over: only a write since the start counts.)
  xcb_window_t waitUntilActive() {
    xcb_window_t found = 0;
    waitUntil(
        [&] {
          if (!activeWrites_.written()) return false;
          const xcb_window_t w = activeWindow();
          if (w && name(w) == title_) found = w;
          return found != 0;
        },
        30000);
    return found;
  }
  // What was typed into it, line by line, so far.
  std::string written() const {
    QFile f(dir_.filePath("typed.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

 private:
  xcb_window_t activeWindow() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const char* atomName = "_NET_ACTIVE_WINDOW";
    auto* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(atomName)), atomName), nullptr);
    const xcb_atom_t atom = a ? a->atom : 0;
    std::free(a);
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) == 4) std::memcpy(&w, xcb_get_property_value(r), 4);
    std::free(r);
    return w;
  }
  std::string name(xcb_window_t w) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    std::string s = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                     static_cast<std::size_t>(xcb_get_property_value_length(r)))
                      : std::string();
    std::free(r);
    return s;
  }

  std::string title_;
  xcb_connection_t* c_;
  ActiveWindowWrites activeWrites_;  // before the terminal starts
  QTemporaryDir dir_;
  QProcess process_;
};

}  // namespace tessarin::platform
