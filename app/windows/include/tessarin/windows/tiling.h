#pragma once
// Window tiling: its hot keys and drag-to-edge snapping.
#include "tessarin/values.h"

namespace tessarin {

class WindowTilingManager {
 public:
  virtual ~WindowTilingManager();
  // windowTilingCycleSizes, windowTilingGapPx, windowTilingHotkeysEnabled,
  // tilingHotkeyOverrides, windowTilingDragSnapEnabled.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  virtual void unregisterHotkeys() = 0;
  virtual void removeDragTap() = 0;
};

class NullWindowTilingManager final : public WindowTilingManager {
 public:
  void applyPreferences(const UserPreferences&) override {}
  void unregisterHotkeys() override {}
  void removeDragTap() override {}
};

}  // namespace tessarin
