#include "tessarin/launcher/action_executor.h"

#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <cerrno>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/desktop_switches.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/outside_text.h"
#include "tessarin/platform/trash.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/base/open_outcome.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> readImageFile(const std::string& path) {
  constexpr std::size_t kMaxBytes = 256u << 20;  // no picture is that big
  auto bytes = platform::readWholeFile(path, kMaxBytes);
  if (!bytes) platform::reportSetAsideFile(platform::Logger("com.tessarin.app", "actions"), path, errno, kMaxBytes);
  return bytes;
}

bool onPath(const std::string& program) {
  if (program.empty()) return false;
  if (program.front() == '/') return ::access(program.c_str(), X_OK) == 0;
  return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

constexpr const char* kTerminal = "x-terminal-emulator";
// What opens files and links on a freedesktop desktop (package xdg-utils).
constexpr const char* kOpener = "xdg-open";

}  // namespace

ActionExecutor::ActionExecutor(Environment env) : env_(std::move(env)) {
  if (!env_.readFile) env_.readFile = readImageFile;
  if (!env_.findExecutable)
    env_.findExecutable = [](const std::string& command) {
      return QStandardPaths::findExecutable(QString::fromStdString(command)).toStdString();
    };
}

ActionExecutor::~ActionExecutor() {
  lifetime_.end();
  files_.waitForDone();
}

bool ActionExecutor::english() const { return env_.english ? env_.english() : true; }

void ActionExecutor::tell(const std::string& text, bool warning) {
  if (env_.tell) env_.tell(text, warning);
  else if (warning) requests().warn(text);
  else requests().toast(text);
}

OutcomeReport ActionExecutor::reportOutcome(bool hideWhenDone) {
  return lifetime_.guard([this, hideWhenDone](const RequestOutcome& outcome) {
    if (hideWhenDone && outcome.done) hidePanel();
    tell(outcome.text, outcome.warning);
  });
}

void ActionExecutor::hidePanel() {
  if (env_.hidePanel) env_.hidePanel();
}

void ActionExecutor::windowsChangedAfter(platform::Millis delayMs) {
  if (!env_.windowsChanged) return;
  if (!env_.dispatcher) return env_.windowsChanged();
  if (!windowRefresh_) windowRefresh_ = env_.dispatcher->createTimer();
  windowRefresh_->start(delayMs, false, lifetime_.guard([this] { env_.windowsChanged(); }));
}

void ActionExecutor::minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  // Handing the keyboard back to the window the panel came from would
  // restore it when it is the one just minimised, or cover the one just
  // restored: dropped before the request goes out.
  if (env_.skipFocusHandBack) env_.skipFocusHandBack();
  requests().minimizeWindow(pid, windowNumber, reportOutcome());
  windowsChangedAfter(kMinimizeRefreshMs);
}

void ActionExecutor::closeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  requests().closeWindow(pid, windowNumber);
  windowsChangedAfter(kCloseRefreshMs);
}

// The panel goes first: it is no window of the layout, and the layout's
// toast is read over the desktop.
void ActionExecutor::applyWindowLayout(const std::string& layoutId) {
  hidePanel();
  requests().applyWindowLayout(layoutId);
}

void ActionExecutor::captureWindowLayout() {
  hidePanel();
  requests().captureWindowLayout();
}

std::function<void()> ActionExecutor::clipboardApplied() {
  return lifetime_.guard([this] {
    if (env_.clipboardChanged) env_.clipboardChanged();
  });
}

bool ActionExecutor::fail(const char* englishText, const char* chineseText) {
  tell(english() ? englishText : chineseText, true);
  return false;
}

bool ActionExecutor::openerFailed() {
  if (!onPath(kOpener)) {
    env_.logger.error("Nothing can open files or links: xdg-open is not installed");
    return fail("Cannot open it: xdg-open is not installed (package xdg-utils)",
                "无法打开：未安装 xdg-open（xdg-utils 软件包）");
  }
  return fail("Could not open it", "无法打开");
}

std::function<void(platform::OpenOutcome)> ActionExecutor::openerEnds(bool link, std::string path) {
  const platform::Clock& clock = env_.dispatcher ? env_.dispatcher->clock() : platform::steadyClock();
  return lifetime_.guard(tellOpenFailure(
      clock, link, [this] { return english(); }, [this](const std::string& text) { tell(text, true); },
      env_.logger, std::move(path)));
}

// ---- pure helpers ----------------------------------------------------------------

