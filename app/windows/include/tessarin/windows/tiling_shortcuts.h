#pragma once
// The tiling hot keys and what applying the tiling settings asks of the
// tiling manager. Key combinations keep their stored form (virtual key codes
// and Carbon modifier bits); the platform layer translates them.
#include <cstdint>
#include <string>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

struct TilingShortcutSpec {
  std::uint32_t id = 0;  // hot-key id, 101...118
  std::uint32_t keyCode = 0;
  std::uint32_t carbonMods = 0;
  std::string cmdId;  // a "win:" command
  bool operator==(const TilingShortcutSpec&) const = default;
};

// The eighteen default shortcuts, in order.
const std::vector<TilingShortcutSpec>& defaultTilingShortcuts();

// The defaults with the user's overrides (the later of two with one id
// wins): a disabled override drops its row, an enabled one with modifiers
// replaces the key, one without modifiers changes nothing.
std::vector<TilingShortcutSpec> effectiveTilingSpecs(const std::vector<HotkeyBindingRecord>& overrides);

inline constexpr std::uint32_t kMaxTilingGapPx = 32;

// One application of the tiling settings, decided from the settings and what
// the manager has now.
struct TilingPlan {
  bool cycleSizes = false;
  std::uint32_t gapPx = 0;  // at most kMaxTilingGapPx
  enum class Hotkeys { keep, reregister, unregister } hotkeys = Hotkeys::keep;
  std::vector<TilingShortcutSpec> specs;  // for reregister
  bool dragSnapEnabled = false;
  bool wantDragTap = false;  // on and trusted for input: install or re-enable; else remove
  bool operator==(const TilingPlan&) const = default;
};

// Hot keys are registered again only when none are, or when the list
// changed; drag snapping needs the input capability.
TilingPlan planTilingSettings(const UserPreferences& prefs, bool trustedForInput, bool hotkeysRegistered,
                              const std::vector<TilingShortcutSpec>& appliedSpecs);

}  // namespace tessarin
