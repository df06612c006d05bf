#include "tessarin/shell/status_menu_model.h"

#include <QPainter>
#include <cerrno>

#include "tessarin/services/hotkey_manager.h"
#include "tessarin/base/l10n.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/style.h"

namespace tessarin {

using platform::MenuItem;
using platform::MenuModel;

std::string formatCount(std::uint32_t n, bool english, const QLocale& locale) {
  // Tenths of the unit, rounded half away from zero, before the unit is chosen.
  auto tenths = [](std::uint64_t value, std::uint64_t unitTenth) { return (value + unitTenth / 2) / unitTenth; };
  auto withUnit = [](std::uint64_t t, const char* unit) {
    std::string s = std::to_string(t / 10);
    if (t % 10 != 0) s += "." + std::to_string(t % 10);
    return s + unit;
  };
  if (english) {
    if (n < 1000) return formatFullCount(n, locale);
    if (n < 1000000) return withUnit(tenths(n, 100), "k");
    return withUnit(tenths(n, 100000), "M");
  }
  if (n / 16 < 625) return formatFullCount(n, locale);
  return withUnit(tenths(n, 1000), "万");
}

std::optional<SettingToggle> settingToggle(StatusMenuAction a) {
  using S = SettingsSection;
  switch (a) {
    case StatusMenuAction::toggleSwitcherEnabled:
      return SettingToggle{&UserPreferences::windowSwitcherEnabled, S::windowSwitcher, true};
    case StatusMenuAction::toggleSwitcherCmdTab:
      return SettingToggle{&UserPreferences::windowSwitcherUseCmdTab, S::windowSwitcher, false};
    case StatusMenuAction::toggleSwitcherCurrentSpaceOnly:
      return SettingToggle{&UserPreferences::windowSwitcherCurrentSpaceOnly, S::switcherOptions, false};
    case StatusMenuAction::toggleMouseReverseVertical:
      return SettingToggle{&UserPreferences::mouseReverseScrollEnabled, S::tilingAndMouse, true};
    case StatusMenuAction::toggleMouseReverseHorizontal:
      return SettingToggle{&UserPreferences::mouseReverseHorizontalEnabled, S::tilingAndMouse, true};
    case StatusMenuAction::toggleMouseSmoothScroll:
      return SettingToggle{&UserPreferences::mouseSmoothScrollEnabled, S::tilingAndMouse, true};
    default:
      return std::nullopt;
  }
}

std::string settingNotSavedText(bool english) {
  return english ? "Setting not saved; it applies until Tessarin quits" : "设置未能保存，仅在本次运行中生效";
}

std::optional<std::string> mouseToggleNote(StatusMenuAction toggled, const MouseScrollStatus& status, bool english) {
  MouseScrollStatus only;
  if (toggled == StatusMenuAction::toggleMouseReverseVertical) {
    only.reversalUnavailable = status.reversalUnavailable;
  } else if (toggled == StatusMenuAction::toggleMouseReverseHorizontal) {
    only.reversalUnavailable = status.reversalUnavailable;
    only.horizontalOnlyUnavailable = status.horizontalOnlyUnavailable;
  } else if (toggled == StatusMenuAction::toggleMouseSmoothScroll) {
    only.smoothingUnavailable = status.smoothingUnavailable;
  }
  const auto notes = mouseScrollNotes(only, english);
  if (notes.empty()) return std::nullopt;
  return notes.front();
}

std::string settingNeedsInputText(const platform::CapabilityReport& report, bool english) {
  return (english ? "Saved · missing " : "已保存 · 缺少 ") + missingInputText(report, english);
}

namespace {

// Builds items with their symbols and actions.
class Builder {
 public:
  Builder(const StatusMenuState& s, const L10n& l10n, const StatusMenuActionSink& act)
      : s_(s), l_(l10n), act_(act), colors_(SystemColors::forAppearance(s.darkAppearance)) {}