std::optional<std::pair<std::int32_t, std::uint32_t>> ActionExecutor::parseWindowTarget(const std::string& target) {
  const auto colon = target.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string pid = target.substr(0, colon), window = target.substr(colon + 1);
  if (!isDigits(pid) || !isDigits(window) || pid.size() > 10 || window.size() > 10) return std::nullopt;
  const unsigned long long p = std::stoull(pid), w = std::stoull(window);
  if (p == 0 || p > 0x7fffffffULL || w > 0xffffffffULL) return std::nullopt;
  return std::make_pair(static_cast<std::int32_t>(p), static_cast<std::uint32_t>(w));
}

bool ActionExecutor::isOpenableUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
  if (scheme == "mailto") return text.size() > static_cast<std::size_t>(scheme.size()) + 1;
  return false;
}

const std::vector<ActionExecutor::EditorTool>& ActionExecutor::editorTools() {
  // The editors by their command names on PATH, in the order they are
  // preferred; Zed's tool is "zeditor" where distributions rename it.
  static const std::vector<EditorTool> kTools{
      {"grok-build", true}, {"cursor", true},        {"antigravity", true}, {"zed", false},
      {"zeditor", false},   {"trae", true},          {"code-insiders", true}, {"code", true},
  };
  return kTools;
}

std::optional<std::vector<std::string>> ActionExecutor::editorCommandLine(
    const std::string& target, const std::function<std::string(const std::string&)>& find) {
  // Only absolute paths: nothing the editor could read as an option.
  if (target.empty() || target.front() != '/') return std::nullopt;
  for (const auto& tool : editorTools()) {
    const std::string program = find ? find(tool.command) : std::string();
    if (program.empty()) continue;
    if (tool.gotoFlag) return std::vector<std::string>{program, "-g", target};
    return std::vector<std::string>{program, target};
  }
  return std::nullopt;
}

std::string ActionExecutor::pathOfContentLine(const std::string& target) {
  const auto colon = target.rfind(':');
  if (colon != std::string::npos && isDigits(std::string_view(target).substr(colon + 1))) return target.substr(0, colon);
  return target;
}

std::optional<std::vector<std::string>> ActionExecutor::launchArguments(const std::string& desktopFile,
                                                                        const std::vector<std::string>& files) {
  auto entry = platform::readDesktopEntry(desktopFile);
  if (!entry || entry->type != "Application" || entry->hidden || entry->exec.empty()) return std::nullopt;
  if (!entry->tryExec.empty() && !onPath(entry->tryExec)) return std::nullopt;
  platform::ExecContext ctx;
  ctx.files = files;
  for (const auto& f : files) ctx.urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)).toString().toStdString());
  ctx.name = entry->name;
  ctx.icon = entry->icon;
  ctx.desktopFile = desktopFile;
  auto argv = platform::expandExec(entry->exec, ctx);
  if (!argv) return std::nullopt;
  if (entry->terminal) argv->insert(argv->begin(), {kTerminal, "-e"});
  return argv;
}

bool ActionExecutor::openInOwningBrowser(const std::string& url) {
  if (!env_.workspace || !env_.tabOwner) return false;
  const std::optional<std::string> owner = env_.tabOwner(url);
  if (!owner || owner->empty()) return false;
  const std::string desktopFile = platform::findDesktopFile(*owner, env_.applicationDirs);
  if (desktopFile.empty()) return false;
  const auto entry = platform::readDesktopEntry(desktopFile);
  if (!entry || entry->type != "Application" || entry->hidden || entry->exec.empty()) return false;
  if (!entry->tryExec.empty() && !onPath(entry->tryExec)) return false;
  platform::ExecContext ctx;
  ctx.urls = {url};
  ctx.name = entry->name;
  ctx.icon = entry->icon;
  ctx.desktopFile = desktopFile;
  const auto argv = platform::expandExec(entry->exec, ctx);
  // An entry that takes no address (no %u or %U) would only start the browser.
  if (!argv || std::find(argv->begin(), argv->end(), url) == argv->end()) return false;
  return env_.workspace->launch(*argv, entry->workingDir);
}

// ---- actions -----------------------------------------------------------------------

bool ActionExecutor::isInstalledEntry(const std::string& path) const {
  return !platform::desktopFileId(path, env_.applicationDirs).empty();
}

void ActionExecutor::writeText(const std::string& text) {
  if (env_.clipboard) env_.clipboard->setText(text);
  requests().pasteboardWrittenBySelf();
}

