// Reads the CLIPBOARD (or PRIMARY) selection over a connection of its own,
// from a worker thread, with every wait bounded.
//
// Why a connection of its own: Qt's clipboard waits for the owner's answer
// on the main thread (about 20 s for a program that never answers), and a
// large value is read whole before anything can cut it. This connection
// lives on the reading worker only; nothing on the main thread ever waits
// on it.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tessarin/platform/clipboard.h"
#include "x11_connection.h"

namespace tessarin::platform {
namespace {

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class T>
struct Reply {
  T* r = nullptr;
  explicit Reply(T* p) : r(p) {}
  ~Reply() { std::free(r); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return r; }
  explicit operator bool() const { return r != nullptr; }
};

// The connection, its requestor window and the atoms it uses. Owned by the
// reader; used by one read at a time on the reader's worker.
class Link {
 public:
  explicit Link(std::string displayName) : displayName_(std::move(displayName)) {}
  ~Link() { close(); }

  bool ensure() {
    if (c_ && xcb_connection_has_error(c_)) close();
    if (c_) {
      if (!window_) makeWindow();
      return window_ != 0;
    }
    const x11::Display d = x11::openDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!d.c) return false;
    c_ = d.c;
    root_ = d.root;
    clipboard_ = x11::internAtom(c_, "CLIPBOARD");
    targets_ = x11::internAtom(c_, "TARGETS");
    incr_ = x11::internAtom(c_, "INCR");
    property_ = x11::internAtom(c_, "TESSARIN_SELECTION");
    makeWindow();
    return window_ != 0;
  }

  void retireWindow() {
    if (!c_ || !window_) return;
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
    window_ = 0;
  }

  xcb_atom_t atom(const std::string& name) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    const xcb_atom_t a = x11::internAtom(c_, name.c_str());
    if (a != XCB_ATOM_NONE) atoms_[name] = a;
    return a;
  }

  xcb_connection_t* c() const { return c_; }
  xcb_window_t window() const { return window_; }
  xcb_atom_t clipboardAtom() const { return clipboard_; }
  xcb_atom_t targets() const { return targets_; }
  xcb_atom_t incr() const { return incr_; }
  xcb_atom_t property() const { return property_; }

 private:
  void makeWindow() {
    window_ = xcb_generate_id(c_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_void_cookie_t ck = xcb_create_window_checked(c_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0,
                                                     XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                     XCB_CW_EVENT_MASK, &events);
    if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
      std::free(e);
      window_ = 0;
    }
  }
  void close() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
    window_ = 0;
    atoms_.clear();
  }

  const std::string displayName_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0, property_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
};

class X11Read final : public SelectionRead {
 public:
  X11Read(Link& link, bool primary, std::function<std::int64_t()> now, std::int64_t deadline)
      : link_(link), primary_(primary), now_(std::move(now)), deadline_(deadline) {
    usable_ = link_.ensure();
  }

  std::optional<std::vector<std::string>> types() override {
    if (types_) return types_;
    if (!usable_) return std::nullopt;
    Data d = fetch(link_.targets(), 64 * 1024, false);
    if (d.status != Status::Ok) {
      if (d.status == Status::Missing) types_ = std::vector<std::string>{};
      return types_;
    }
    std::vector<xcb_atom_t> atoms(d.bytes.size() / sizeof(xcb_atom_t));
    if (!atoms.empty()) std::memcpy(atoms.data(), d.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    // Names come from the server, not the owner: no wait on another program.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (xcb_atom_t a : atoms) cookies.push_back(xcb_get_atom_name(link_.c(), a));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(link_.c(), cookies[i], nullptr));
      if (!r) continue;
      std::string name(xcb_get_atom_name_name(r.r), static_cast<std::size_t>(xcb_get_atom_name_name_length(r.r)));
      names.push_back(name);
      offered_[name] = atoms[i];
    }
    types_ = std::move(names);
    return types_;
  }