  StatusMenuView build() {
    StatusMenuView v;
    auto& items = v.menu.items;
    items.push_back(toggleItem());
    items.push_back(clipboardItem());
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::header(l_.text("menu.status_header")));
    items.push_back(switcherMenu());
    items.push_back(mouseMenu());
    items.push_back(indexMenu());
    items.push_back(MenuItem::separator());
    auto prefs = action("menu.preferences", l_.text("menu.preferences"), "gearshape", StatusMenuAction::openPreferences);
    prefs.shortcut = "Ctrl+,";
    items.push_back(std::move(prefs));
    items.push_back(maintenanceMenu());
    // One check at a time: while it runs the item says so and takes no click.
    const char* updatesText = s_.updateCheckRunning ? "menu.checking_updates" : "menu.check_updates";
    auto updates =
        action("menu.check_updates", l_.text(updatesText), "arrow.down.circle", StatusMenuAction::checkUpdates);
    updates.enabled = !s_.updateCheckRunning;
    items.push_back(std::move(updates));
    items.push_back(MenuItem::separator());
    auto quit = action("menu.quit", l_.text("menu.quit"), "power", StatusMenuAction::quit);
    quit.shortcut = "Ctrl+Q";
    items.push_back(std::move(quit));

    // Only a key that works is named: one another program holds does nothing.
    v.toolTip = "Tessarin";
    if (const auto& k = s_.mainHotkey; k && s_.prefs) v.toolTip += " (" + linuxHotkeyDisplayString(k->first, k->second) + ")";
    return v;
  }

 private:
  bool english() const { return l_.isEnglish(); }
  std::string pick(const char* en, const char* zh) const { return l_.pick(en, zh); }
  bool trusted() const { return s_.capabilities.trustedForInput(); }

  void setSymbol(MenuItem& item, const std::string& symbol, QColor color = {}) {
    item.symbol = symbol;
    item.symbolColor = color;
    item.paintSymbol = [name = QString::fromStdString(symbol), color](QPainter& p, const QRectF& r,
                                                                      const QColor& text) {
      paintMenuSymbol(p, name, r, color.isValid() ? color : text);
    };
  }

  MenuItem action(std::string id, std::string title, const std::string& symbol, StatusMenuAction a) {
    MenuItem item = MenuItem::action(std::move(id), std::move(title));
    if (act_) item.onTrigger = [sink = act_, a] { sink(a); };
    setSymbol(item, symbol);
    return item;
  }

  MenuItem toggle(std::string id, std::string title, const std::string& symbol, StatusMenuAction a, bool on) {
    MenuItem item = action(std::move(id), std::move(title), symbol, a);
    item.checkable = true;
    item.checked = on;
    return item;
  }

  // A line that tells, not does: disabled, no action.
  MenuItem line(std::string id, std::string title, const std::string& symbol, QColor color = {}) {
    MenuItem item = MenuItem::action(std::move(id), std::move(title));
    item.enabled = false;
    setSymbol(item, symbol, color);
    return item;
  }

  MenuItem submenu(std::string id, std::string title, const std::string& symbol, std::vector<MenuItem> children) {
    MenuItem item = MenuItem::submenu(std::move(id), std::move(title), std::move(children));
    setSymbol(item, symbol);
    return item;
  }

  MenuItem toggleItem() {
    MenuItem item = action("menu.summon", l_.text("menu.summon"), "magnifyingglass", StatusMenuAction::toggle);
    if (!s_.prefs) return item;
    item.title = s_.panelVisible ? pick("Hide Tessarin", "隐藏 Tessarin") : pick("Show Tessarin", "显示 Tessarin");
    const auto& k = s_.mainHotkey;
    if (!k) return item;
    const std::string keys = linuxHotkeyDisplayString(k->first, k->second);
    // A key a menu cannot show as its shortcut (a function key, an arrow)
    // shows as a badge instead.
    if (menuKeyEquivalent(k->first, k->second)) item.shortcut = keys;
    else item.badge = keys;
    return item;
  }