bool ActionExecutor::openPath(const std::string& path) {
  if (!env_.workspace) return true;
  // Only absolute paths: nothing the opener could take for an option.
  if (path.empty() || path.front() != '/') return fail("Could not open it", "无法打开");
  if (path.ends_with(".desktop")) {
    // Only installed entries are started by their Exec line; a desktop file
    // found anywhere else is handed to the desktop, which decides whether it
    // trusts it.
    if (isInstalledEntry(path)) {
      auto entry = platform::readDesktopEntry(path);
      if (entry && entry->type == "Link") {
        if (!isOpenableUrl(entry->url)) return fail("Only web and mail links can be opened", "只能打开网页和邮件链接");
        return env_.workspace->openUrl(entry->url, openerEnds(true)) || openerFailed();
      }
      // An entry whose command line cannot be built (an unknown field code,
      // a missing TryExec program) or whose program does not start is told,
      // not taken for a launch.
      auto argv = launchArguments(path);
      if (argv && env_.workspace->launch(*argv, entry ? entry->workingDir : std::string())) return true;
      env_.logger.error("Could not start the application of " + path);
      return fail("Could not start the application", "无法启动该应用");
    }
  }
  return env_.workspace->openPath(path, openerEnds(false, path)) || openerFailed();
}

void ActionExecutor::runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                const std::string& workingDir) {
  if (!env_.workspace || executable.empty()) return;
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  env_.workspace->launch(argv, workingDir);
}

void ActionExecutor::quitApplication(const std::string& appId, bool force) {
  if (!env_.workspace || appId.empty()) return;
  // The first running copy the window list names for this application; a
  // name pattern never picks processes.
  for (const auto& app : env_.workspace->runningApplications()) {
    if (app.appId != appId || app.terminated || app.pid <= 0) continue;
    env_.workspace->terminateProcess(app.pid, force);
    return;
  }
}

void ActionExecutor::copyImage(const std::string& path, std::function<void(bool)> written) {
  auto deliver = [this, path, written = std::move(written)](std::optional<std::string> bytes) {
    const bool en = english();
    if (!bytes) {
      tell(en ? "Image file is no longer available" : "图片文件已失效，无法复制", true);
      if (written) written(false);
      return;
    }
    if (env_.clipboard) env_.clipboard->setImage(*bytes);
    requests().pasteboardWrittenBySelf();
    tell(en ? "Image Copied" : "已复制图片");
    if (written) written(true);
  };
  if (!env_.dispatcher) {
    deliver(env_.readFile(path));
    return;
  }
  // Read on our own queue; the answer comes back on the main thread while
  // this executor lives.
  files_.run([read = env_.readFile, path, done = lifetime_.onMain(*env_.dispatcher, deliver)] { done(read(path)); });
}

bool ActionExecutor::notAvailable(const std::string& id) {
  env_.logger.info("System command not available on this desktop: " + id);
  return fail("This command is not available on this system", "此命令在本系统上不可用");
}

void ActionExecutor::runSessionCommand(platform::SessionCommand command) {
  // The answer comes later; a refusal is told then, in the same words.
  env_.session->run(command, lifetime_.guard([this, command](platform::SessionOutcome outcome) {
    if (outcome == platform::SessionOutcome::accepted) return;
    if (outcome == platform::SessionOutcome::noLocker) {
      env_.logger.error("The session was asked to lock, but no screen locker took the screen");
      fail("The screen is not locked: no screen locker is running", "屏幕未锁定：没有正在运行的锁屏程序");
      return;
    }
    env_.logger.info("The system refused a session command (" + std::to_string(static_cast<int>(command)) + ")");
    // Locking is offered here, so its refusal is no missing command.
    if (command == platform::SessionCommand::LockScreen) {
      fail("The screen is not locked: the system refused to lock it", "屏幕未锁定：系统拒绝了锁屏");
      return;
    }
    fail("This command is not available on this system", "此命令在本系统上不可用");
  }));
}

void ActionExecutor::toggleSwitch(platform::DesktopSwitch which) {
  env_.switches->toggle(which, lifetime_.guard([this, which](std::optional<bool> on) {
    if (!on) {
      notAvailable(which == platform::DesktopSwitch::darkMode ? "cmd:toggle_dark_mode" : "cmd:toggle_hidden_files");
      return;
    }
    const bool en = english();
    if (which == platform::DesktopSwitch::darkMode)
      tell(*on ? (en ? "Dark appearance on" : "已切换为深色外观") : (en ? "Light appearance on" : "已切换为浅色外观"));
    else
      tell(*on ? (en ? "Hidden files are shown" : "已显示隐藏文件") : (en ? "Hidden files are hidden" : "已不再显示隐藏文件"));
  }));
}

