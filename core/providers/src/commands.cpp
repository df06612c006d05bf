#include "kv/providers/commands.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace {

struct BuiltinText {
  const char* id;
  const char* zh_title;
  const char* zh_subtitle;
  const char* en_title;
  const char* en_subtitle;
  const char* keywords;
  const char* sf_symbol;
  bool requires_confirmation;
};

// System actions ("cmd:") then window tiling ("win:"); target equals id.
constexpr BuiltinText kActions[] = {
    {"cmd:lock_screen", "锁定屏幕", "立即锁定屏幕", "Lock Screen", "Lock the screen immediately", "lock screen suoping 锁屏", "lock.fill", false},
    {"cmd:sleep", "睡眠", "使电脑立即进入睡眠状态", "Sleep", "Put the computer to sleep immediately", "sleep shuimian 休眠 睡眠", "moon.zzz.fill", false},
    {"cmd:display_sleep", "关闭显示器", "立即熄灭屏幕", "Display Sleep", "Turn off displays immediately", "display sleep screen off xiping 息屏 关闭显示器", "display", false},
    {"cmd:toggle_dark_mode", "切换深浅色模式", "在浅色与深色外观之间切换", "Toggle Dark Mode", "Switch between Light and Dark appearance", "dark mode light appearance theme shense 深色 浅色 外观", "circle.lefthalf.filled", false},
    {"cmd:toggle_hidden_files", "切换文件管理器中的隐藏文件", "显示或隐藏以点开头的文件", "Toggle Hidden Files in the File Manager", "Show or hide dotfiles in the file manager", "hidden files finder file manager dotfiles yincang 隐藏文件 文件管理器", "eye.slash.fill", false},
    {"cmd:empty_trash", "清空回收站", "永久删除回收站内所有项目（需确认）", "Empty Trash", "Permanently erase all items in Trash (confirmation required)", "empty trash bin qingkong feizhilou huishouzhan 废纸篓 回收站 垃圾桶", "trash.fill", true},
    {"cmd:restart", "重新启动", "重新启动系统（需确认）", "Restart", "Restart the computer (confirmation required)", "restart reboot chongqi 重启", "arrow.clockwise.circle.fill", true},
    {"cmd:shutdown", "关机", "关闭电脑（需确认）", "Shut Down", "Shut down the computer (confirmation required)", "shutdown power off guanji 关机", "power", true},
    {"cmd:reload_apps", "重新扫描已安装应用", "刷新本地应用列表", "Reload Installed Apps", "Rescan local applications", "reload refresh apps scan 刷新 应用", "arrow.triangle.2.circlepath", false},
    {"cmd:reindex_files", "重建本地文件索引", "在后台重新扫描本地文件索引", "Rebuild Local File Index", "Rescan local file index in the background", "reindex rebuild files index suoyin chongjian 重建 文件 索引", "doc.text.magnifyingglass", false},
    {"cmd:reset_frecency", "清空搜索学习记录", "重置常用排序记录与查询偏好（需确认）", "Reset Search Learning Data", "Clear search frequency history and bindings (confirmation required)", "reset clear frecency history learning 清空 历史 排序", "eraser.fill", true},
    {"cmd:clear_clipboard", "清空剪贴板历史", "清除本地非置顶剪贴板记录（需确认）", "Clear Clipboard History", "Remove all unpinned local clipboard entries (confirmation required)", "clear clipboard history qingkong jiantieban 剪贴板 历史", "doc.on.clipboard", true},
    {"cmd:toggle_mouse_reverse", "鼠标 · 切换外接滚轮反转", "仅反转外接鼠标滚轮方向，不影响触控板", "Mouse · Toggle Reverse Scroll", "Invert external mouse wheel without affecting the touchpad", "mouse scroll reverse mos fanzhuan gunlun shubiao 鼠标 滚轮 翻转", "computermouse.fill", false},
    {"cmd:toggle_mouse_smooth", "鼠标 · 切换外接滚轮平滑滚动", "开关外接鼠标平滑滚动效果", "Mouse · Toggle Smooth Scroll", "Toggle smooth scrolling for external mouse wheel", "mouse smooth scroll mos pinghua gunlun shubiao 鼠标 平滑 滚动", "arrow.up.and.down.circle", false},
    {"cmd:capture_window_layout", "窗口 · 保存当前布局快照", "记录当前屏幕各窗口位置为可一键恢复的工作流布局", "Window · Save Current Layout Snapshot", "Save current multi-window arrangement as a reusable layout preset", "window layout snapshot save preset buju kuaizhao 窗口 布局 快照 保存", "rectangle.3.group.badge.plus", false},
    {"cmd:export_diagnostics", "导出 Tessarin 诊断报告", "零遥测纯本地打包日志、环境与权限状态以便排查问题", "Export Tessarin Diagnostic Bundle", "Locally package sanitized logs, permissions, and crash reports for troubleshooting", "diagnostics export logs crash debug report zhenduan baogao 诊断 报告 日志", "stethoscope", false},
    {"win:left_half", "窗口 · 左半屏 (Ctrl+Alt+Left)", "铺满屏幕左半区（连按循环 1/2 → 2/3 → 1/3）", "Window · Left Half (Ctrl+Alt+Left)", "Snap to left half (press repeatedly to cycle 1/2 → 2/3 → 1/3)", "window left half zuoban fenping rectangle 左半屏 分屏", "rectangle.lefthalf.filled", false},
    {"win:right_half", "窗口 · 右半屏 (Ctrl+Alt+Right)", "铺满屏幕右半区（连按循环 1/2 → 2/3 → 1/3）", "Window · Right Half (Ctrl+Alt+Right)", "Snap to right half (press repeatedly to cycle 1/2 → 2/3 → 1/3)", "window right half youban fenping rectangle 右半屏 分屏", "rectangle.righthalf.filled", false},
    {"win:top_half", "窗口 · 上半屏 (Ctrl+Alt+Up)", "铺满屏幕上半区（连按循环 1/2 → 2/3 → 1/3）", "Window · Top Half (Ctrl+Alt+Up)", "Snap to top half (press repeatedly to cycle 1/2 → 2/3 → 1/3)", "window top half shangban rectangle 上半屏 分屏", "rectangle.tophalf.filled", false},
    {"win:bottom_half", "窗口 · 下半屏 (Ctrl+Alt+Down)", "铺满屏幕下半区（连按循环 1/2 → 2/3 → 1/3）", "Window · Bottom Half (Ctrl+Alt+Down)", "Snap to bottom half (press repeatedly to cycle 1/2 → 2/3 → 1/3)", "window bottom half xiaban rectangle 下半屏 分屏", "rectangle.bottomhalf.filled", false},
    {"win:top_left", "窗口 · 左上四分屏 (Ctrl+Alt+U)", "置入屏幕左上四分之一区域", "Window · Top Left Quarter (Ctrl+Alt+U)", "Snap to top-left quarter of the screen", "window top left quarter zuoshang rectangle 左上 四分屏", "rectangle.inset.topleft.filled", false},
    {"win:top_right", "窗口 · 右上四分屏 (Ctrl+Alt+I)", "置入屏幕右上四分之一区域", "Window · Top Right Quarter (Ctrl+Alt+I)", "Snap to top-right quarter of the screen", "window top right quarter youshang rectangle 右上 四分屏", "rectangle.inset.topright.filled", false},
    {"win:bottom_left", "窗口 · 左下四分屏 (Ctrl+Alt+J)", "置入屏幕左下四分之一区域", "Window · Bottom Left Quarter (Ctrl+Alt+J)", "Snap to bottom-left quarter of the screen", "window bottom left quarter zuoxia rectangle 左下 四分屏", "rectangle.inset.bottomleft.filled", false},
    {"win:bottom_right", "窗口 · 右下四分屏 (Ctrl+Alt+K)", "置入屏幕右下四分之一区域", "Window · Bottom Right Quarter (Ctrl+Alt+K)", "Snap to bottom-right quarter of the screen", "window bottom right quarter youxia rectangle 右下 四分屏", "rectangle.inset.bottomright.filled", false},
    {"win:left_third", "窗口 · 左三分屏 (Ctrl+Alt+Shift+D)", "置入屏幕左侧 1/3 区域", "Window · First Third (Ctrl+Alt+Shift+D)", "Snap to left 1/3 of the screen", "window left first third zuosanfen sanfen rectangle 左三分屏 三分屏", "rectangle.split.3x1", false},
    {"win:center_third", "窗口 · 中三分屏 (Ctrl+Alt+F)", "置入屏幕中间 1/3 区域", "Window · Center Third (Ctrl+Alt+F)", "Snap to center 1/3 of the screen", "window center middle third zhongsanfen sanfen rectangle 中三分屏 三分屏", "rectangle.split.3x1", false},
    {"win:right_third", "窗口 · 右三分屏 (Ctrl+Alt+G)", "置入屏幕右侧 1/3 区域", "Window · Last Third (Ctrl+Alt+G)", "Snap to right 1/3 of the screen", "window right last third yousanfen sanfen rectangle 右三分屏 三分屏", "rectangle.split.3x1", false},
    {"win:first_two_thirds", "窗口 · 左三分之二 (Ctrl+Alt+E)", "置入屏幕左侧 2/3 区域", "Window · First Two Thirds (Ctrl+Alt+E)", "Snap to left 2/3 of the screen", "window first two thirds zuosanfenzhier rectangle 左三分之二", "rectangle.lefthalf.inset.filled", false},
    {"win:last_two_thirds", "窗口 · 右三分之二 (Ctrl+Alt+T)", "置入屏幕右侧 2/3 区域", "Window · Last Two Thirds (Ctrl+Alt+T)", "Snap to right 2/3 of the screen", "window last two thirds yousanfenzhier rectangle 右三分之二", "rectangle.righthalf.inset.filled", false},
    {"win:maximize", "窗口 · 最大化 (Ctrl+Alt+Return)", "铺满当前屏幕可视区（不进入全屏模式）", "Window · Maximize (Ctrl+Alt+Return)", "Fill the visible screen without going full screen", "window maximize full zuidahua puman rectangle 最大化 铺满", "arrow.up.left.and.arrow.down.right", false},
    {"win:center", "窗口 · 居中 (Ctrl+Alt+C)", "保持尺寸居中于当前屏幕", "Window · Center (Ctrl+Alt+C)", "Center window on the current screen preserving its size", "window center juzhong rectangle 居中", "rectangle.center.inset.filled", false},
    {"win:reasonable", "窗口 · 合理居中尺寸", "调整为 75%×85% 并居中", "Window · Reasonable Size", "Resize to 75%×85% and center on screen", "window reasonable focus almost heli 合理 适中 居中", "rectangle.inset.filled", false},
    {"win:next_display", "窗口 · 移至下一个显示器 (Ctrl+Alt+Super+Right)", "将窗口等比迁移到下一块屏幕", "Window · Next Display (Ctrl+Alt+Super+Right)", "Move window proportionally to the next display", "window next display screen monitor xiayige xianshiqi rectangle 下一个 显示器 跨屏", "display.2", false},
    {"win:prev_display", "窗口 · 移至上一个显示器 (Ctrl+Alt+Super+Left)", "将窗口等比迁移到上一块屏幕", "Window · Previous Display (Ctrl+Alt+Super+Left)", "Move window proportionally to the previous display", "window prev previous display screen monitor shangyige xianshiqi rectangle 上一个 显示器 跨屏", "display.2", false},
    {"win:restore", "窗口 · 撤回恢复上次位置 (Ctrl+Alt+Backspace)", "恢复最近一次分屏前的窗口尺寸与位置", "Window · Restore / Undo (Ctrl+Alt+Backspace)", "Restore window frame prior to the last tiling action", "window restore undo huifu chehui rectangle 恢复 撤回 还原", "arrow.uturn.backward.square", false},
};

