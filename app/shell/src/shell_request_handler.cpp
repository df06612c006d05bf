#include "shell_request_handler.h"

#include "tessarin/platform/clipboard.h"
#include "tessarin/services/clipboard_monitor.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_layouts.h"

namespace tessarin {

ShellRequestHandler::ShellRequestHandler(Deps deps)
    : d_(std::move(deps)),
      clipboardRequery_(d_.dispatcher.createTimer()),
      windowRefresh_(d_.dispatcher.createTimer()) {
  windows::TilingDesktop* desktop = d_.windows.tiler() ? &d_.windows.tiler()->desktop() : nullptr;
  if (!desktop) {
    noDesktop_ = std::make_unique<windows::UnavailableTilingDesktop>();
    desktop = noDesktop_.get();
  }
  windows::WindowLayoutsDeps layoutDeps{.desktop = *desktop, .english = [&l10n = d_.l10n] { return l10n.isEnglish(); }};
  layoutDeps.storedLayouts = [this] {
    const UserPreferences* p = d_.parts.running ? d_.parts.running->current() : nullptr;
    return p ? p->windowLayouts : std::vector<WindowLayoutPresetRecord>{};
  };
  layoutDeps.addLayout = [this](const WindowLayoutPresetRecord& layout) -> std::optional<std::string> {
    RunningSettings* running = d_.parts.running;
    if (!running || !running->current()) return d_.l10n.pick("the settings are not loaded", "设置尚未载入");
    // Applied when chosen: saved, nothing to apply now.
    if (running->change({}, [&](UserPreferences& p) { p.windowLayouts.push_back(layout); })) return std::nullopt;
    return running->lastSaveError();
  };
  layoutDeps.toast = [this](const std::string& text) { d_.hud.show(text, "checkmark.circle.fill", 1.4); };
  layouts_ = std::make_unique<windows::WindowLayouts>(std::move(layoutDeps));
  if (d_.clipboard) clipboardText_ = std::make_unique<platform::SelectionTextFetcher>(*d_.clipboard, d_.dispatcher);
}

ShellRequestHandler::~ShellRequestHandler() {
  lifetime_.end();
  clipboardText_.reset();
}

template <class Fn>
void ShellRequestHandler::withEngine(const char* what, Fn fn) {
  auto engine = d_.engine.get();
  if (!engine) {
    d_.logger.error(std::string("No engine for ") + what);
    return;
  }
  try {
    fn(*engine);
  } catch (const std::exception& e) {
    d_.logger.error(std::string(what) + " failed: " + e.what());
  }
}

// The footer only while the panel shows; a message whose panel hides in the
// same turn (an action that succeeded and closes the panel behind it), or
// that comes once it is gone, shows in the floating toast instead.
void ShellRequestHandler::say(const std::string& text, const char* symbol) {
  LauncherPart& launcher = *d_.parts.launcher;
  // A later message supersedes an earlier one still waiting for its turn's end.
  const std::uint64_t said = ++said_;
  if (!launcher.isPanelVisible()) {
    d_.hud.show(text, symbol, kToastSeconds);
    return;
  }
  launcher.showActionStatus(text);
  d_.dispatcher.post(lifetime_.guard([this, said, text, symbol = std::string(symbol)] {
    if (said == said_ && !d_.parts.launcher->isPanelVisible()) d_.hud.show(text, symbol, kToastSeconds);
  }));
}

void ShellRequestHandler::sayWarning(const std::string& text) { say(text, "exclamationmark.triangle.fill"); }

void ShellRequestHandler::toast(const std::string& text) { d_.hud.show(text, "checkmark.circle.fill", kToastSeconds); }

void ShellRequestHandler::warn(const std::string& text) {
  d_.hud.show(text, "exclamationmark.triangle.fill", kToastSeconds);
}

void ShellRequestHandler::reloadApps() { d_.parts.sources->rescanSources(); }

void ShellRequestHandler::reindexFiles() {
  withEngine("reindexing", [](SearchEngineProtocol& e) { e.triggerReindex(); });
}

void ShellRequestHandler::resetFrecency() {
  withEngine("resetting the learning data", [](SearchEngineProtocol& e) { e.resetLearningData(); });
}

// The engine applies clipboard changes on its writer thread after the call
// returns: the scope is asked again a little later, if it still shows.
void ShellRequestHandler::requeryClipboardScope() {
  clipboardRequery_->start(kClipboardRequeryMs, false,
                           lifetime_.guard([this] { d_.parts.launcher->requeryScope(SearchScope::clipboard); }));
}

void ShellRequestHandler::clearClipboard() {
  withEngine("clearing the clipboard history", [](SearchEngineProtocol& e) { e.clearClipboardHistory(true); });
  requeryClipboardScope();
}

void ShellRequestHandler::pinClipboard(const std::string& itemId) {
  withEngine("pinning a clipboard item", [&](SearchEngineProtocol& e) { e.togglePinClipboard(itemId); });
  requeryClipboardScope();
}

void ShellRequestHandler::deleteClipboard(const std::string& itemId) {
  withEngine("deleting a clipboard item", [&](SearchEngineProtocol& e) { e.deleteClipboardItem(itemId); });
  requeryClipboardScope();
}

void ShellRequestHandler::copySnippet(const std::string& snippetTemplate) {
  auto finish = [this, snippetTemplate](const std::string& clip) {
    std::string text = snippetTemplate;
    if (auto engine = d_.engine.get()) {
      try {
        text = engine->expandSnippetText(snippetTemplate, clip);
      } catch (const FfiEngineError& refused) {
        // Too large to expand: nothing is copied, and the user reads why.
        sayWarning(refused.msg());
        return;
      } catch (const std::exception& e) {
        d_.logger.error(std::string("expanding a snippet failed: ") + e.what());
      }
    } else {
      d_.logger.error("No engine for expanding a snippet");
    }
    if (d_.clipboard) d_.clipboard->setText(text);
    pasteboardWrittenBySelf();
    say(d_.l10n.pick("Expanded snippet copied to clipboard", "已展开片段并复制到剪贴板"), "checkmark.circle.fill");
  };
  // Reading the clipboard waits on its owner: only for a snippet that uses
  // it, and off the main thread, within the reader's bound.
  if (snippetTemplate.find("{clipboard}") == std::string::npos || !clipboardText_) return finish("");
  clipboardText_->fetch(false, kMaxSnippetClipboardText,
                        lifetime_.guard([this, finish](platform::SelectionRead::Data text) {
                          using Status = platform::SelectionRead::Status;
                          if (text.status == Status::TimedOut)
                            d_.logger.info("Dropped the clipboard read for a snippet: its owner did not answer in time");
                          finish(text.status == Status::Ok && !text.cut ? text.bytes : std::string());
                        }));
}

void ShellRequestHandler::toggleMouse(bool reverse) {
  RunningSettings* running = d_.parts.running;
  if (!running || !running->current()) return;
  bool on = false;
  // A failed save is logged by the settings; the toggle still applies until the program quits.
  running->change(SettingsSection::tilingAndMouse, [&](UserPreferences& p) {
    bool& flag = reverse ? p.mouseReverseScrollEnabled : p.mouseSmoothScrollEnabled;
    flag = !flag;
    on = flag;
  });
  // Kept on for a session where it works, but never called enabled here.
  const auto action =
      reverse ? StatusMenuAction::toggleMouseReverseVertical : StatusMenuAction::toggleMouseSmoothScroll;
  if (on)
    if (auto note = mouseToggleNote(action, d_.mouse.status(), d_.l10n.isEnglish()))
      return sayWarning(*note);
  const std::string text = reverse ? (on ? d_.l10n.pick("Mouse reverse scroll enabled", "已开启外接鼠标滚轮反转")
                                         : d_.l10n.pick("Mouse reverse scroll disabled", "已关闭外接鼠标滚轮反转"))
                                   : (on ? d_.l10n.pick("Mouse smooth scroll enabled", "已开启外接鼠标平滑滚动")
                                         : d_.l10n.pick("Mouse smooth scroll disabled", "已关闭外接鼠标平滑滚动"));
  say(text, "checkmark.circle.fill");
}

void ShellRequestHandler::toggleMouseReverse() { toggleMouse(true); }

void ShellRequestHandler::toggleMouseSmooth() { toggleMouse(false); }

void ShellRequestHandler::focusWindow(std::int32_t pid, std::uint32_t windowNumber) {
  d_.windows.focusWindow(pid, windowNumber, false, false);
}

void ShellRequestHandler::refreshWindowScope(platform::Millis delayMs) {
  windowRefresh_->start(delayMs, false,
                        lifetime_.guard([this] { d_.parts.launcher->requeryScope(SearchScope::window); }));
}

void ShellRequestHandler::minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  // Handing the keyboard back to the window the panel came from would
  // restore it when it is the one just minimised, or cover the one just
  // restored.
  d_.parts.launcher->skipFocusHandBack();
  const bool sent = d_.windows.minimizeWindow(
      pid, windowNumber, lifetime_.guard([this](const windows::MinimizeOutcome& outcome) {
        if (auto text = windows::minimizeFailureText(outcome, d_.l10n.isEnglish())) sayWarning(*text);
      }));
  if (!sent) sayWarning(d_.l10n.pick("The window could not be minimized or restored", "无法最小化或还原该窗口"));
  refreshWindowScope(kMinimizeRefreshMs);
}