  MenuItem clipboardItem() {
    MenuItem item =
        action("menu.clipboard", l_.text("menu.clipboard"), "doc.on.clipboard", StatusMenuAction::openClipboard);
    if (s_.prefs && !s_.prefs->clipboardEnabled) {
      item.badge = pick("Off", "已关闭");
    } else if (const auto& k = s_.clipboardHotkey) {
      const std::string keys = linuxHotkeyDisplayString(k->first, k->second);
      if (menuKeyEquivalent(k->first, k->second)) item.shortcut = keys;
      else item.badge = keys;
    }
    return item;
  }

  // What lacks for input features, as a disabled line (there is no settings
  // pane to send the user to).
  MenuItem missingInputLine(std::string id) {
    return line(std::move(id), pick("Missing: ", "缺少：") + missingInputText(s_.capabilities, english()),
                "hand.raised");
  }

  MenuItem switcherMenu() {
    MenuItem parent = submenu("menu.window_switcher", l_.text("menu.window_switcher"), "macwindow.on.rectangle", {});
    if (!s_.prefs) return parent;
    const UserPreferences& p = *s_.prefs;
    const bool enabled = p.windowSwitcherEnabled;
    const std::string t = switcherTriggerLabel(p.windowSwitcherUseCmdTab);
    std::vector<MenuItem> items;
    // No "paused" state here: X11 has no secure keyboard entry to detect.
    if (!enabled) {
      parent.badge = pick("Off", "已关闭");
      items.push_back(line("switcher.status", pick("Disabled", "当前已关闭"), "minus.circle.fill", colors_.secondaryLabel));
    } else if (!trusted()) {
      parent.badge = pick("Permission", "需权限");
      items.push_back(line("switcher.status", pick("Needs X11 input extensions", "需要 X11 输入扩展"),
                           "exclamationmark.triangle.fill", colors_.orange));
    } else if (s_.switcherTapInstalled) {
      parent.badge = pick("Ready", "就绪");
      items.push_back(line("switcher.status", pick("Ready · ", "已就绪 · ") + t, "checkmark.circle.fill", colors_.green));
    } else {
      parent.badge = pick("Retry", "需重试");
      items.push_back(line("switcher.status", pick("Not active · ", "监听未就绪 · ") + t, "exclamationmark.circle.fill",
                           colors_.orange));
    }
    if (!trusted()) items.push_back(missingInputLine("switcher.missing_input"));
    if (trusted() && enabled && !s_.switcherTapInstalled)
      items.push_back(action("switcher.retry", pick("Retry Window Switcher", "重新启用窗口切换"), "arrow.clockwise",
                             StatusMenuAction::retryWindowSwitcher));
    items.push_back(MenuItem::separator());
    items.push_back(toggle("switcher.enable", pick("Enable Window Switcher", "启用窗口切换"), "power",
                           StatusMenuAction::toggleSwitcherEnabled, enabled));
    // The options act only through a running switcher.
    const bool optionsEnabled = enabled && trusted();
    auto superTab = toggle("switcher.super_tab",
                           pick("Replace System Super+Tab / Super+`", "替换系统 Super+Tab / Super+`"), "command",
                           StatusMenuAction::toggleSwitcherCmdTab, p.windowSwitcherUseCmdTab);
    superTab.enabled = optionsEnabled;
    items.push_back(std::move(superTab));
    auto currentSpace = toggle("switcher.current_workspace", pick("Current Workspace Only", "仅显示当前工作区窗口"),
                               "rectangle.on.rectangle", StatusMenuAction::toggleSwitcherCurrentSpaceOnly,
                               p.windowSwitcherCurrentSpaceOnly);
    currentSpace.enabled = optionsEnabled;
    items.push_back(std::move(currentSpace));
    items.push_back(MenuItem::separator());
    items.push_back(action("switcher.settings", pick("Window Switcher Settings…", "窗口切换设置…"),
                           "slider.horizontal.3", StatusMenuAction::openSwitcherPreferences));
    parent.children = std::move(items);
    return parent;
  }

