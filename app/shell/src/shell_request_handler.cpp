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
      clipboardRequery_(d_.dispatcher.createTimer()) {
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
}

ShellRequestHandler::~ShellRequestHandler() { lifetime_.end(); }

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

namespace {

void answer(const OutcomeReport& report, std::string text, bool warning, bool done = false) {
  if (report) report(RequestOutcome{std::move(text), warning, done});
}

}  // namespace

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
// returns: the caller hears of it a little later.
void ShellRequestHandler::afterClipboardChange(std::function<void()> applied) {
  clipboardRequery_->start(kClipboardRequeryMs, false, lifetime_.guard([applied = std::move(applied)] {
    if (applied) applied();
  }));
}

void ShellRequestHandler::clearClipboard(std::function<void()> applied) {
  withEngine("clearing the clipboard history", [](SearchEngineProtocol& e) { e.clearClipboardHistory(true); });
  afterClipboardChange(std::move(applied));
}

void ShellRequestHandler::pinClipboard(const std::string& itemId, std::function<void()> applied) {
  withEngine("pinning a clipboard item", [&](SearchEngineProtocol& e) { e.togglePinClipboard(itemId); });
  afterClipboardChange(std::move(applied));
}

void ShellRequestHandler::deleteClipboard(const std::string& itemId, std::function<void()> applied) {
  withEngine("deleting a clipboard item", [&](SearchEngineProtocol& e) { e.deleteClipboardItem(itemId); });
  afterClipboardChange(std::move(applied));
}

void ShellRequestHandler::toggleMouse(bool reverse, const OutcomeReport& report) {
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
      return answer(report, *note, true);
  const std::string text = reverse ? (on ? d_.l10n.pick("Mouse reverse scroll enabled", "已开启外接鼠标滚轮反转")
                                         : d_.l10n.pick("Mouse reverse scroll disabled", "已关闭外接鼠标滚轮反转"))
                                   : (on ? d_.l10n.pick("Mouse smooth scroll enabled", "已开启外接鼠标平滑滚动")
                                         : d_.l10n.pick("Mouse smooth scroll disabled", "已关闭外接鼠标平滑滚动"));
  answer(report, text, false);
}

void ShellRequestHandler::toggleMouseReverse(OutcomeReport report) { toggleMouse(true, report); }

void ShellRequestHandler::toggleMouseSmooth(OutcomeReport report) { toggleMouse(false, report); }

void ShellRequestHandler::focusWindow(std::int32_t pid, std::uint32_t windowNumber) {
  d_.windows.focusWindow(pid, windowNumber, false, false);
}

void ShellRequestHandler::minimizeWindow(std::int32_t pid, std::uint32_t windowNumber, OutcomeReport report) {
  const bool sent = d_.windows.minimizeWindow(
      pid, windowNumber, lifetime_.guard([this, report](const windows::MinimizeOutcome& outcome) {
        if (auto text = windows::minimizeFailureText(outcome, d_.l10n.isEnglish())) answer(report, *text, true);
      }));
  if (!sent)
    answer(report, d_.l10n.pick("The window could not be minimized or restored", "无法最小化或还原该窗口"), true);
}

void ShellRequestHandler::closeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  d_.windows.closeWindow(pid, windowNumber);
}

void ShellRequestHandler::exportDiagnostics() {
  if (d_.parts.diagnostics) d_.parts.diagnostics->exportFromMenu();
}

void ShellRequestHandler::pasteboardWrittenBySelf() {
  if (d_.clipboard) d_.monitor.markOwnWrite(d_.clipboard->changeCount());
}

void ShellRequestHandler::windowCommand(const std::string& commandId, OutcomeReport report) {
  using Kind = windows::WindowCommandOutcome::Kind;
  const auto outcome = d_.windows.executeWindowCommand(commandId);
  switch (outcome.kind) {
    case Kind::done:
      // Also "done" when there was nowhere to move to (a single display):
      // the message says so.
      return answer(report, outcome.message, false, true);
    case Kind::accessibilityRequired:
      return answer(report,
                    d_.l10n.pick("Window tiling needs an X11 session with XTest and XInput2",
                                 "窗口分屏需要带有 XTest 与 XInput2 的 X11 会话"),
                    true);
    case Kind::noAdjustableWindow:
      return answer(report, d_.l10n.pick("No resizable window active", "当前没有可调整的窗口"), true);
  }
}

void ShellRequestHandler::applyWindowLayout(const std::string& layoutId) { layouts_->applyWindowLayout(layoutId); }

void ShellRequestHandler::captureWindowLayout() { layouts_->captureWindowLayout(std::nullopt); }

}  // namespace tessarin