struct SettingsPane {
  const char* key;
  const char* zh_title;
  const char* en_title;
  const char* keywords;
  const char* target;
  const char* sf_symbol;
};

constexpr SettingsPane kPanes[] = {
    {"wifi", "设置 · Wi-Fi", "Settings · Wi-Fi", "wifi network wuxian 无线网络", "x-apple.systempreferences:com.apple.wifi-settings-extension", "wifi"},
    {"bluetooth", "设置 · 蓝牙", "Settings · Bluetooth", "bluetooth lanya 蓝牙", "x-apple.systempreferences:com.apple.BluetoothSettings", "antenna.radiowaves.left.and.right"},
    {"sound", "设置 · 声音", "Settings · Sound", "sound audio volume shengyin 声音 音量", "x-apple.systempreferences:com.apple.Sound-Settings.extension", "speaker.wave.2.fill"},
    {"displays", "设置 · 显示器", "Settings · Displays", "display monitor screen xianshiqi 显示器 分辨率", "x-apple.systempreferences:com.apple.Displays-Settings.extension", "display"},
    {"keyboard", "设置 · 键盘与快捷键", "Settings · Keyboard & Shortcuts", "keyboard shortcuts input ime jianpan 键盘 快捷键 输入法", "x-apple.systempreferences:com.apple.Keyboard-Settings.extension", "keyboard"},
    {"privacy", "设置 · 隐私与安全性", "Settings · Privacy & Security", "privacy security yinsi anquan 隐私 安全", "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension", "hand.raised.fill"},
    // Files are read with the user's own rights: the program's own page of indexed folders stands in.
    {"fda", "设置 · 文件夹访问", "Settings · Folder Access", "folder access permission full disk fda wenjianjia fangwen quanxian 文件夹 访问 权限", "tessarin://settings?page=files", "externaldrive.badge.checkmark"},
    {"appearance", "设置 · 外观", "Settings · Appearance", "appearance theme dark light waiguan 外观", "x-apple.systempreferences:com.apple.Appearance-Settings.extension", "paintbrush.fill"},
    {"battery", "设置 · 电池", "Settings · Battery", "battery power dianchi 电池 电量", "x-apple.systempreferences:com.apple.Battery-Settings.extension", "battery.100"},
    {"storage", "设置 · 存储空间", "Settings · Storage", "storage disk space cunchu 存储 空间", "x-apple.systempreferences:com.apple.settings.Storage", "internaldrive.fill"},
    {"network", "设置 · 网络", "Settings · Network", "network vpn proxy wangluo 网络 代理", "x-apple.systempreferences:com.apple.Network-Settings.extension", "network"},
    {"login_items", "设置 · 开机自启动", "Settings · Startup Applications", "login items startup kaiji 登录项 开机自启", "x-apple.systempreferences:com.apple.LoginItems-Settings.extension", "person.badge.key.fill"},
};

