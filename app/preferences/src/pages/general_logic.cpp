#include "tessarin/preferences/general_logic.h"

#include <algorithm>

#include "tessarin/platform/key_names.h"

namespace tessarin {

int languageMenuIndex(std::string_view appLanguage) {
  if (appLanguage == "zh-Hans") return 1;
  if (appLanguage == "en") return 2;
  return 0;
}

std::string languageForMenuIndex(int index) {
  if (index == 1) return "zh-Hans";
  if (index == 2) return "en";
  return "system";
}

std::vector<HotkeyBindingRecord> withScopeBinding(const std::vector<HotkeyBindingRecord>& list, const std::string& id,
                                                  std::uint32_t keyCode, std::uint32_t modifiers) {
  auto out = withoutScopeBinding(list, id);
  out.push_back(HotkeyBindingRecord(id, keyCode, modifiers, true));
  return out;
}

std::vector<HotkeyBindingRecord> withoutScopeBinding(const std::vector<HotkeyBindingRecord>& list,
                                                     const std::string& id) {
  std::vector<HotkeyBindingRecord> out;
  std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](const auto& b) { return b.id != id; });
  return out;
}

std::optional<HotkeyBindingRecord> shownScopeBinding(const std::vector<HotkeyBindingRecord>& list,
                                                     const std::string& id) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->id == id && it->enabled && it->modifiers != 0) return *it;
  return std::nullopt;
}

std::optional<std::string> scopeButtonTitle(const std::vector<HotkeyBindingRecord>& list, const std::string& id) {
  const auto b = shownScopeBinding(list, id);
  if (!b) return std::nullopt;
  return linuxHotkeyDisplayString(b->keyCode, b->modifiers);
}

std::optional<std::string> summonKeyUnavailableText(std::pair<std::uint32_t, std::uint32_t> saved,
                                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> registered,
                                                    bool english) {
  if (registered == saved) return std::nullopt;
  const std::string wanted = linuxHotkeyDisplayString(saved.first, saved.second);
  if (registered) {
    const std::string inForce = linuxHotkeyDisplayString(registered->first, registered->second);
    return english ? wanted + " is unavailable: another program holds it. " + inForce + " opens the panel instead."
                   : "快捷键 " + wanted + " 不可用：已被其他程序占用。目前请用 " + inForce + " 打开面板。";
  }
  // Start-up tried Alt+Space too when another key was saved.
  const std::pair<std::uint32_t, std::uint32_t> fallback{kDefaultLauncherKeyCode, kDefaultLauncherModifiers};
  const std::string both = linuxHotkeyDisplayString(fallback.first, fallback.second);
  if (english)
    return (saved == fallback ? wanted + " is unavailable: another program holds it."
                              : wanted + " and " + both + " are unavailable: other programs hold them.") +
           std::string(" Run tessarin again to open the panel, or record another shortcut.");
  return (saved == fallback ? "快捷键 " + wanted + " 不可用：已被其他程序占用。"
                            : "快捷键 " + wanted + " 与 " + both + " 均不可用：已被其他程序占用。") +
         std::string("请再次运行 tessarin 打开面板，或录制其他快捷键。");
}

}  // namespace tessarin
