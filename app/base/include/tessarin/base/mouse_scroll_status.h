#pragma once
// Reversed and smooth scrolling of external mice: the services find out what
// works here, the settings window and the shell show it.
#include <string>
#include <vector>

namespace tessarin {

// What of the mouse settings does not work on this machine, as the last
// apply found; the menu, the settings page and the toggles' toasts say it.
struct MouseScrollStatus {
  bool smoothingUnavailable = false;       // smoothing asked; this desktop cannot smooth
  bool horizontalOnlyUnavailable = false;  // horizontal alone asked of mice that switch both axes together
  bool reversalUnavailable = false;        // reversal asked; no mouse offers it, or one refused
  bool operator==(const MouseScrollStatus&) const = default;
};

// X11 can neither post pixel scrolling nor hold a wheel notch back.
inline constexpr bool kScrollSmoothingAvailable = false;

// One line per thing that does not work here (none: everything asked works).
std::vector<std::string> mouseScrollNotes(const MouseScrollStatus& status, bool english);

}  // namespace tessarin