constexpr std::size_t kEmptyQueryListing = 20;

}  // namespace

std::vector<CommandRecord> builtin_system_commands_for_locale(bool is_english) {
  std::vector<CommandRecord> out;
  out.reserve(std::size(kActions) + std::size(kPanes));
  for (const BuiltinText& t : kActions) {
    CommandRecord r;
    r.id = t.id;
    r.title = is_english ? t.en_title : t.zh_title;
    r.subtitle = is_english ? t.en_subtitle : t.zh_subtitle;
    r.keywords = t.keywords;
    r.kind = HitKind::SystemCommand;
    r.target = t.id;
    r.sf_symbol = t.sf_symbol;
    r.requires_confirmation = t.requires_confirmation;
    out.push_back(std::move(r));
  }
  for (const SettingsPane& p : kPanes) {
    CommandRecord r;
    r.id = std::string("settings:") + p.key;
    r.title = is_english ? p.en_title : p.zh_title;
    r.subtitle = is_english ? "Open Settings" : "打开设置";
    r.keywords = p.keywords;
    r.kind = HitKind::SettingsPane;
    r.target = p.target;
    r.sf_symbol = p.sf_symbol;
    r.requires_confirmation = false;
    out.push_back(std::move(r));
  }
  return out;
}

CommandRecord layout_command(const WindowLayoutPresetRecord& layout, bool is_english) {
  std::string apps;
  for (std::size_t i = 0; i < layout.slots.size() && i < 4; ++i) {
    if (i > 0) apps += " · ";
    apps += layout.slots[i].app_name;
  }
  const std::string n = std::to_string(layout.slots.size());
  CommandRecord r;
  r.id = "layout:" + layout.id;
  r.title = (is_english ? "Layout · " : "窗口布局 · ") + layout.name;
  r.subtitle = is_english ? "Restore " + n + " window(s): " + apps : "恢复 " + n + " 个窗口排版：" + apps;
  r.keywords = "layout buju 布局 窗口 快照 " + layout.name + " " + apps;
  r.kind = HitKind::SystemCommand;
  r.target = r.id;
  r.sf_symbol = "rectangle.3.group.fill";
  r.requires_confirmation = false;
  return r;
}

