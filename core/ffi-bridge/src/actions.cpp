#include "kv/ffi/actions.h"

#include <string>
#include <unordered_set>

#include "kv/providers/commands.h"

namespace kv::ffi {
namespace {

struct Texts {
  bool en;
  std::string operator()(std::string_view zh, std::string_view english) const {
    return std::string(en ? english : zh);
  }
};

ActionItem item(std::string_view action_id, std::string title, std::string subtitle, std::string_view hint,
                std::string_view symbol, std::string target, bool confirm = false, bool destructive = false) {
  ActionItem a;
  a.action_id = std::string(action_id);
  a.title = std::move(title);
  a.subtitle = std::move(subtitle);
  a.shortcut_hint = std::string(hint);
  a.sf_symbol = std::string(symbol);
  a.target = std::move(target);
  a.requires_confirmation = confirm;
  a.is_destructive = destructive;
  return a;
}

std::string after_prefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix) ? std::string(s.substr(prefix.size())) : std::string();
}

// A content hit's target is "<path>:<line>"; the path may itself hold ":".
std::string content_file_path(const std::string& target) {
  const auto colon = target.rfind(':');
  return colon == std::string::npos ? target : target.substr(0, colon);
}

// An editor project's target is "<editor app>|<folder>"; the folder may hold "|".
std::string project_folder(const std::string& target) {
  const auto bar = target.find('|');
  return bar == std::string::npos ? target : target.substr(bar + 1);
}

void app_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  const bool has_bundle = std::string_view(c.item_id).starts_with("app:");
  const std::string bundle_id = after_prefix(c.item_id, "app:");
  out.push_back(item("act:open", c.is_running ? t("切换到应用", "Switch to App") : t("打开应用", "Open App"),
                     c.primary_target, "↵", "arrow.up.forward.app.fill", c.primary_target));
  out.push_back(item("act:reveal_finder", t("在文件管理器中显示", "Show in File Manager"),
                     t("定位应用的桌面文件", "Locate the application's desktop entry"), "Ctrl+↵", "folder.fill", c.primary_target));
  out.push_back(item("act:copy_path", t("复制应用路径", "Copy App Path"), c.primary_target, "Ctrl+Shift+C", "doc.on.doc",
                     c.primary_target));
  if (has_bundle)
    // A desktop entry names its application by its file id.
    out.push_back(item("act:copy_text", t("复制应用 ID", "Copy Application ID"), bundle_id, "", "tag.fill", bundle_id));
  if (c.is_running) {
    out.push_back(item("act:quit_app", t("退出应用", "Quit App"),
                       t("正常关闭 ", "Gracefully quit ") + c.title, "Ctrl+Q", "xmark.circle", bundle_id));
    out.push_back(item("act:force_quit_app", t("强制退出应用", "Force Quit App"),
                       t("立即终止 ", "Terminate ") + c.title +
                           t("（未保存内容可能丢失）", " immediately (unsaved changes may be lost)"),
                       "", "exclamationmark.octagon.fill", bundle_id, true, true));
  }
}

void file_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  const std::string& p = c.primary_target;
  out.push_back(item("act:open", c.is_dataless_icloud ? t("下载并打开", "Download & Open") : t("打开", "Open"), p, "↵",
                     "arrow.up.forward.square", p));
  out.push_back(item("act:reveal_finder", t("在文件管理器中显示", "Show in File Manager"), p, "Ctrl+↵", "folder.fill", p));
  out.push_back(item("act:open_terminal",
                     c.kind == HitKind::Directory ? t("在终端打开此目录", "Open Folder in Terminal")
                                                  : t("在终端打开所在目录", "Open Enclosing Folder in Terminal"),
                     "x-terminal-emulator", "", "terminal.fill", p));
  out.push_back(item("act:copy_path", t("复制路径", "Copy Path"), p, "Ctrl+Shift+C", "doc.on.doc", p));
  out.push_back(item("act:move_to_trash", t("移至回收站", "Move to Trash"),
                     t("可从回收站恢复", "Can be restored from Trash"), "Ctrl+Backspace", "trash", p, true, true));
}

