#include "tessarin/preferences/windows_mouse_rules.h"

#include <QString>
#include <algorithm>

#include "tessarin/base/input_access.h"

namespace tessarin {

namespace {

struct CommandTitle {
  const char* id;
  const char* en;
  const char* zh;
};

constexpr CommandTitle kTitles[] = {
    {"win:left_half", "Left Half", "左半屏"},
    {"win:right_half", "Right Half", "右半屏"},
    {"win:top_half", "Top Half", "上半屏"},
    {"win:bottom_half", "Bottom Half", "下半屏"},
    {"win:maximize", "Maximize", "最大化"},
    {"win:center", "Center", "居中"},
    {"win:top_left", "Top Left", "左上四分屏"},
    {"win:top_right", "Top Right", "右上四分屏"},
    {"win:bottom_left", "Bottom Left", "左下四分屏"},
    {"win:bottom_right", "Bottom Right", "右下四分屏"},
    {"win:left_third", "First Third", "左三分屏"},
    {"win:center_third", "Center Third", "中三分屏"},
    {"win:right_third", "Last Third", "右三分屏"},
    {"win:first_two_thirds", "First Two Thirds", "左三分之二"},
    {"win:last_two_thirds", "Last Two Thirds", "右三分之二"},
    {"win:restore", "Restore", "恢复原位"},
    {"win:next_display", "Next Display", "移至下一显示器"},
    {"win:prev_display", "Previous Display", "移至上一显示器"},
};

}  // namespace

std::string tilingCommandTitle(std::string_view cmdId, bool english) {
  for (const auto& t : kTitles)
    if (cmdId == t.id) return english ? t.en : t.zh;
  return std::string(cmdId);
}

std::string tilingDisclosureTitle(bool expanded, bool english) {
  return std::string(expanded ? "▾" : "▸") + (english ? " Customize 18 Shortcuts" : " 自定义 18 组快捷键");
}

const TilingShortcutSpec* defaultTilingShortcut(std::string_view cmdId) {
  for (const auto& spec : defaultTilingShortcuts())
    if (spec.cmdId == cmdId) return &spec;
  return nullptr;
}

TilingRowState tilingRowState(const std::vector<HotkeyBindingRecord>& overrides, const TilingShortcutSpec& spec) {
  TilingRowState row{true, spec.keyCode, spec.carbonMods};
  const auto last = std::find_if(overrides.rbegin(), overrides.rend(),
                                 [&](const HotkeyBindingRecord& o) { return o.id == spec.cmdId; });
  if (last == overrides.rend()) return row;
  row.enabled = last->enabled;
  if (last->modifiers != 0) {
    row.keyCode = last->keyCode;
    row.modifiers = last->modifiers;
  }
  return row;
}

std::vector<HotkeyBindingRecord> withTilingOverride(std::vector<HotkeyBindingRecord> overrides,
                                                    const std::string& cmdId, std::uint32_t keyCode,
                                                    std::uint32_t modifiers, bool enabled) {
  std::erase_if(overrides, [&](const HotkeyBindingRecord& o) { return o.id == cmdId; });
  const TilingShortcutSpec* spec = defaultTilingShortcut(cmdId);
  const bool repeatsDefault = spec && enabled && spec->keyCode == keyCode && spec->carbonMods == modifiers;
  if (!repeatsDefault) overrides.emplace_back(cmdId, keyCode, modifiers, enabled);
  return overrides;
}

std::optional<std::vector<HotkeyBindingRecord>> withTilingCommandEnabled(
    const std::vector<HotkeyBindingRecord>& overrides, const std::string& cmdId, bool enabled) {
  const TilingShortcutSpec* spec = defaultTilingShortcut(cmdId);
  if (!spec) return std::nullopt;
  const TilingRowState row = tilingRowState(overrides, *spec);
  return withTilingOverride(overrides, cmdId, row.keyCode, row.modifiers, enabled);
}

std::uint32_t shownTilingGap(std::uint32_t stored) { return std::min(stored, kMaxTilingGapPx); }

std::uint32_t tilingGapFromSlider(int value) {
  return static_cast<std::uint32_t>(std::clamp(value, 0, static_cast<int>(kMaxTilingGapPx)));
}

int smoothPresetSegment(std::string_view preset) {
  if (preset == "crisp") return 0;
  if (preset == "silky") return 2;
  return 1;
}

std::string smoothPresetForSegment(int segment) {
  if (segment == 2) return "silky";
  if (segment == 0) return "crisp";
  return "balanced";
}

std::string switcherStyleKey(std::string_view style) { return style == "list" ? "list" : "cards"; }

bool addExcludedApp(std::vector<std::string>& list, const std::string& desktopId) {
  if (desktopId.empty()) return false;
  const QString wanted = QString::fromStdString(desktopId);
  for (const auto& id : list)
    if (QString::fromStdString(id).compare(wanted, Qt::CaseInsensitive) == 0) return false;
  list.push_back(desktopId);
  return true;
}

std::optional<std::string> layoutCaptureName(std::string_view input) {
  const QString name = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size())).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

