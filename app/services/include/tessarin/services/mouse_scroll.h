#pragma once
// Reversed and smooth scrolling of external mice.
#include <string>
#include <vector>

#include "tessarin/values.h"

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

class MouseScrollController {
 public:
  virtual ~MouseScrollController() = default;
  virtual MouseScrollStatus status() const { return {}; }
  // mouseReverseScrollEnabled, mouseReverseHorizontalEnabled,
  // mouseSmoothScrollEnabled, mouseSmoothPreset, mouseScrollExcludedApps.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  virtual void stop(bool wait) = 0;
  virtual bool tapInstalled() const = 0;
};

class NullMouseScrollController final : public MouseScrollController {
 public:
  void applyPreferences(const UserPreferences&) override {}
  void stop(bool) override {}
  bool tapInstalled() const override { return false; }
};

}  // namespace tessarin
