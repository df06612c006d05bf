#pragma once
// The shell's answer to the action layer's requests.
#include "tessarin/shell/action_requests.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {

class ClipboardMonitor;
namespace platform {
class Clipboard;
}

class ShellActionRequests final : public ActionRequests {
 public:
  ShellActionRequests(const ShellParts& parts, ClipboardMonitor& monitor, platform::Clipboard* clipboard)
      : parts_(parts), monitor_(monitor), clipboard_(clipboard) {}
  void toast(const std::string& text) override;
  void fillQuery(const std::string& text) override;
  void reloadApps() override;
  void pasteboardWrittenBySelf() override;

 private:
  const ShellParts& parts_;
  ClipboardMonitor& monitor_;
  platform::Clipboard* clipboard_;
};

}  // namespace tessarin