  MenuItem mouseMenu() {
    MenuItem parent = submenu("menu.mouse_scroll", l_.text("menu.mouse_scroll"), "computermouse", {});
    if (!s_.prefs) return parent;
    const UserPreferences& p = *s_.prefs;
    const bool vertical = p.mouseReverseScrollEnabled, horizontal = p.mouseReverseHorizontalEnabled,
               smooth = p.mouseSmoothScrollEnabled;
    const bool any = vertical || horizontal || smooth;
    std::string names;
    for (const auto& n : s_.mouseConflicts) {
      if (!names.empty()) names += english() ? ", " : "、";
      names += n;
    }
    std::vector<MenuItem> items;
    if (!any) {
      parent.badge = pick("Off", "已关闭");
      items.push_back(line("mouse.status", pick("Off · Touchpad unaffected", "未开启 · 触控板保持自然滚动"),
                           "minus.circle.fill", colors_.secondaryLabel));
    } else if (!trusted()) {
      parent.badge = pick("Permission", "需权限");
      items.push_back(line("mouse.status", pick("Needs X11 input extensions", "需要 X11 输入扩展"),
                           "exclamationmark.triangle.fill", colors_.orange));
    } else if (!s_.mouseConflicts.empty()) {
      parent.badge = pick("Conflict", "冲突");
      items.push_back(line("mouse.status", english() ? names + " is also running" : "检测到 " + names + " 正在运行",
                           "exclamationmark.triangle.fill", colors_.orange));
    } else {
      // Only what really runs counts as active.
      const MouseScrollStatus& st = s_.mouseStatus;
      std::string features;
      auto add = [&](bool on, const char* en, const char* zh) {
        if (!on) return;
        if (!features.empty()) features += " + ";
        features += pick(en, zh);
      };
      add(vertical && !st.reversalUnavailable, "Vertical", "垂直反转");
      add(horizontal && !st.reversalUnavailable && !st.horizontalOnlyUnavailable, "Horizontal", "水平反转");
      add(smooth && !st.smoothingUnavailable, "Smooth", "平滑");
      if (features.empty()) {
        parent.badge = pick("Unavailable", "不可用");
        items.push_back(line("mouse.status", pick("Not available on this machine", "本机无法使用"),
                             "exclamationmark.triangle.fill", colors_.orange));
      } else {
        parent.badge = pick("On", "已开启");
        items.push_back(
            line("mouse.status", pick("Active · ", "已开启 · ") + features, "checkmark.circle.fill", colors_.green));
      }
      int n = 0;
      for (const auto& note : mouseScrollNotes(st, english()))
        items.push_back(line("mouse.note." + std::to_string(n++), note, "info.circle", colors_.secondaryLabel));
    }
    if (any && !trusted()) items.push_back(missingInputLine("mouse.missing_input"));
    if (any && !s_.mouseConflicts.empty())
      items.push_back(line("mouse.conflict",
                           english() ? "Quit " + names + " to avoid double scrolling"
                                     : "建议退出 " + names + " 以避免双重滚动",
                           "info.circle", colors_.secondaryLabel));
    items.push_back(MenuItem::separator());
    items.push_back(toggle("mouse.reverse_vertical", pick("Reverse Vertical Scroll", "反转垂直滚轮"),
                           "arrow.up.arrow.down", StatusMenuAction::toggleMouseReverseVertical, vertical));
    items.push_back(toggle("mouse.reverse_horizontal", pick("Reverse Horizontal Scroll", "反转水平滚轮"),
                           "arrow.left.arrow.right", StatusMenuAction::toggleMouseReverseHorizontal, horizontal));
    items.push_back(toggle("mouse.smooth", pick("Smooth Scrolling", "平滑滚动"), "waveform.path",
                           StatusMenuAction::toggleMouseSmoothScroll, smooth));
    items.push_back(MenuItem::separator());
    items.push_back(action("mouse.settings", pick("Window & Mouse Settings…", "窗口与鼠标设置…"),
                           "slider.horizontal.3", StatusMenuAction::openMousePreferences));
    parent.children = std::move(items);
    return parent;
  }