void clipboard_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  const bool pinned = c.is_running;  // clipboard hits carry their pinned state here
  if (std::string_view(c.primary_target).starts_with("img:")) {
    const std::string image = c.primary_target.substr(4);
    out.push_back(item("act:copy_image", t("复制图片到剪贴板", "Copy Image to Clipboard"),
                       t("将原图 PNG 回写至系统剪贴板", "Restore the original PNG to the clipboard"), "Alt+↵",
                       "photo.on.rectangle", image));
    out.push_back(item("act:reveal_finder", t("在文件管理器中显示图片", "Show Image in File Manager"), image, "Ctrl+↵",
                       "folder.fill", image));
  } else {
    out.push_back(item("act:copy_text", t("复制到剪贴板", "Copy to Clipboard"),
                       t("重新写入系统剪贴板", "Copy the text back to the clipboard"), "Alt+↵", "doc.on.clipboard",
                       c.primary_target));
    out.push_back(item("act:paste_plain_text", t("纯文本粘贴到原应用", "Paste as Plain Text"),
                       t("去除富文本格式并直接粘贴到原应用", "Strips formatting and pastes directly into active app"),
                       "Shift+↵", "doc.plaintext", c.primary_target));
  }
  out.push_back(item("act:pin_clipboard", pinned ? t("取消置顶", "Unpin Entry") : t("置顶此条目", "Pin Entry"),
                     t("置顶条目不会被自动清理或清空", "Pinned entries are kept when clearing history"), "Ctrl+P",
                     pinned ? "pin.slash" : "pin.fill", c.item_id));
  out.push_back(item("act:delete_clipboard", t("删除此历史记录", "Delete Entry"),
                     t("从本地历史中移除", "Remove from local clipboard history"), "Ctrl+Backspace", "trash", c.item_id, false,
                     true));
}

void browser_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  const bool tab = c.kind == HitKind::BrowserTab;
  out.push_back(item(tab ? "act:activate_browser_tab" : "act:open_url",
                     tab ? t("切换到标签页", "Switch to Tab") : t("在浏览器中打开", "Open in Browser"),
                     c.primary_target, "↵", "safari.fill", c.primary_target));
  out.push_back(item("act:copy_text", t("复制链接 URL", "Copy URL"), c.primary_target, "Ctrl+Shift+C", "link",
                     c.primary_target));
}

void window_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  out.push_back(item("act:focus_window", t("切换到此窗口", "Focus Window"),
                     t("置顶并聚焦（自动恢复最小化或隐藏状态）", "Bring to front (auto-restores minimized/hidden)"),
                     "↵", "macwindow", c.primary_target));
  out.push_back(item("act:minimize_window", t("最小化 / 还原窗口", "Minimize / Restore Window"),
                     t("切换窗口最小化状态", "Toggle window minimized state"), "Ctrl+M", "minus.square",
                     c.primary_target));
  out.push_back(item("act:close_window", t("关闭此窗口", "Close Window"),
                     t("向目标窗口发送关闭请求", "Send close request to window"), "Ctrl+W", "xmark.square",
                     c.primary_target, false, true));
}

void project_actions(const ActionContext& c, const Texts& t, std::vector<ActionItem>& out) {
  const std::string folder = project_folder(c.primary_target);
  out.push_back(item("act:open_workspace", t("在对应 IDE 中打开项目", "Open Project in IDE"), folder, "↵",
                     "chevron.left.forwardslash.chevron.right", c.primary_target));
  out.push_back(item("act:reveal_finder", t("在文件管理器中显示", "Show in File Manager"), folder, "Ctrl+↵", "folder.fill",
                     folder));
  out.push_back(item("act:open_terminal", t("在终端打开项目目录", "Open Project in Terminal"), "x-terminal-emulator",
                     "", "terminal.fill", folder));
  out.push_back(item("act:copy_path", t("复制项目路径", "Copy Project Path"), folder, "Ctrl+Shift+C", "doc.on.doc", folder));
}

}  // namespace

