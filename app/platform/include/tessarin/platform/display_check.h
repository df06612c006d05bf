#pragma once
// Whether the program can start on this desktop, decided before the toolkit
// starts: the toolkit aborts where its platform cannot be had.
#include <functional>
#include <optional>
#include <string>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

struct DisplayDecision {
  bool start = false;
  // Set before the toolkit starts: the platform asked for cannot serve a
  // program that works through X11.
  std::optional<std::string> qtPlatform;
  // Refused: the one line for the user. Started: a note for the log, or empty.
  std::string message;
};

// From DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE and QT_QPA_PLATFORM, and
// whether the X display named answers (`connects`, asked only when needed).
// "offscreen" (the tests' own runs) needs no display; any other platform
// needs an X display that answers and is then run on X11 ("xcb").
DisplayDecision decideDisplay(const EnvLookup& env, const std::function<bool(const std::string&)>& connects);

// Whether an X server accepts a connection to `display`.
bool x11DisplayAnswers(const std::string& display);

}  // namespace tessarin::platform
