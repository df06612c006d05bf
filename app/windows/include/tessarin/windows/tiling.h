#pragma once
// Window tiling: its hot keys and drag-to-edge snapping. The shell decides
// from the settings what changes (planTilingSettings); the manager carries
// the plan out and tells what it has.
#include <cstddef>
#include <string>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/windows/tiling_shortcuts.h"

namespace tessarin {

class WindowTilingManager {
 public:
  virtual ~WindowTilingManager();
  // The cycle and gap settings of tiling, the hot keys (registered again,
  // removed or kept) and drag snapping with its tap.
  virtual void apply(const TilingPlan& plan) = 0;
  // Whether tiling hot keys are registered, and the list last given to
  // registration (registered or not).
  virtual bool hotkeysRegistered() const = 0;
  virtual std::vector<TilingShortcutSpec> appliedSpecs() const = 0;
  virtual bool dragTapInstalled() const = 0;
  // The commands whose key is held elsewhere (or would end the X server),
  // and how many tiling keys are registered; for diagnostics.
  virtual std::vector<std::string> conflictedCmdIds() const { return {}; }
  virtual std::size_t registeredHotkeyCount() const { return 0; }
  // Registers again the keys another program held; true when one is now
  // registered.
  virtual bool retryConflictedHotkeys() { return false; }
  virtual void unregisterHotkeys() = 0;
  virtual void removeDragTap() = 0;
};

class NullWindowTilingManager final : public WindowTilingManager {
 public:
  void apply(const TilingPlan&) override {}
  bool hotkeysRegistered() const override { return false; }
  std::vector<TilingShortcutSpec> appliedSpecs() const override { return {}; }
  bool dragTapInstalled() const override { return false; }
  void unregisterHotkeys() override {}
  void removeDragTap() override {}
};

}  // namespace tessarin
