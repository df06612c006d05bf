#include "tessarin/platform/input_sources.h"

#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "x11_connection.h"

namespace tessarin::platform {

namespace {

std::vector<std::string> splitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// fcitx keeps its own input state above the layout: an active Chinese input
// method would still compose. Asking it to deactivate returns it to the
// plain keyboard. Fire and forget, and never start the service for this.
void deactivateInputMethods() {
  if (!QCoreApplication::instance()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage fcitx5 = QDBusMessage::createMethodCall("org.fcitx.Fcitx5", "/controller",
                                                       "org.fcitx.Fcitx.Controller1", "Deactivate");
  fcitx5.setAutoStartService(false);
  bus.send(fcitx5);
  QDBusMessage fcitx4 =
      QDBusMessage::createMethodCall("org.fcitx.Fcitx", "/inputmethod", "org.fcitx.Fcitx.InputMethod", "InactivateIM");
  fcitx4.setAutoStartService(false);
  bus.send(fcitx4);
}

class X11InputSources final : public InputSources {
 public:
  explicit X11InputSources(const char* displayName) {
    display_ = x11::requestDisplay(displayName);
    c_ = display_->c;
    screenNumber_ = display_->screen;
    if (!c_) return;
    auto* use = xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                            nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    root_ = it.data->root;
    const char* name = "_XKB_RULES_NAMES";
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, std::uint16_t(std::strlen(name)), name), nullptr);
    if (atom) rulesAtom_ = atom->atom;
    std::free(atom);
    ok_ = true;
  }

  bool isAvailable() const override { return ok_; }

  std::vector<std::string> enabledSourceIds() override {
    if (!ok_ || rulesAtom_ == XCB_ATOM_NONE) return {};
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, rulesAtom_, XCB_ATOM_STRING, 0, 4096), nullptr);
    std::string value;
    if (reply && reply->format == 8)
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return xkbSourceIdsFromRulesNames(value);
  }

  std::string currentSourceId() override {
    if (!ok_) return {};
    auto* state = xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!state) return {};
    const unsigned group = state->lockedGroup;
    std::free(state);
    const auto ids = enabledSourceIds();
    return group < ids.size() ? ids[group] : std::string();
  }

  bool select(const std::string& id) override {
    if (!ok_) return false;
    const auto ids = enabledSourceIds();
    for (std::size_t g = 0; g < ids.size(); ++g) {
      if (ids[g] != id) continue;
      auto* err = xcb_request_check(
          c_, xcb_xkb_latch_lock_state_checked(c_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, std::uint8_t(g), 0, 0, 0));
      const bool ok = err == nullptr;
      std::free(err);
      if (ok) deactivateInputMethods();
      return ok;
    }
    return false;
  }

 private:
  std::shared_ptr<const x11::Display> display_;
  xcb_connection_t* c_ = nullptr;
  int screenNumber_ = 0;
  xcb_window_t root_ = 0;
  xcb_atom_t rulesAtom_ = XCB_ATOM_NONE;
  bool ok_ = false;
};

class UnavailableInputSources final : public InputSources {
 public:
  bool isAvailable() const override { return false; }
  std::vector<std::string> enabledSourceIds() override { return {}; }
  std::string currentSourceId() override { return {}; }
  bool select(const std::string&) override { return false; }
};

}  // namespace

std::vector<std::string> xkbSourceIdsFromRulesNames(const std::string& rulesNames) {
  const auto fields = splitOn(rulesNames, '\0');
  if (fields.size() < 3) return {};
  const auto layouts = splitOn(fields[2], ',');
  const auto variants = fields.size() > 3 ? splitOn(fields[3], ',') : std::vector<std::string>{};
  std::vector<std::string> ids;
  // The server has at most four groups; layouts beyond them are never active.
  for (std::size_t i = 0; i < layouts.size() && i < 4; ++i) {
    const std::string layout = trimmed(layouts[i]);
    if (layout.empty()) return {};  // a malformed list: no group is known for sure
    std::string id = "xkb:" + layout;
    if (i < variants.size() && !trimmed(variants[i]).empty()) id += ":" + trimmed(variants[i]);
    ids.push_back(std::move(id));
  }
  return ids;
}

std::unique_ptr<InputSources> makeX11InputSources(const char* displayName) {
  auto s = std::make_unique<X11InputSources>(displayName);
  if (!s->isAvailable()) return makeUnavailableInputSources();
  return s;
}

std::unique_ptr<InputSources> makeUnavailableInputSources() { return std::make_unique<UnavailableInputSources>(); }

}  // namespace tessarin::platform
