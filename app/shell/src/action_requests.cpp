#include "action_requests.h"

#include "tessarin/platform/clipboard.h"
#include "tessarin/services/clipboard_monitor.h"
#include "tessarin/shell/launcher_part.h"
#include "tessarin/windows/window_engine.h"

namespace tessarin {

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

void ShellActionRequests::exportDiagnostics() {
  if (parts_.diagnostics) parts_.diagnostics->exportFromAction();
}

void ShellActionRequests::pasteboardWrittenBySelf() {
  if (clipboard_) monitor_.markOwnWrite(clipboard_->changeCount());
}

}  // namespace tessarin
