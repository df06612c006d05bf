#pragma once
// The shell's answer to the action layer's requests.
#include "tessarin/shell/action_requests.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {

class ClipboardMonitor;
class WindowControlEngine;
namespace platform {
class Clipboard;
}

class ShellActionRequests final : public ActionRequests {
 public:
  ShellActionRequests(const ShellParts& parts, ClipboardMonitor& monitor, platform::Clipboard* clipboard,
                      WindowControlEngine& windows)
      : parts_(parts), monitor_(monitor), clipboard_(clipboard), windows_(windows) {}
  void toast(const std::string& text) override;
  void fillQuery(const std::string& text) override;
  void reloadApps() override;
  void exportDiagnostics() override;
  void pasteboardWrittenBySelf() override;
  // A window hit names no application object and believes nothing of the
  // window's place or state: the engine finds out.
  void focusWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) override;
  void closeWindow(std::int32_t pid, std::uint32_t windowNumber) override;

 private:
  const ShellParts& parts_;
  ClipboardMonitor& monitor_;
  platform::Clipboard* clipboard_;
  WindowControlEngine& windows_;
};

}  // namespace tessarin