  MenuItem indexMenu() {
    MenuItem parent = submenu("menu.file_index", l_.text("menu.file_index"), "doc.text.magnifyingglass", {});
    const IndexState& ix = s_.index;
    const std::string full = formatFullCount(ix.indexedFileCount, s_.locale);
    const std::string shortCount = formatCount(ix.indexedFileCount, english(), s_.locale);
    const std::string unwatched = formatFullCount(ix.unwatchedFolders, s_.locale);
    std::string badge, status, symbol;
    QColor color;
    const char* cycle = "arrow.triangle.2.circlepath.circle.fill";
    switch (ix.phase) {
      case IndexMenuPhase::preparing:
        badge = pick("Starting", "准备中");
        status = pick("Preparing file index…", "正在准备文件索引…");
        symbol = cycle, color = colors_.secondaryLabel;
        break;
      case IndexMenuPhase::scanning:
        badge = pick("Indexing", "扫描中");
        status = pick("Scanning local files…", "正在扫描本地文件…");
        symbol = cycle, color = colors_.accent;
        break;
      case IndexMenuPhase::rebuilding:
        badge = pick("Rebuilding", "重建中");
        status = pick("Rebuilding file index…", "正在重建文件索引…");
        symbol = cycle, color = colors_.accent;
        break;
      case IndexMenuPhase::ready:
        badge = shortCount;
        status = english() ? full + (ix.indexedFileCount == 1 ? " item indexed" : " items indexed") : "已索引 " + full + " 个项目";
        symbol = "checkmark.circle.fill", color = colors_.green;
        if (ix.unwatchedFolders > 0) {
          status += english() ? "; " + unwatched +
                                    (ix.unwatchedFolders == 1 ? " folder is" : " folders are") +
                                    " not watched for changes (system limit)"
                              : "；" + unwatched + " 个文件夹未监视变化（系统上限）";
          symbol = "exclamationmark.triangle.fill", color = colors_.orange;
        }
        break;
      case IndexMenuPhase::degraded: {
        // Folders left out: "unreadable" only when none of them is missing,
        // no folder or refused (with none named, the engine could not read).
        bool unreadable = true;
        for (FolderProblemKind kind : s_.skippedFolders)
          unreadable = unreadable && kind == FolderProblemKind::notReadable;
        if (ix.indexedFileCount > 0) {
          const std::string items = full + (ix.indexedFileCount == 1 ? " item" : " items");
          badge = pick("Limited · ", "受限 · ") + shortCount;
          if (unreadable)
            status = english() ? items + " · some folders unreadable" : "已索引 " + full + " 个项目 · 部分文件夹无法读取";
          else
            status = english() ? items + " · some folders skipped" : "已索引 " + full + " 个项目 · 部分文件夹已跳过";
        } else if (unreadable) {
          badge = pick("Limited", "需权限");
          status = pick("Folders unreadable", "文件夹无法读取");
        } else {
          badge = pick("Limited", "受限");
          status = pick("Folders skipped", "文件夹已跳过");
        }
        symbol = "exclamationmark.triangle.fill", color = colors_.orange;
        break;
      }
    }
    parent.badge = badge;
    std::vector<MenuItem> items;
    items.push_back(line("index.status", status, symbol, color));
    if (ix.unwatchedFolders > 0 && ix.phase == IndexMenuPhase::degraded)
      items.push_back(line("index.unwatched",
                           english() ? unwatched +
                                           (ix.unwatchedFolders == 1 ? " folder is" : " folders are") +
                                           " not watched for changes (system limit)"
                                     : unwatched + " 个文件夹未监视变化（系统上限）",
                           "exclamationmark.triangle.fill", colors_.orange));
    if (!ix.foldersReadable)
      items.push_back(action("index.grant_access", pick("Check Folder Access…", "检查文件夹访问权限…"), "lock.shield",
                             StatusMenuAction::openFolderAccessSettings));
    items.push_back(MenuItem::separator());
    auto rebuild = action("index.rebuild", pick("Rebuild File Index", "重建文件索引"), "arrow.clockwise",
                          StatusMenuAction::reindexFiles);
    rebuild.enabled = !ix.isIndexScanning;
    items.push_back(std::move(rebuild));
    items.push_back(action("index.settings", pick("File Search Settings…", "文件搜索设置…"), "slider.horizontal.3",
                           StatusMenuAction::openIndexingPreferences));
    parent.children = std::move(items);
    return parent;
  }

