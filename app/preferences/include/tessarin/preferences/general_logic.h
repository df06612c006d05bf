#pragma once
// What the General page decides without widgets: the language menu, the
// scope shortcut list and the titles of the shortcut buttons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessarin/base/hotkey_slots.h"
#include "tessarin/values.h"

namespace tessarin {

// The language menu: 0 "System Default", 1 简体中文, 2 English.
int languageMenuIndex(std::string_view appLanguage);
// The setting of a menu item: "zh-Hans", "en", otherwise "system".
std::string languageForMenuIndex(int index);

// The list with every entry of `id` replaced by one enabled binding at its
// end; the other entries keep their order.
std::vector<HotkeyBindingRecord> withScopeBinding(const std::vector<HotkeyBindingRecord>& list, const std::string& id,
                                                  std::uint32_t keyCode, std::uint32_t modifiers);
// The list without any entry of `id`; the others keep their order.
std::vector<HotkeyBindingRecord> withoutScopeBinding(const std::vector<HotkeyBindingRecord>& list,
                                                     const std::string& id);

// The binding a scope row shows: the last entry of `id` that is enabled and
// has modifiers (the one the hot-key manager ends up registering); none
// when there is no such entry.
std::optional<HotkeyBindingRecord> shownScopeBinding(const std::vector<HotkeyBindingRecord>& list,
                                                     const std::string& id);

// The title of a scope row's button: the combination as the desktop spells
// it, or none (the button then asks to record).
std::optional<std::string> scopeButtonTitle(const std::vector<HotkeyBindingRecord>& list, const std::string& id);

// What the Summon Hotkey card says when the saved key is not the one in
// force (another program holds it): which key opens the panel instead, or
// that none does. Nothing while the saved key is registered.
std::optional<std::string> summonKeyUnavailableText(std::pair<std::uint32_t, std::uint32_t> saved,
                                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> registered,
                                                    bool english);

// Launcher presets: Alt+Space, and the clipboard's Shift+Super+V.
inline constexpr std::uint32_t kDefaultLauncherKeyCode = 49;
inline constexpr std::uint32_t kDefaultLauncherModifiers = 0x800;
inline constexpr std::uint32_t kClipboardPresetKeyCode = 9;
inline constexpr std::uint32_t kClipboardPresetModifiers = 0x300;

}  // namespace tessarin
