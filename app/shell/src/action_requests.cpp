#include "action_requests.h"

#include "tessarin/platform/clipboard.h"
#include "tessarin/services/clipboard_monitor.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/shell/launcher_part.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_layouts.h"

namespace tessarin {

ShellActionRequests::ShellActionRequests(const ShellParts& parts, ClipboardMonitor& monitor,
                                         platform::Clipboard* clipboard, WindowControlEngine& windows, Toast& hud,
                                         const L10n& l10n)
    : parts_(parts), monitor_(monitor), clipboard_(clipboard), windows_(windows), hud_(hud), l10n_(l10n) {
  windows::TilingDesktop* desktop = windows_.tiler() ? &windows_.tiler()->desktop() : nullptr;
  if (!desktop) {
    noDesktop_ = std::make_unique<windows::UnavailableTilingDesktop>();
    desktop = noDesktop_.get();
  }
  windows::WindowLayoutsDeps deps{*desktop, [&l10n] { return l10n.isEnglish(); }, {}, {}, {}, {}};
  deps.storedLayouts = [this] {
    const UserPreferences* p = parts_.running ? parts_.running->current() : nullptr;
    return p ? p->windowLayouts : std::vector<WindowLayoutPresetRecord>{};
  };
  deps.addLayout = [this](const WindowLayoutPresetRecord& layout) -> std::optional<std::string> {
    RunningSettings* running = parts_.running;
    if (!running || !running->current()) return l10n_.pick("the settings are not loaded", "设置尚未载入");
    if (running->change([&](UserPreferences& p) { p.windowLayouts.push_back(layout); })) return std::nullopt;
    return running->lastSaveError();
  };
  deps.toast = [this](const std::string& text) { hud_.show(text, "checkmark.circle.fill", 1.4); };
  layouts_ = std::make_unique<windows::WindowLayouts>(std::move(deps));
}

ShellActionRequests::~ShellActionRequests() = default;

void ShellActionRequests::toast(const std::string& text) { parts_.launcher->showActionStatus(text); }

void ShellActionRequests::fillQuery(const std::string& text) { parts_.launcher->fillQuery(text); }

void ShellActionRequests::reloadApps() { parts_.sources->rescanSources(); }

void ShellActionRequests::focusWindow(std::int32_t pid, std::uint32_t windowNumber) {
  windows_.focusWindow(pid, windowNumber, false, false);
}

void ShellActionRequests::minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  windows_.minimizeWindow(pid, windowNumber);
}

void ShellActionRequests::closeWindow(std::int32_t pid, std::uint32_t windowNumber) {
  windows_.closeWindow(pid, windowNumber);
}

void ShellActionRequests::pasteboardWrittenBySelf() {
  if (clipboard_) monitor_.markOwnWrite(clipboard_->changeCount());
}

void ShellActionRequests::windowCommand(const std::string& commandId) {
  using Kind = windows::WindowCommandOutcome::Kind;
  const auto outcome = windows_.executeWindowCommand(commandId);
  switch (outcome.kind) {
    case Kind::done:
      parts_.launcher->showActionStatus(outcome.message);
      parts_.launcher->hidePanel();
      return;
    case Kind::accessibilityRequired:
      return parts_.launcher->showActionStatus(l10n_.pick("Window tiling needs an X11 session with XTest and XInput2",
                                                          "窗口分屏需要带有 XTest 与 XInput2 的 X11 会话"));
    case Kind::noAdjustableWindow:
      return parts_.launcher->showActionStatus(l10n_.pick("No resizable window active", "当前没有可调整的窗口"));
  }
}

void ShellActionRequests::applyWindowLayout(const std::string& layoutId) {
  parts_.launcher->hidePanel();
  layouts_->applyWindowLayout(layoutId);
}

void ShellActionRequests::captureWindowLayout() {
  parts_.launcher->hidePanel();
  layouts_->captureWindowLayout(std::nullopt);
}

}  // namespace tessarin