SearchHit command_to_hit(const CommandEntry& entry, std::vector<MatchRange> highlights,
                         const ScoreBreakdown& breakdown, bool include_debug) {
  const CommandRecord& r = entry.record;
  SearchHit hit;
  hit.id = r.id;
  hit.kind = r.kind;
  hit.title = r.title;
  hit.subtitle = r.subtitle;
  hit.title_highlights = std::move(highlights);
  hit.icon_key = IconKey::sf_symbol(r.sf_symbol);
  hit.primary_target = r.target;
  hit.is_running = false;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

SystemCommandProvider::SystemCommandProvider(bool is_english)
    : commands_(std::make_shared<const CommandList>()), is_english_(is_english) {
  rebuild_commands();
}

void SystemCommandProvider::set_locale(bool is_english) {
  if (is_english_.exchange(is_english) != is_english) rebuild_commands();
}

void SystemCommandProvider::replace_commands(std::vector<CommandRecord> commands) {
  std::lock_guard lock(state_mutex_);
  synced_ = std::move(commands);
  rebuild_locked();
}

void SystemCommandProvider::set_window_layouts(std::vector<WindowLayoutPresetRecord> layouts) {
  std::lock_guard lock(state_mutex_);
  layouts_ = std::move(layouts);
  rebuild_locked();
}

void SystemCommandProvider::rebuild_commands() {
  std::lock_guard lock(state_mutex_);
  rebuild_locked();
}

void SystemCommandProvider::rebuild_locked() {
  // The flag is read under the lock, so the last rebuild always reflects the
  // last language set, even when two set_locale calls race.
  const bool en = is_english_.load();
  std::vector<CommandRecord> records = builtin_system_commands_for_locale(en);
  records.reserve(records.size() + layouts_.size() + synced_.size());
  for (const auto& layout : layouts_) records.push_back(layout_command(layout, en));
  for (const auto& c : synced_) records.push_back(c);

  auto list = std::make_shared<CommandList>();
  list->reserve(records.size());
  for (auto& r : records) {
    kit::compose_texts(r);
    matcher::PinyinIndex pinyin = matcher::PinyinIndex::build(r.title);
    list->push_back(CommandEntry{std::move(r), std::move(pinyin)});
  }
  commands_.store(std::shared_ptr<const CommandList>(std::move(list)));
  publications_.fetch_add(1);
}

std::uint64_t SystemCommandProvider::count() const { return commands_.load()->size(); }

void SystemCommandProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const CommandList> list = commands_.load();
  const std::string_view q = text::trim(ctx.query);

  if (q.empty()) {
    if (ctx.scope != SearchScope::Command) return;
    const std::size_t n = std::min(list->size(), kEmptyQueryListing);
    for (std::size_t i = 0; i < n; ++i) {
      const CommandEntry& e = (*list)[i];
      const ScoreBreakdown b = kit::score(ctx, e.record.id, e.record.kind, "", 50.0, 1.0, 1.0, 0.0);
      out.push_back(kit::scored(command_to_hit(e, {}, b, ctx.include_debug_score), b));
    }
    return;
  }

  kit::CallMatcher m(q);
  kit::StaleCheck stale(ctx);
  for (const CommandEntry& e : *list) {
    if (stale()) return;
    auto match = m.match(e.record.title, std::nullopt, std::string_view(e.record.keywords), e.pinyin);
    if (!match) continue;
    const ScoreBreakdown b = kit::score(ctx, e.record.id, e.record.kind, m.query(), *match, 0.0);
    out.push_back(kit::scored(command_to_hit(e, std::move(match->highlights), b, ctx.include_debug_score), b));
  }
}

}  // namespace kv::providers
