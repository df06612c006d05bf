#pragma once
// Reversed and smooth scrolling of external mice.
#include "tessarin/base/mouse_scroll_status.h"
#include "tessarin/values.h"

namespace tessarin {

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
