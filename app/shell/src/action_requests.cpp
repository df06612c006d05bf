#include "action_requests.h"

#include "tessarin/platform/clipboard.h"
#include "tessarin/services/clipboard_monitor.h"
#include "tessarin/shell/launcher_part.h"

namespace tessarin {

void ShellActionRequests::toast(const std::string& text) { parts_.launcher->showActionStatus(text); }

void ShellActionRequests::fillQuery(const std::string& text) { parts_.launcher->fillQuery(text); }

void ShellActionRequests::reloadApps() { parts_.sources->rescanSources(); }

void ShellActionRequests::pasteboardWrittenBySelf() {
  if (clipboard_) monitor_.markOwnWrite(clipboard_->changeCount());
}

}  // namespace tessarin