  Data data(const std::string& type, std::size_t limit, bool cutAtLimit) override {
    if (!usable_ || timedOut_) return timedOut_ ? Data{Status::TimedOut, {}, false} : Data{};
    const xcb_atom_t a = atomFor(type);
    if (a == XCB_ATOM_NONE) return {};
    return fetch(a, limit, cutAtLimit);
  }

  Data text(std::size_t limit) override {
    const auto offered = types();
    if (!offered) return {timedOut_ ? Status::TimedOut : Status::Missing, {}, false};
    auto has = [&](const char* t) {
      for (const auto& o : *offered)
        if (o == t) return true;
      return false;
    };
    for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8"})
      if (has(t)) return data(t, limit, true);
    if (has("STRING")) {
      // Latin-1: every byte is one character of up to two UTF-8 bytes.
      Data d = data("STRING", limit, true);
      if (d.status != Status::Ok) return d;
      std::string out;
      for (unsigned char ch : d.bytes) {
        if (ch < 0x80) {
          out += static_cast<char>(ch);
        } else {
          out += static_cast<char>(0xC0 | (ch >> 6));
          out += static_cast<char>(0x80 | (ch & 0x3F));
        }
      }
      if (out.size() > limit) {
        out.resize(limit);
        d.cut = true;
      }
      d.bytes = std::move(out);
      return d;
    }
    if (has("text/plain")) return data("text/plain", limit, true);
    return {};
  }

  // What a clipboard write can put back: the text as "text/plain" and every
  // other MIME type offered; X's own targets (TARGETS, STRING, ...) are
  // views of these.
  ClipboardSnapshot snapshot(std::size_t maxBytes) override {
    ClipboardSnapshot s;
    const auto offered = types();
    if (!offered) return s;
    std::size_t total = 0;
    bool textTaken = false;
    for (const auto& t : *offered) {
      const bool isText = t == "UTF8_STRING" || t == "STRING" || t.starts_with("text/plain");
      if (isText) {
        if (textTaken) continue;
        textTaken = true;
        Data d = text(maxBytes - total);
        if (d.status == Status::TimedOut) return {};
        if (d.status != Status::Ok || d.cut) continue;
        total += d.bytes.size();
        s.items.emplace_back("text/plain", std::move(d.bytes));
        continue;
      }
      if (t.find('/') == std::string::npos || t.starts_with("application/x-qt-")) continue;
      Data d = data(t, maxBytes - total, false);
      if (d.status == Status::TimedOut) return {};
      if (d.status != Status::Ok) continue;
      total += d.bytes.size();
      s.items.emplace_back(t, std::move(d.bytes));
    }
    return s;
  }

 private:
  xcb_atom_t atomFor(const std::string& type) {
    if (auto it = offered_.find(type); it != offered_.end()) return it->second;
    return link_.atom(type);
  }

  std::int64_t remaining() const { return deadline_ - now_(); }