  MenuItem maintenanceMenu() {
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < s_.startupNotes.size(); ++i)
      items.push_back(line("menu.startup_recovery." + std::to_string(i), s_.startupNotes[i], "exclamationmark.triangle"));
    if (!s_.startupNotes.empty()) items.push_back(MenuItem::separator());
    items.push_back(action("menu.reload_apps", l_.text("menu.reload_apps"), "arrow.triangle.2.circlepath",
                           StatusMenuAction::refresh));
    auto rebuild =
        action("menu.reindex_files", l_.text("menu.reindex_files"), "internaldrive", StatusMenuAction::reindexFiles);
    rebuild.enabled = !s_.index.isIndexScanning;
    items.push_back(std::move(rebuild));
    auto reset = action("menu.reset_layout", l_.text("menu.reset_layout"), "arrow.uturn.backward.square",
                        StatusMenuAction::resetPanelLayout);
    reset.shortcut = "Ctrl+Alt+0";
    items.push_back(std::move(reset));
    items.push_back(
        action("menu.open_data_dir", l_.text("menu.open_data_dir"), "folder", StatusMenuAction::openDataDir));
    items.push_back(action("menu.export_diagnostics", pick("Export Diagnostic Bundle…", "导出诊断报告…"),
                           "stethoscope", StatusMenuAction::exportDiagnostics));
    items.push_back(action("menu.onboarding", l_.text("menu.onboarding"), "sparkles", StatusMenuAction::runOnboarding));
    // Shown while diagnostics are on, or for one opening with Alt or Shift held.
    if (s_.diagnosticsEnabled || s_.diagnosticsRevealed) {
      items.push_back(MenuItem::separator());
      auto diag = toggle("menu.diagnostics", l_.text("menu.diagnostics"), "waveform.path.ecg",
                         StatusMenuAction::toggleDiag, s_.diagnosticsEnabled);
      diag.shortcut = "Ctrl+Alt+D";
      items.push_back(std::move(diag));
    }
    return submenu("menu.maintenance", l_.text("menu.maintenance"), "wrench.and.screwdriver", std::move(items));
  }

  const StatusMenuState& s_;
  const L10n& l_;
  const StatusMenuActionSink& act_;
  SystemColors colors_;
};

}  // namespace

