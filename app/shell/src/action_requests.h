#pragma once
// The shell's answer to the action layer's requests.
#include <memory>

#include "tessarin/shell/action_requests.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {

class ClipboardMonitor;
class L10n;
class Toast;
class WindowControlEngine;
namespace windows {
class TilingDesktop;
class WindowLayouts;
}  // namespace windows
namespace platform {
class Clipboard;
}

class ShellActionRequests final : public ActionRequests {
 public:
  ShellActionRequests(const ShellParts& parts, ClipboardMonitor& monitor, platform::Clipboard* clipboard,
                      WindowControlEngine& windows, Toast& hud, const L10n& l10n);
  ~ShellActionRequests() override;
  void toast(const std::string& text) override;
  void fillQuery(const std::string& text) override;
  void reloadApps() override;
  void pasteboardWrittenBySelf() override;
  // A window hit names no application object and believes nothing of the
  // window's place or state: the engine finds out.
  void focusWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  void closeWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  // A tiling command: its message in the footer and the panel hidden; a
  // missing capability or window said in the footer, the panel kept.
  void windowCommand(const std::string& commandId) override;
  // The panel hidden first; the layout operations toast their own result.
  void applyWindowLayout(const std::string& layoutId) override;
  void captureWindowLayout() override;

 private:
  const ShellParts& parts_;
  ClipboardMonitor& monitor_;
  platform::Clipboard* clipboard_;
  WindowControlEngine& windows_;
  Toast& hud_;
  const L10n& l10n_;
  std::unique_ptr<windows::TilingDesktop> noDesktop_;  // where the engine cannot tile
  std::unique_ptr<windows::WindowLayouts> layouts_;
};

}  // namespace tessarin