  // Waits for an event that `match` accepts, until the deadline.
  template <class Match>
  xcb_generic_event_t* waitFor(Match match) {
    xcb_connection_t* c = link_.c();
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if (match(e)) return e;
        std::free(e);
      }
      if (xcb_connection_has_error(c)) return nullptr;
      const std::int64_t left = remaining();
      if (left <= 0) return nullptr;
      // Short slices, so that the clock (injectable) decides the end.
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
  }

  // After a read that gave up, the owner may still write into our property
  // (a late answer, the next piece of an abandoned transfer): a fresh window
  // keeps that out of what is read next.
  void giveUp() {
    link_.retireWindow();
    usable_ = link_.ensure();
  }

  Data timedOut() {
    timedOut_ = true;
    giveUp();
    return {Status::TimedOut, {}, false};
  }

  Data fetch(xcb_atom_t target, std::size_t limit, bool cutAtLimit) {
    xcb_connection_t* c = link_.c();
    const xcb_window_t w = link_.window();
    const xcb_atom_t selection = primary_ ? xcb_atom_t{XCB_ATOM_PRIMARY} : link_.clipboardAtom();
    const xcb_atom_t prop = link_.property();
    xcb_delete_property(c, w, prop);
    xcb_convert_selection(c, w, selection, target, prop, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_generic_event_t* ev = waitFor([&](xcb_generic_event_t* e) {
      if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
      auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
      return n->requestor == w && n->selection == selection && n->target == target;
    });
    if (!ev) return timedOut();
    const xcb_atom_t answered = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
    std::free(ev);
    if (answered == XCB_ATOM_NONE) return {};

    // One word more than the limit tells whether there is more.
    const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(limit / 4 + 1, 0x3fffffff));
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
    if (!r) return {};
    if (r->type == link_.incr()) return incremental(limit, cutAtLimit);
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(r.r));
    const std::size_t got = static_cast<std::size_t>(xcb_get_property_value_length(r.r));  // in bytes
    Data d{Status::Ok, std::string(bytes, got), false};
    if (r->bytes_after > 0 || got > limit) {
      // get_property with delete set keeps a value it did not read whole.
      xcb_delete_property(c, w, prop);
      xcb_flush(c);
      if (!cutAtLimit) return {Status::TooLarge, {}, false};
      d.bytes.resize(std::min(d.bytes.size(), limit));
      d.cut = true;
    }
    return d;
  }

  // A value sent in pieces: each piece is taken by deleting the property,
  // and the owner writes the next; a zero-length piece ends it. Past the
  // limit the transfer is abandoned.
  Data incremental(std::size_t limit, bool cutAtLimit) {
    xcb_connection_t* c = link_.c();
    const xcb_window_t w = link_.window();
    const xcb_atom_t prop = link_.property();
    Data d{Status::Ok, {}, false};
    for (;;) {
      xcb_generic_event_t* ev = waitFor([&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return n->window == w && n->atom == prop && n->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!ev) return timedOut();
      std::free(ev);
      const std::size_t room = limit - d.bytes.size();
      const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, 0x3fffffff));
      Reply<xcb_get_property_reply_t> r(
          xcb_get_property_reply(c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
      if (!r) return {};
      const auto* bytes = static_cast<const char*>(xcb_get_property_value(r.r));
      const std::size_t got = static_cast<std::size_t>(xcb_get_property_value_length(r.r));  // in bytes
      if (got == 0 && r->bytes_after == 0) return d;  // the end
      if (r->bytes_after > 0 || got > room) {
        giveUp();
        if (!cutAtLimit) return {Status::TooLarge, {}, false};
        d.bytes.append(bytes, std::min(got, room));
        d.cut = true;
        return d;
      }
      d.bytes.append(bytes, got);
    }
  }

  Link& link_;
  const bool primary_;
  std::function<std::int64_t()> now_;
  const std::int64_t deadline_;
  bool usable_ = false;
  bool timedOut_ = false;
  std::optional<std::vector<std::string>> types_;
  std::map<std::string, xcb_atom_t> offered_;
};

class X11SelectionReader final : public SelectionReader {
 public:
  X11SelectionReader(const char* displayName, std::function<std::int64_t()> now, std::int64_t boundMs)
      : link_(displayName ? displayName : ""), now_(now ? std::move(now) : steadyNowMs), boundMs_(boundMs) {}
  std::unique_ptr<SelectionRead> begin(bool primary) override {
    return std::make_unique<X11Read>(link_, primary, now_, now_() + boundMs_);
  }

 private:
  Link link_;
  std::function<std::int64_t()> now_;
  const std::int64_t boundMs_;
};

}  // namespace

std::unique_ptr<SelectionReader> makeX11SelectionReader(const char* displayName, std::function<std::int64_t()> nowMs,
                                                        std::int64_t boundMs) {
  return std::make_unique<X11SelectionReader>(displayName, std::move(nowMs), boundMs);
}

}  // namespace tessarin::platform