namespace {

// What stood in the place of a file, said after its name ("is a folder", or
// "was" once it was moved away): "" when it was a damaged file.
std::string notAFileText(const std::string& cause, bool english, bool past = false) {
  const std::string is = past ? "was " : "is ";
  const std::string shi = past ? "原为" : "是";
  if (cause == "folder") return english ? is + "a folder" : shi + "一个文件夹";
  if (cause == "dangling_link") return english ? is + "a link that leads nowhere" : shi + "指向不存在位置的链接";
  if (cause == "not_regular_file") return english ? is + "not a regular file" : past ? "原非普通文件" : "不是普通文件";
  return {};
}

// Each note leads with one short sentence that says what happened (the toast
// may show no more); where the file went follows in a sentence of its own.
std::string settingsNote(const StartupRecovery& r, bool english, const std::string& copy) {
  const std::string& cause = r.settingsCause;
  // What was not read stays until a save, which moves it aside first.
  const std::string movedAtSave = copy.empty() ? std::string()
                                  : english    ? " Saving moved it to " + copy + "."
                                               : "保存时已将其移至 " + copy + "。";
  if (cause == "unreadable") {
    if (!copy.empty())
      return (english ? "Settings file could not be read: started on default settings."
                      : "设置文件无法读取：已使用默认设置启动。") +
             movedAtSave;
    return english ? "Settings file could not be read: started on default settings. It stays as it is until the "
                     "settings are saved, which first moves it aside."
                   : "设置文件无法读取：已使用默认设置启动。该文件保持原样，保存设置时会先将其移至一旁。";
  }
  // Once moved aside, it no longer stands there.
  if (const std::string what = notAFileText(cause, english, !copy.empty()); !what.empty())
    return (english ? "Settings file " + what + ": started on default settings."
                    : "设置文件" + what + "：已使用默认设置启动。") +
           movedAtSave;
  const bool tooLarge = cause == "too_large";
  std::string line = english ? (tooLarge ? "Settings file too large to read" : "Settings file damaged") +
                                   std::string(": started on default settings.")
                             : (tooLarge ? "设置文件过大，无法读取" : "设置文件已损坏") + std::string("：已使用默认设置启动。");
  if (!copy.empty())
    line += english ? (tooLarge ? " It was moved to " : " The damaged file was kept as ") + copy + "."
                    : (tooLarge ? "该文件已移至 " : "损坏的文件已保存为 ") + copy + "。";
  return line;
}

std::string databaseNote(const StartupRecovery& r, bool english, const std::string& copy) {
  // No database stood there: nothing to recover, and nothing was damaged.
  if (const std::string what = notAFileText(r.databaseCause, english, true); !what.empty())
    return english ? "Data file " + what + ": a new one was started. It was moved aside as " + copy + "."
                   : "数据文件" + what + "：已新建数据文件。原文件已移至 " + copy + "。";
  struct Name {
    const char* table;
    const char* en;
    const char* zh;
  };
  static const Name kNames[] = {{"clipboard_history", "clipboard items", "条剪贴板记录"},
                                {"user_snippets", "snippets", "个片段"},
                                {"user_aliases", "aliases", "个别名"},
                                {"user_bangs", "web shortcuts", "个网页快捷方式"},
                                {"frecency_items", "learned choices", "条使用记录"},
                                {"query_bindings", "learned searches", "条搜索记录"}};
  std::string got;
  for (const Name& n : kNames)
    for (const RecoveredRows& rows : r.recovered)
      if (rows.table == n.table) {
        if (!got.empty()) got += english ? ", " : "、";
        got += std::to_string(rows.rows) + (english ? " " : "") + (english ? n.en : n.zh);
      }
  if (got.empty()) got = english ? "nothing of yours" : "没有可恢复的内容";
  std::string line = english ? "Data file damaged: a new one was started. The damaged file was kept as " + copy +
                                   "; recovered " + got
                             : "数据文件已损坏：已新建数据文件。损坏的文件已保存为 " + copy + "；已恢复 " + got;
  if (r.unreadablePlaces > 0)
    line += english ? " (" + std::to_string(r.unreadablePlaces) + " unreadable places skipped)"
                    : "（跳过 " + std::to_string(r.unreadablePlaces) + " 处无法读取的内容）";
  return line + (english ? "." : "。");
}

// "3 clipboard changes could not be saved when Tessarin last closed: another
// program was using the database."
std::string unsavedNote(const UnsavedAtClose& u, bool english) {
  struct Text {
    const char* key;
    const char* en;
    const char* zh;
  };
  static const Text kKinds[] = {{"clipboard", "clipboard ", "剪贴板"},       {"learning", "search ranking ", "搜索排序"},
                                {"alias", "alias ", "别名"},                 {"snippet", "snippet ", "文本片段"},
                                {"web_shortcut", "web shortcut ", "网页快捷搜索"}, {"apps", "application list ", "应用列表"},
                                {"currency_rates", "currency rate ", "汇率"}};
  static const Text kCauses[] = {
      {"database_in_use", "another program was using the database", "另一个程序正在使用数据库"},
      {"time_ran_out", "time ran out while closing", "关闭时超时"},
      {"disk_full", "the disk was full", "磁盘已满"}};
  const Text* kind = nullptr;
  for (const Text& k : kKinds)
    if (u.what == k.key) kind = &k;
  std::string cause = english ? "the database reported an error (see tessarin.log)" : "数据库出错（详见 tessarin.log）";
  for (const Text& c : kCauses)
    if (u.cause == c.key) cause = english ? c.en : c.zh;
  const std::string n = std::to_string(u.changes);
  if (english)
    return n + " " + (kind ? kind->en : "") + (u.changes == 1 ? "change" : "changes") +
           " could not be saved when Tessarin last closed: " + cause + ".";
  return "Tessarin 上次关闭时有 " + n + " 项" + (kind ? kind->zh : "") + "更改未能保存：" + cause + "。";
}

}  // namespace

