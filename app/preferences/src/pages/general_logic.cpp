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

}  // namespace tessarin