bool builtin_command_requires_confirmation(std::string_view target) {
  // Flags do not depend on the language; the set is built once from the
  // provider's own list so the two cannot drift apart.
  static const std::unordered_set<std::string> dangerous = [] {
    std::unordered_set<std::string> s;
    for (const CommandRecord& r : providers::builtin_system_commands_for_locale(true))
      if (r.kind == HitKind::SystemCommand && r.requires_confirmation) s.insert(r.target);
    return s;
  }();
  return dangerous.contains(std::string(target));
}

std::vector<ActionItem> build_actions(const ActionContext& c, bool is_english,
                                      const ConfirmationLookup& needs_confirmation) {
  const Texts t{is_english};
  std::vector<ActionItem> out;
  switch (c.kind) {
    case HitKind::App:
      app_actions(c, t, out);
      break;
    case HitKind::File:
    case HitKind::Directory:
      file_actions(c, t, out);
      break;
    case HitKind::Calculator:
      out.push_back(item("act:copy_text", t("复制计算结果", "Copy Result"), c.primary_target, "↵",
                         "doc.on.doc.fill", c.primary_target));
      out.push_back(item("act:fill_query", t("回填结果继续计算", "Continue Calculating"),
                         t("将 ", "Fill ") + c.primary_target + t(" 写入输入框", " into search box"), "Tab",
                         "arrow.uturn.left", c.primary_target));
      break;
    case HitKind::SystemCommand: {
      const bool dangerous = needs_confirmation ? needs_confirmation(c.primary_target)
                                                : builtin_command_requires_confirmation(c.primary_target);
      out.push_back(item("act:run_command", t("执行：", "Run: ") + c.title,
                         dangerous ? t("高风险操作，需二次确认", "Destructive action (confirmation required)")
                                   : t("立即执行系统动作", "Run system command immediately"),
                         "↵", "play.fill", c.primary_target, dangerous, dangerous));
      break;
    }
    case HitKind::Shortcut:
      out.push_back(item("act:run_shortcut", t("运行快捷指令：", "Run Shortcut: ") + c.title,
                         "/usr/bin/shortcuts run", "↵", "bolt.fill", c.primary_target));
      break;
    case HitKind::SettingsPane:
      out.push_back(item("act:open_url", t("打开 ", "Open ") + c.title, c.primary_target, "↵", "gearshape.fill",
                         c.primary_target));
      break;
    case HitKind::ClipboardItem:
      clipboard_actions(c, t, out);
      break;
    case HitKind::ContentMatch: {
      const std::string file = content_file_path(c.primary_target);
      out.push_back(item("act:open_content_line", t("打开文件并定位行号", "Open File at Line"), c.primary_target, "↵",
                         "doc.text.fill", c.primary_target));
      out.push_back(item("act:reveal_finder", t("在文件管理器中显示", "Show in File Manager"), file, "Ctrl+↵", "folder.fill",
                         file));
      out.push_back(item("act:copy_path", t("复制文件与行号", "Copy File & Line"), c.primary_target, "Ctrl+Shift+C",
                         "doc.on.doc", c.primary_target));
      break;
    }
    case HitKind::BrowserBookmark:
    case HitKind::BrowserTab:
    case HitKind::WebBang:
      browser_actions(c, t, out);
      break;
    case HitKind::Snippet:
      out.push_back(item("act:copy_snippet", t("展开占位符并复制/粘贴", "Expand & Copy / Paste"),
                         t("动态替换 {date}/{time}/{uuid}/{clipboard}/{cursor}",
                           "Replaces {date} / {time} / {uuid} / {clipboard} / {cursor}"),
                         "↵", "doc.on.doc.fill", c.primary_target));
      out.push_back(item("act:copy_text", t("复制原始模板", "Copy Raw Template"), c.primary_target, "Ctrl+Shift+C",
                         "chevron.left.forwardslash.chevron.right", c.primary_target));
      break;
    case HitKind::OpenWindow:
      window_actions(c, t, out);
      break;
    case HitKind::IdeProject:
      project_actions(c, t, out);
      break;
    case HitKind::FallbackToFile:
    default:
      break;
  }
  return out;
}

}  // namespace kv::ffi
