#pragma once
// The shell's answer to the action layer's requests: engine calls, the
// clipboard history's own-write mark, settings toggles, window commands and
// the floating toast, with the short delay after which a changed clipboard
// list is asked for again. The launcher's panel, its focus and its window
// list are the launcher's own: a request only answers with its outcome.
#include <memory>

#include "tessarin/engine_accessor.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {

class ClipboardMonitor;
class L10n;
class MouseScrollController;
class Toast;
class WindowControlEngine;
namespace windows {
class TilingDesktop;
class WindowLayouts;
}  // namespace windows
namespace platform {
class Clipboard;
}

class ShellRequestHandler final : public ShellRequests {
 public:
  struct Deps {
    const ShellParts& parts;
    ClipboardMonitor& monitor;
    platform::Clipboard* clipboard;
    WindowControlEngine& windows;
    const MouseScrollController& mouse;
    Toast& hud;
    EngineAccessor engine;
    platform::MainDispatcher& dispatcher;
    const L10n& l10n;
    platform::Logger logger;
  };
  explicit ShellRequestHandler(Deps deps);
  ~ShellRequestHandler() override;

  // Capture and apply of window layouts, for callers other than the launcher.
  windows::WindowLayouts& windowLayouts() { return *layouts_; }

  // The floating toast.
  void toast(const std::string& text) override;
  void warn(const std::string& text) override;
  void reloadApps() override;
  void reindexFiles() override;
  void resetFrecency() override;
  void clearClipboard(std::function<void()> applied) override;
  void pinClipboard(const std::string& itemId, std::function<void()> applied) override;
  void deleteClipboard(const std::string& itemId, std::function<void()> applied) override;
  // The setting changed and saved; the outcome says which way.
  void toggleMouseReverse(OutcomeReport report) override;
  void toggleMouseSmooth(OutcomeReport report) override;
  void exportDiagnostics() override;
  void pasteboardWrittenBySelf() override;
  // A window hit names no application object and believes nothing of the
  // window's place or state: the engine finds out.
  void focusWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber, OutcomeReport report) override;
  void closeWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  // A tiling command: done with its message, else a warning of the missing
  // capability or window.
  void windowCommand(const std::string& commandId, OutcomeReport report) override;
  // The layout operations toast their own result.
  void applyWindowLayout(const std::string& layoutId) override;
  void captureWindowLayout() override;

  // The delay after a clipboard change before its scope is asked again: the
  // engine applies clipboard changes on its writer thread.
  static constexpr platform::Millis kClipboardRequeryMs = 80;
  static constexpr double kToastSeconds = 2.5;

 private:
  // Runs an engine call; a missing engine or a failed call is logged.
  template <class Fn>
  void withEngine(const char* what, Fn fn);
  void afterClipboardChange(std::function<void()> applied);
  void toggleMouse(bool reverse, const OutcomeReport& report);

  Deps d_;
  std::unique_ptr<platform::Timer> clipboardRequery_;
  platform::Lifetime lifetime_;
  std::unique_ptr<windows::TilingDesktop> noDesktop_;  // where the engine cannot tile
  std::unique_ptr<windows::WindowLayouts> layouts_;
};

}  // namespace tessarin
