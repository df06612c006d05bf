// The "Localizable" table: every keyed text in English and Simplified Chinese.
#include "tessarin/base/l10n.h"

namespace tessarin {
namespace {

struct Entry {
  const char* key;
  const char* en;
  const char* zh;
};

constexpr Entry kEntries[] = {
    {"menu.summon", "Show Tessarin", "唤起 Tessarin"},
    {"menu.clipboard", "Clipboard History", "剪贴板历史"},
    {"menu.status_header", "Status & Controls", "状态与控制"},
    {"menu.window_switcher", "Window Switcher", "窗口切换器"},
    {"menu.mouse_scroll", "External Mouse Scroll", "外接鼠标滚轮"},
    {"menu.file_index", "File Index", "文件索引"},
    {"menu.preferences", "Preferences…", "偏好设置…"},
    {"menu.maintenance", "Index & Maintenance", "索引与维护"},
    {"menu.reload_apps", "Rescan Apps", "重新扫描应用"},
    {"menu.reindex_files", "Rebuild Local File Index", "重建本地文件索引"},
    {"menu.reset_layout", "Reset Panel Position & Size", "重置面板位置与大小"},
    {"menu.open_data_dir", "Open Data & Index Folder", "打开配置与索引目录"},
    {"menu.onboarding", "Run Setup Guide…", "重新运行首启引导…"},
    {"menu.diagnostics", "Developer Diagnostics", "开发者诊断面板"},
    {"menu.check_updates", "Check for Updates…", "检查更新…"},
    {"menu.checking_updates", "Checking…", "正在检查更新…"},
    {"menu.quit", "Quit Tessarin", "退出 Tessarin"},
    {"scope.file", "Files", "文件"},
    {"scope.path", "Path", "路径"},
    {"scope.command", "Commands", "命令"},
    {"scope.clipboard", "Clipboard", "剪贴板"},
    {"scope.content", "Content", "全文"},
    {"scope.browser", "Browser", "浏览器"},
    {"scope.snippet", "Snippets", "片段"},
    {"scope.window", "Windows", "窗口"},
    {"scope.workspace", "Projects", "项目"},
    {"onboarding.window_title", "Welcome to Tessarin", "欢迎使用 Tessarin"},
    {"onboarding.back", "Back", "上一步"},
    {"onboarding.next", "Continue", "继续"},
    {"onboarding.finish", "Get Started", "开始使用"},
    {"onboarding.skip", "Skip", "稍后设置"},
    {"onboarding.step1.title", "Language & Hotkey", "语言与快捷键"},
    {"onboarding.step1.desc", "Press Alt+Space anytime to summon Tessarin.",
     "随时按下 Alt+Space 即可呼出搜索栏，开箱即用。"},
    {"onboarding.step2.title", "Local File Search", "本地文件搜索"},
    {"onboarding.step2.desc",
     "Tessarin indexes the folders listed in Settings → File Search locally. The index never leaves this computer.",
     "Tessarin 在本机索引「设置 → 文件搜索」中列出的文件夹。所有索引仅保留在本机。"},
    {"onboarding.step3.title", "Windows & Mouse", "窗口与鼠标增强"},
    {"onboarding.step3.desc",
     "Window switching, tiling, Auto-Paste and reversed mouse scrolling need an X11 session with the XTest and "
     "XInput extensions.",
     "窗口切换、分屏、自动粘贴与外接鼠标滚轮反转需要带有 XTest 与 XInput 扩展的 X11 会话。"},
    {"action_panel.title", "Actions", "更多操作"},
    {"action_panel.filter_placeholder", "Filter actions…", "筛选操作…"},
    {"action_panel.confirm_hint", "Press Enter again to confirm “%@”", "再次按下回车以确认「%@」"},
};

StringTables build() {
  StringTables t;
  auto& en = t.byLanguage["en"];
  auto& zh = t.byLanguage["zh-Hans"];
  for (const auto& e : kEntries) {
    en.emplace(e.key, e.en);
    zh.emplace(e.key, e.zh);
  }
  t.base = en;
  return t;
}

}  // namespace

const StringTables& builtinStringTables() {
  static const StringTables tables = build();
  return tables;
}

}  // namespace tessarin