BannerState inputAccessBanner(const platform::CapabilityReport& caps, bool switcherEnabled, bool switcherKeysClaimed,
                              bool useSuperTab, bool english) {
  if (!caps.trustedForInput()) {
    const std::string missing = missingInputText(caps, english);
    return {"hand.raised", BannerTone::accent,
            english ? "Missing " + missing + ": window switching, tiling and mouse scroll are off"
                    : "缺少 " + missing + "：窗口切换、分屏与鼠标滚轮增强不可用"};
  }
  if (!switcherEnabled)
    return {"checkmark.circle.fill", BannerTone::green,
            english ? "Input access available (XTest, XInput2)" : "输入功能可用（XTest、XInput2）"};
  if (!switcherKeysClaimed)
    return {"exclamationmark.triangle.fill", BannerTone::orange,
            english ? "Input access available, switcher keys not claimed — click Refresh to retry"
                    : "输入功能可用但切换快捷键未挂载，请点击「刷新」重试"};
  const std::string keys = switcherTriggerLabel(useSuperTab);
  return {"checkmark.circle.fill", BannerTone::green,
          english ? "Input access available · Window Switcher (" + keys + ") and tiling ready"
                  : "输入功能可用 · 窗口切换 (" + keys + ") 与分屏已就绪"};
}

std::optional<std::string> tilingConflictWarning(const UserPreferences& prefs, const ConflictWarning& warning,
                                                 const std::vector<std::string>& conflictedCmdIds, bool english,
                                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ownKeys) {
  const bool tilingActive = prefs.windowTilingHotkeysEnabled || prefs.windowTilingDragSnapEnabled;
  if (tilingActive && warning)
    if (auto text = warning(ConflictCategory::windowTiling)) return text;
  if (prefs.windowTilingHotkeysEnabled && !conflictedCmdIds.empty()) {
    const auto specs = effectiveTilingSpecs(prefs.tilingHotkeyOverrides);
    auto ours = [&](const std::string& cmdId) {
      const auto spec = std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.cmdId == cmdId; });
      return spec != specs.end() &&
             std::find(ownKeys.begin(), ownKeys.end(), std::pair{spec->keyCode, spec->carbonMods}) != ownKeys.end();
    };
    std::vector<std::string> elsewhere, byOwnKeys;
    for (const auto& spec : defaultTilingShortcuts())
      if (std::find(conflictedCmdIds.begin(), conflictedCmdIds.end(), spec.cmdId) != conflictedCmdIds.end())
        (ours(spec.cmdId) ? byOwnKeys : elsewhere).push_back(tilingCommandTitle(spec.cmdId, english));
    std::string text;
    if (!elsewhere.empty())
      text = english ? "Another program holds these tiling shortcuts: " + joinNames(elsewhere, english)
                     : "以下分屏快捷键已被其他程序占用：" + joinNames(elsewhere, english);
    if (!byOwnKeys.empty()) {
      if (!text.empty()) text += english ? ". " : "。";
      text += english ? "Another Tessarin shortcut uses the same keys as: " + joinNames(byOwnKeys, english)
                      : "以下分屏快捷键与 Tessarin 的其他快捷键相同：" + joinNames(byOwnKeys, english);
    }
    if (!text.empty()) return text;
  }
  if (prefs.windowSwitcherEnabled && warning)
    if (auto text = warning(ConflictCategory::windowSwitcher)) return text;
  return std::nullopt;
}

std::optional<std::string> mouseConflictWarning(const UserPreferences& prefs, const ConflictWarning& warning) {
  const bool any = prefs.mouseReverseScrollEnabled || prefs.mouseReverseHorizontalEnabled ||
                   prefs.mouseSmoothScrollEnabled;
  if (!any || !warning) return std::nullopt;
  return warning(ConflictCategory::mouseScroll);
}

}  // namespace tessarin
