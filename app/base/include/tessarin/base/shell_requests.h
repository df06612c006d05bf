#pragma once
// What running an action asks of the rest of the program: the action
// executor carries out what it can on the desktop itself and hands every
// other step here. Each request does nothing unless an implementation
// (the shell's, or a test's) overrides it. Main thread.
#include <cstdint>
#include <string>

namespace tessarin {

class ShellRequests {
 public:
  virtual ~ShellRequests() = default;
  // A short status text in the floating toast, the shell's: the launcher
  // keeps its own messages in its footer while the panel stays up and hands
  // over only those the user would otherwise miss. `warn` is the same for a
  // failure.
  virtual void toast(const std::string& text) { (void)text; }
  virtual void warn(const std::string& text) { toast(text); }
  // A failure the user must read wherever they look: the panel's footer while
  // it shows, else the toast.
  virtual void tellWarning(const std::string& text) { warn(text); }
  virtual void reloadApps() {}
  virtual void reindexFiles() {}
  virtual void resetFrecency() {}
  virtual void clearClipboard() {}
  virtual void pinClipboard(const std::string& itemId) { (void)itemId; }
  virtual void deleteClipboard(const std::string& itemId) { (void)itemId; }
  virtual void copySnippet(const std::string& snippetId) { (void)snippetId; }
  virtual void windowCommand(const std::string& commandId) { (void)commandId; }
  virtual void focusWindow(std::int32_t pid, std::uint32_t windowNumber) { (void)pid, (void)windowNumber; }
  virtual void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber) { (void)pid, (void)windowNumber; }
  virtual void closeWindow(std::int32_t pid, std::uint32_t windowNumber) { (void)pid, (void)windowNumber; }
  virtual void toggleMouseReverse() {}
  virtual void toggleMouseSmooth() {}
  virtual void applyWindowLayout(const std::string& layoutId) { (void)layoutId; }
  virtual void captureWindowLayout() {}
  virtual void exportDiagnostics() {}
  // After every clipboard write of our own, so that it stays out of the history.
  virtual void pasteboardWrittenBySelf() {}
};

}  // namespace tessarin
