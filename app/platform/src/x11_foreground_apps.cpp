// The active window's application and the clipboard owner's. A selection is
// often owned by a hidden helper window that names nothing, so the owner's
// process is asked of the server (X-Resource), then matched to a managed
// window of that process or to its program name.
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tessarin/platform/desktop_apps.h"
#include "x11_connection.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::platform {

bool AppIdentity::isTerminal() const {
  for (const auto& c : categories)
    if (c == "TerminalEmulator") return true;
  return false;
}

namespace {

std::string programName(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

class X11ForegroundApps final : public ForegroundApps {
 public:
  X11ForegroundApps(const DesktopPaths& paths, const char* displayName) : apps_(applicationDirs(paths)) {
    display_ = x11::requestDisplay(displayName);
    c_ = display_->c;
    root_ = display_->root;
    if (!c_) return;
    activeWindow_ = atom("_NET_ACTIVE_WINDOW");
    clientList_ = atom("_NET_CLIENT_LIST");
    wmPid_ = atom("_NET_WM_PID");
    clipboard_ = atom("CLIPBOARD");
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
    hasRes_ = res && res->present;
    ok_ = true;
  }

  bool isAvailable() const override { return ok_; }

  std::optional<AppIdentity> activeApplication() override {
    if (!usable()) return std::nullopt;
    const auto windows = windowProperty(root_, activeWindow_, XCB_ATOM_WINDOW);
    if (windows.empty() || windows[0] == XCB_WINDOW_NONE) return std::nullopt;
    return identify(windows[0]);
  }

  std::optional<AppIdentity> clipboardOwner() override {
    if (!usable() || clipboard_ == XCB_ATOM_NONE) return std::nullopt;
    auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    const xcb_window_t owner = r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(r);
    if (owner == XCB_WINDOW_NONE) return std::nullopt;
    return identify(owner);
  }

 private:
  bool usable() const { return ok_ && !xcb_connection_has_error(c_); }

  xcb_atom_t atom(const char* name) { return x11::internAtom(c_, name); }

  std::vector<std::uint32_t> windowProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<std::uint32_t> out;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 4096), nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }

  std::pair<std::string, std::string> wmClass(xcb_window_t w) {
    std::string value;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                                     nullptr);
    if (r && r->format == 8)
      value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    const auto nul = value.find('\0');
    if (nul == std::string::npos) return {value, {}};
    std::string klass = value.substr(nul + 1);
    while (!klass.empty() && klass.back() == '\0') klass.pop_back();
    return {value.substr(0, nul), klass};
  }

  // The process of the client that created the window, from the server;
  // else the window's own _NET_WM_PID; 0 when unknown.
  std::int64_t pidOf(xcb_window_t w) {
    if (hasRes_) {
      xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      auto* r = xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &spec), nullptr);
      std::int64_t pid = 0;
      if (r) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it)) {
          if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4) {
            pid = *xcb_res_client_id_value_value(it.data);
            break;
          }
        }
        std::free(r);
      }
      if (pid > 0) return pid;
    }
    const auto v = windowProperty(w, wmPid_, XCB_ATOM_CARDINAL);
    return v.empty() ? 0 : v[0];
  }

  AppIdentity identify(xcb_window_t w) {
    AppIdentity id;
    id.pid = pidOf(w);
    auto [instance, klass] = wmClass(w);
    std::optional<DesktopApp> app;
    if (!instance.empty() || !klass.empty()) app = apps_.forWindowClass(instance, klass);
    if (!app && id.pid > 0) {
      // A helper window names nothing: a managed window of the same process does.
      for (xcb_window_t managed : windowProperty(root_, clientList_, XCB_ATOM_WINDOW)) {
        if (pidOf(managed) != id.pid) continue;
        std::tie(instance, klass) = wmClass(managed);
        app = apps_.forWindowClass(instance, klass);
        break;
      }
      if (!app) app = apps_.forProgram(programName(id.pid));
    }
    if (app) {
      id.appId = app->id;
      id.name = app->name;
      id.categories = app->categories;
    } else if (!klass.empty() || !instance.empty()) {
      id.name = klass.empty() ? instance : klass;
    } else if (id.pid > 0) {
      id.name = programName(id.pid);
    }
    // WM_CLASS and program names are whatever bytes the client chose.
    id.appId = validUtf8(id.appId);
    id.name = displayText(id.name);
    for (auto& c : id.categories) c = validUtf8(c);
    return id;
  }

  DesktopAppIndex apps_;
  std::shared_ptr<const x11::Display> display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool hasRes_ = false;
  xcb_atom_t activeWindow_ = XCB_ATOM_NONE, clientList_ = XCB_ATOM_NONE, wmPid_ = XCB_ATOM_NONE,
             clipboard_ = XCB_ATOM_NONE;
};

class UnavailableForegroundApps final : public ForegroundApps {
 public:
  bool isAvailable() const override { return false; }
  std::optional<AppIdentity> activeApplication() override { return std::nullopt; }
  std::optional<AppIdentity> clipboardOwner() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<ForegroundApps> makeX11ForegroundApps(const DesktopPaths& paths, const char* displayName) {
  return std::make_unique<X11ForegroundApps>(paths, displayName);
}

std::unique_ptr<ForegroundApps> makeUnavailableForegroundApps() {
  return std::make_unique<UnavailableForegroundApps>();
}

}  // namespace tessarin::platform