void ActionExecutor::emptyTrash() {
  auto report = [this](std::size_t failed) {
    if (failed == 0) return;
    env_.logger.error("Emptying the trash left " + std::to_string(failed) + " items");
    fail("Some items could not be removed from the Trash", "回收站中有些项目无法删除");
  };
  if (!env_.workspace) return;
  auto work = [folders = env_.workspace->trashFolders()] { return platform::emptyTrashFolders(folders).failed; };
  if (!env_.dispatcher) {
    report(work());
    return;
  }
  // Deleting may take long: off the main thread, answered on it.
  files_.run([work, done = lifetime_.onMain(*env_.dispatcher, report)] { done(work()); });
}

bool ActionExecutor::runSystemCommand(const std::string& id) {
  auto& r = requests();
  const bool en = english();
  // Requests to the rest of the program; a text follows those that have one.
  auto call = [this, &r](void (ShellRequests::*request)(), const char* text = nullptr) {
    (r.*request)();
    if (text) tell(text);
    return true;
  };
  if (id == "cmd:reload_apps") return call(&ShellRequests::reloadApps, en ? "Rescanning apps…" : "正在重新扫描应用…");
  if (id == "cmd:reindex_files")
    return call(&ShellRequests::reindexFiles,
                en ? "Rebuilding file index in background…" : "已在后台开始重建文件索引…");
  if (id == "cmd:reset_frecency")
    return call(&ShellRequests::resetFrecency, en ? "Search learning history cleared" : "已清空搜索学习记录");
  if (id == "cmd:clear_clipboard")
    return r.clearClipboard(clipboardApplied()),
           tell(en ? "Unpinned clipboard history cleared" : "已清空非置顶剪贴板历史"), true;
  if (id == "cmd:toggle_mouse_reverse") return r.toggleMouseReverse(reportOutcome()), true;
  if (id == "cmd:toggle_mouse_smooth") return r.toggleMouseSmooth(reportOutcome()), true;
  if (id == "cmd:capture_window_layout") return captureWindowLayout(), true;
  if (id == "cmd:export_diagnostics") {
    // The save dialog is read over the desktop, not under the panel.
    hidePanel();
    return call(&ShellRequests::exportDiagnostics);
  }
  if (id == "cmd:empty_trash") {
    emptyTrash();
    return true;
  }
  if (id == "cmd:toggle_dark_mode" || id == "cmd:toggle_hidden_files") {
    if (!env_.switches) return notAvailable(id);
    toggleSwitch(id == "cmd:toggle_dark_mode" ? platform::DesktopSwitch::darkMode
                                              : platform::DesktopSwitch::hiddenFiles);
    return true;
  }
  std::optional<platform::SessionCommand> session;
  if (id == "cmd:lock_screen") session = platform::SessionCommand::LockScreen;
  else if (id == "cmd:sleep") session = platform::SessionCommand::Sleep;
  else if (id == "cmd:display_sleep") session = platform::SessionCommand::DisplaySleep;
  else if (id == "cmd:restart") session = platform::SessionCommand::Restart;
  else if (id == "cmd:shutdown") session = platform::SessionCommand::ShutDown;
  else return true;  // not a command: nothing happens
  if (!env_.session || !env_.session->isAvailable(*session)) return notAvailable(id);
  runSessionCommand(*session);
  return true;
}

bool ActionExecutor::openContentLine(const std::string& target) {
  if (auto argv = editorCommandLine(target, env_.findExecutable)) {
    if (!env_.workspace || env_.workspace->launch(*argv, {})) return true;
  }
  // No editor: the file itself, without the line.
  return openPath(pathOfContentLine(target));
}

bool ActionExecutor::openWorkspace(const std::string& target) {
  const auto bar = target.find('|');
  const std::string editor = bar == std::string::npos ? std::string() : target.substr(0, bar);
  const std::string project = bar == std::string::npos ? target : target.substr(bar + 1);
  if (project.empty() || !env_.workspace) return true;
  if (project.front() == '/' && editor.ends_with(".desktop") && isInstalledEntry(editor)) {
    // The editor's entry must take files (its Exec line names them), else
    // it would open without the project.
    auto argv = launchArguments(editor, {project});
    if (argv && argv != launchArguments(editor, {}) && env_.workspace->launch(*argv, {})) return true;
  }
  return openPath(project);
}

