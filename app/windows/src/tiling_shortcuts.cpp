#include "tessarin/windows/tiling_shortcuts.h"

#include <algorithm>
#include <map>

namespace tessarin {

const std::vector<TilingShortcutSpec>& defaultTilingShortcuts() {
  // Ctrl+Alt+D is the panel's diagnostics key: a global grab would take it
  // from the panel, so the first third moves to Ctrl+Alt+Shift+D.
  constexpr std::uint32_t ctrlAlt = 0x1800, ctrlAltShift = 0x1A00, ctrlAltSuper = 0x1900;
  static const std::vector<TilingShortcutSpec> table = {
      {101, 123, ctrlAlt, "win:left_half"},       {102, 124, ctrlAlt, "win:right_half"},
      {103, 126, ctrlAlt, "win:top_half"},        {104, 125, ctrlAlt, "win:bottom_half"},
      {105, 36, ctrlAlt, "win:maximize"},         {106, 8, ctrlAlt, "win:center"},
      {107, 32, ctrlAlt, "win:top_left"},         {108, 34, ctrlAlt, "win:top_right"},
      {109, 38, ctrlAlt, "win:bottom_left"},      {110, 40, ctrlAlt, "win:bottom_right"},
      {111, 2, ctrlAltShift, "win:left_third"},   {112, 3, ctrlAlt, "win:center_third"},
      {113, 5, ctrlAlt, "win:right_third"},       {114, 14, ctrlAlt, "win:first_two_thirds"},
      {115, 17, ctrlAlt, "win:last_two_thirds"},  {116, 51, ctrlAlt, "win:restore"},
      {117, 124, ctrlAltSuper, "win:next_display"}, {118, 123, ctrlAltSuper, "win:prev_display"},
  };
  return table;
}

std::vector<TilingShortcutSpec> effectiveTilingSpecs(const std::vector<HotkeyBindingRecord>& overrides) {
  std::map<std::string, const HotkeyBindingRecord*> byId;
  for (const auto& o : overrides) byId[o.id] = &o;
  std::vector<TilingShortcutSpec> specs;
  for (TilingShortcutSpec spec : defaultTilingShortcuts()) {
    const auto it = byId.find(spec.cmdId);
    if (it != byId.end()) {
      const HotkeyBindingRecord& o = *it->second;
      if (!o.enabled) continue;
      if (o.modifiers != 0) {
        spec.keyCode = o.keyCode;
        spec.carbonMods = o.modifiers;
      }
    }
    specs.push_back(std::move(spec));
  }
  return specs;
}

TilingPlan planTilingSettings(const UserPreferences& prefs, bool trustedForInput, bool hotkeysRegistered,
                              const std::vector<TilingShortcutSpec>& appliedSpecs) {
  TilingPlan plan;
  plan.cycleSizes = prefs.windowTilingCycleSizes;
  plan.gapPx = std::min(prefs.windowTilingGapPx, kMaxTilingGapPx);
  if (prefs.windowTilingHotkeysEnabled) {
    plan.specs = effectiveTilingSpecs(prefs.tilingHotkeyOverrides);
    if (!hotkeysRegistered || plan.specs != appliedSpecs) plan.hotkeys = TilingPlan::Hotkeys::reregister;
    else plan.specs.clear();
  } else {
    plan.hotkeys = TilingPlan::Hotkeys::unregister;
  }
  plan.dragSnapEnabled = prefs.windowTilingDragSnapEnabled;
  plan.wantDragTap = prefs.windowTilingDragSnapEnabled && trustedForInput;
  return plan;
}

}  // namespace tessarin