bool settingsMovedAsideAtSave(const std::string& cause) {
  return cause == "unreadable" || cause == "folder" || cause == "not_regular_file" || cause == "dangling_link";
}

std::vector<std::string> startupRecoveryNotes(const StartupRecovery& r, bool english, bool fullPaths) {
  std::vector<std::string> out;
  const auto named = [fullPaths](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return fullPaths || slash == std::string::npos ? path : path.substr(slash + 1);
  };
  if (r.settingsSetAside) out.push_back(settingsNote(r, english, named(r.settingsCopyPath)));
  if (r.databaseSetAside) out.push_back(databaseNote(r, english, named(r.databaseCopyPath)));
  for (const UnsavedAtClose& u : r.unsavedAtLastClose) out.push_back(unsavedNote(u, english));
  if (!r.olderDataNotCopied.empty()) {
    std::string what;
    for (const std::string& item : r.olderDataNotCopied) what += (what.empty() ? "" : "; ") + item;
    const std::string folder = named(r.olderDataFolder);
    out.push_back(english ? "Data of the older version was not all copied: its folder was left as it was. Left in " +
                                folder + " (" + what + ")."
                          : "旧版本的数据未能全部复制：其文件夹保持原样。未复制的内容在 " + folder + " 中（" + what + "）。");
  }
  return out;
}

std::string defaultsSetAsideNote(const platform::SetAsideDefaults& s, bool english, bool fullPaths) {
  const std::size_t slash = s.path.rfind('/');
  const std::string name = fullPaths || slash == std::string::npos ? s.path : s.path.substr(slash + 1);
  const std::string mib = std::to_string(platform::kMaxDefaultsFileBytes >> 20);
  std::string why;
  if (s.err == EFBIG) why = english ? "is larger than " + mib + " MiB" : "大于 " + mib + " MiB";
  else if (s.err == EISDIR) why = english ? "is a folder" : "是一个文件夹";
  else if (s.err == ENOENT || s.err == ELOOP) why = english ? "is a link that leads nowhere" : "是指向不存在位置的链接";
  else why = english ? "is not a regular file" : "不是普通文件";
  return english ? "Interface settings file " + name + " " + why +
                       ": it was not read. Panel positions are kept for this run only."
                 : "界面设置文件 " + name + " " + why + "：未读取。面板位置等仅在本次运行中保留。";
}

std::string startupNotesToastText(const std::vector<std::string>& notes, bool statusArea, const L10n& l10n) {
  if (notes.size() < 2) return notes.empty() ? std::string() : notes.front();
  const bool en = l10n.isEnglish();
  const std::string n = std::to_string(notes.size());
  const std::string menu = l10n.text("menu.maintenance");
  std::string text = en ? n + " problems at start; see " +
                               (statusArea ? "“" + menu + "” in the tray menu." : "the log, tessarin.log.")
                        : "启动时发现 " + n + " 个问题，详见" +
                               (statusArea ? "托盘菜单的「" + menu + "」。" : "日志 tessarin.log。");
  for (const std::string& note : notes) text += (en ? " " : "") + note;
  return text;
}

StatusMenuView buildStatusMenu(const StatusMenuState& state, const L10n& l10n, const StatusMenuActionSink& act) {
  return Builder(state, l10n, act).build();
}

}  // namespace tessarin