void ShellRequestHandler::closeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  d_.windows.closeWindow(pid, windowNumber);
  refreshWindowScope(kCloseRefreshMs);
}

void ShellRequestHandler::exportDiagnostics() {
  if (d_.parts.diagnostics) d_.parts.diagnostics->exportFromAction();
}

void ShellRequestHandler::pasteboardWrittenBySelf() {
  if (d_.clipboard) d_.monitor.markOwnWrite(d_.clipboard->changeCount());
}

void ShellRequestHandler::windowCommand(const std::string& commandId) {
  using Kind = windows::WindowCommandOutcome::Kind;
  const auto outcome = d_.windows.executeWindowCommand(commandId);
  switch (outcome.kind) {
    case Kind::done:
      // The panel goes at once so that the window it covered is moved; the
      // message (a single display among them) outlives it in the toast.
      d_.parts.launcher->hidePanel();
      return say(outcome.message, "checkmark.circle.fill");
    case Kind::accessibilityRequired:
      return sayWarning(d_.l10n.pick("Window tiling needs an X11 session with XTest and XInput2",
                               "窗口分屏需要带有 XTest 与 XInput2 的 X11 会话"));
    case Kind::noAdjustableWindow:
      return sayWarning(d_.l10n.pick("No resizable window active", "当前没有可调整的窗口"));
  }
}

void ShellRequestHandler::applyWindowLayout(const std::string& layoutId) {
  d_.parts.launcher->hidePanel();
  layouts_->applyWindowLayout(layoutId);
}

void ShellRequestHandler::captureWindowLayout() {
  d_.parts.launcher->hidePanel();
  layouts_->captureWindowLayout(std::nullopt);
}

}  // namespace tessarin
