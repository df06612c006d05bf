#include "tessarin/platform/display_check.h"

#include <xcb/xcb.h>

#include <string_view>

namespace tessarin::platform {

namespace {

std::string valueOf(const EnvLookup& env, const char* name) {
  auto v = env(name);
  return v ? *v : std::string();
}

// The first platform of a list ("wayland;xcb"), without its options ("xcb:dpi=96").
std::string_view platformName(std::string_view qpa) {
  qpa = qpa.substr(0, qpa.find(';'));
  return qpa.substr(0, qpa.find(':'));
}

}  // namespace

DisplayDecision decideDisplay(const EnvLookup& env, const std::function<bool(const std::string&)>& connects) {
  const std::string qpa = valueOf(env, "QT_QPA_PLATFORM");
  const std::string_view name = platformName(qpa);
  if (name == "offscreen") return {true, std::nullopt, {}};

  const std::string display = valueOf(env, "DISPLAY");
  const bool wayland = !valueOf(env, "WAYLAND_DISPLAY").empty() || valueOf(env, "XDG_SESSION_TYPE") == "wayland";
  if (display.empty()) {
    if (wayland)
      return {false, std::nullopt,
              "Tessarin needs an X11 session: Wayland sessions are not supported (DISPLAY is not set)"};
    return {false, std::nullopt, "Tessarin needs an X11 display (DISPLAY is not set)"};
  }
  if (!connects(display))
    return {false, std::nullopt, "Tessarin needs an X11 display (cannot connect to DISPLAY \"" + display + "\")"};

  DisplayDecision d{true, std::nullopt, {}};
  // Its keys, window control and paste all go through X11: another platform
  // would leave them dead, or abort where it cannot be had.
  if (!name.empty() && name != "xcb") {
    d.qtPlatform = "xcb";
    d.message = "QT_QPA_PLATFORM \"" + qpa + "\" set aside: Tessarin runs on X11 (DISPLAY \"" + display + "\")";
  } else if (wayland) {
    d.message = "A Wayland session: Tessarin runs on its X11 display (DISPLAY \"" + display +
                "\") and reaches only the windows shown there";
  }
  return d;
}

bool x11DisplayAnswers(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

}  // namespace tessarin::platform
