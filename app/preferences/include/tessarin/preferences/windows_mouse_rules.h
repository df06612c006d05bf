#pragma once
// The decisions of the Windows & Mouse settings page, apart from its widgets:
// the tiling shortcut overrides, the gap, the smooth-scroll feel, the
// switcher style, the excluded applications, layout names and the texts of
// the page's banners.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/capabilities.h"
#include "tessarin/base/conflict_detector.h"
#include "tessarin/values.h"
#include "tessarin/windows/tiling_shortcuts.h"

namespace tessarin {

// ---- tiling shortcuts ----

// The row title of a tiling command; the id itself for an unknown one.
std::string tilingCommandTitle(std::string_view cmdId, bool english);
// "▸ Customize 18 Shortcuts" / "▾ …" while the rows show.
std::string tilingDisclosureTitle(bool expanded, bool english);
// The default shortcut of a command; none when it is not a tiling command.
const TilingShortcutSpec* defaultTilingShortcut(std::string_view cmdId);

// What a command's row shows: registered at all, and the effective shortcut.
struct TilingRowState {
  bool enabled = true;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const TilingRowState&) const = default;
};
// The last override with the command's id decides; one without modifiers
// keeps the default shortcut and carries only its enabled flag.
TilingRowState tilingRowState(const std::vector<HotkeyBindingRecord>& overrides, const TilingShortcutSpec& spec);

// The overrides with command `cmdId` set to (key, modifiers, enabled): its
// old entries go, and a new one is appended unless it is an enabled default.
std::vector<HotkeyBindingRecord> withTilingOverride(std::vector<HotkeyBindingRecord> overrides,
                                                    const std::string& cmdId, std::uint32_t keyCode,
                                                    std::uint32_t modifiers, bool enabled);
// A command's switch turned on or off: its effective shortcut kept. None for
// an id that is not a tiling command.
std::optional<std::vector<HotkeyBindingRecord>> withTilingCommandEnabled(
    const std::vector<HotkeyBindingRecord>& overrides, const std::string& cmdId, bool enabled);

// ---- gap, feel and style ----

// The stored gap as the page shows it (the slider stops at 24).
std::uint32_t shownTilingGap(std::uint32_t stored);
inline constexpr int kTilingGapSliderMax = 24;
// A slider value as stored: 0..32.
std::uint32_t tilingGapFromSlider(int value);

// "crisp" 0, "silky" 2, anything else 1; and back.
int smoothPresetSegment(std::string_view preset);
std::string smoothPresetForSegment(int segment);

// "list" stays "list"; anything else shows the grid ("cards").
std::string switcherStyleKey(std::string_view style);

// ---- lists ----

// Appends the desktop-file id unless it is empty or listed already in any
// letter case; true when appended.
bool addExcludedApp(std::vector<std::string>& list, const std::string& desktopId);

// A layout name from the input: trimmed; none when nothing is left (the
// capture picks its own name then).
std::optional<std::string> layoutCaptureName(std::string_view input);

// ---- banners ----

enum class BannerTone { accent, green, orange };

struct BannerState {
  std::string symbol;
  BannerTone tone = BannerTone::accent;
  std::string text;
  bool operator==(const BannerState&) const = default;
};

// The input-access banner: what the desktop lacks, or whether the switcher's
// keys are claimed.
BannerState inputAccessBanner(const platform::CapabilityReport& caps, bool switcherEnabled, bool switcherKeysClaimed,
                              bool useSuperTab, bool english);

// A competing tool's warning for a category, none when none runs.
using ConflictWarning = std::function<std::optional<std::string>(ConflictCategory)>;

// The tiling card's warning: a competing tiling tool while tiling is on,
// then tiling keys held elsewhere, then a competing switcher while the
// switcher is on. A held tiling key on a combination one of the launcher's
// own registered keys (`ownKeys`: key code, modifiers) has is said to be
// taken by that key, not by another program.
std::optional<std::string> tilingConflictWarning(
    const UserPreferences& prefs, const ConflictWarning& warning, const std::vector<std::string>& conflictedCmdIds,
    bool english, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ownKeys = {});
// The mouse card's warning while any scroll feature is on.
std::optional<std::string> mouseConflictWarning(const UserPreferences& prefs, const ConflictWarning& warning);

}  // namespace tessarin