bool ActionExecutor::execute(const std::string& actionId, const std::string& target) {
  const bool en = english();
  auto& r = requests();
  auto copied = [this, en] { tell(en ? "Copied to Clipboard" : "已复制到剪贴板"); };

  if (actionId == "act:open") {
    return openPath(target);
  } else if (actionId == "act:reveal_finder") {
    if (env_.workspace && !env_.workspace->revealPath(target, openerEnds(false, target))) return openerFailed();
  } else if (actionId == "act:copy_path" && !platform::isValidUtf8(target)) {
    // A path that is not UTF-8 cannot be text: its shown form is, and the
    // file's link keeps its bytes for whatever takes files.
    if (env_.clipboard)
      env_.clipboard->restore({{{"text/plain", platform::validUtf8(target)},
                                {"text/uri-list", platform::fileUrlOfPath(target) + "\r\n"}}});
    requests().pasteboardWrittenBySelf();
    copied();
  } else if (actionId == "act:copy_path" || actionId == "act:copy_text") {
    writeText(target);
    copied();
  } else if (actionId == "act:paste_plain_text") {
    writeText(target);
    if (env_.pastePlainText) env_.pastePlainText(target);
  } else if (actionId == "act:copy_image") {
    copyImage(target);
  } else if (actionId == "act:fill_query") {
    if (env_.fillQuery) env_.fillQuery(target);
  } else if (actionId == "act:quit_app" || actionId == "act:force_quit_app") {
    quitApplication(target, actionId == "act:force_quit_app");
  } else if (actionId == "act:open_url" || actionId == "act:activate_browser_tab") {
    const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return true;
    // The settings-pane commands name the other platform's panes; no desktop
    // here takes those links.
    if (url.scheme() == QLatin1String("x-apple.systempreferences"))
      return fail("The desktop's settings panels cannot be opened from here", "无法从这里打开桌面的设置面板");
    if (!isOpenableUrl(target)) {
      env_.logger.info("Refused to open a link of scheme " + url.scheme().toStdString());
      return fail("Only web and mail links can be opened", "只能打开网页和邮件链接");
    }
    // No browser lets another program pick one of its tabs here, so an open
    // tab's address goes to the browser that has it, which shows it in a new
    // tab; the default handler takes it when that browser cannot be started.
    if (actionId == "act:activate_browser_tab" && openInOwningBrowser(target)) return true;
    if (env_.workspace && !env_.workspace->openUrl(target, openerEnds(true))) return openerFailed();
  } else if (actionId == "act:open_terminal") {
    std::error_code ec;
    std::string folder = target;
    if (fs::exists(target, ec) && !fs::is_directory(target, ec)) folder = fs::path(target).parent_path().string();
    runProcess(kTerminal, {}, folder);
  } else if (actionId == "act:run_shortcut") {
    return fail("Shortcuts are not available on this system", "本系统上没有快捷指令");
  } else if (actionId == "act:move_to_trash") {
    if (env_.workspace && !env_.workspace->moveToTrash(target)) {
      env_.logger.error("Moving an item to the trash failed");
      return fail("Could not move it to the Trash", "无法移到回收站");
    }
  } else if (actionId == "act:copy_snippet") {
    if (env_.copySnippet) env_.copySnippet(target);
  } else if (actionId == "act:pin_clipboard") {
    r.pinClipboard(target, clipboardApplied());
  } else if (actionId == "act:delete_clipboard") {
    r.deleteClipboard(target, clipboardApplied());
  } else if (actionId == "act:open_content_line") {
    return openContentLine(target);
  } else if (actionId == "act:open_workspace") {
    return openWorkspace(target);
  } else if (actionId == "act:focus_window") {
    if (auto key = parseWindowTarget(target)) r.focusWindow(key->first, key->second);
  } else if (actionId == "act:minimize_window") {
    if (auto key = parseWindowTarget(target)) minimizeWindow(key->first, key->second);
  } else if (actionId == "act:close_window") {
    if (auto key = parseWindowTarget(target)) closeWindow(key->first, key->second);
  } else if (actionId == "act:run_command") {
    if (startsWith(target, "win:")) r.windowCommand(target, reportOutcome(true));
    else if (startsWith(target, "layout:")) applyWindowLayout(target.substr(7));
    else return runSystemCommand(target);
  }
  return true;
}

}  // namespace tessarin
