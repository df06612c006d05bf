#pragma once
// What running an action asks of the rest of the program: the action
// executor carries out what it can on the desktop itself and hands every
// other step here. Each request does nothing unless an implementation
// (the shell's, or a test's) overrides it. Main thread.
#include <cstdint>
#include <functional>
#include <string>

namespace tessarin {

// What a request the launcher made has to tell the user. The launcher says
// it, where the user looks: its footer while the panel shows, else the toast.
struct RequestOutcome {
  std::string text;
  bool warning = false;
  // Carried out: after a window command the launcher's panel goes at once,
  // off the window just moved, and the text follows in the floating toast.
  bool done = false;
  bool operator==(const RequestOutcome&) const = default;
};
// Runs on the main thread, at once or once the work is done; never for a
// request with nothing to say.
using OutcomeReport = std::function<void(const RequestOutcome&)>;

class ShellRequests {
 public:
  virtual ~ShellRequests() = default;
  // A short status text in the floating toast, the shell's: the launcher
  // keeps its own messages in its footer while the panel stays up and hands
  // over only those the user would otherwise miss. `warn` is the same for a
  // failure.
  virtual void toast(const std::string& text) { (void)text; }
  virtual void warn(const std::string& text) { toast(text); }
  virtual void reloadApps() {}
  virtual void reindexFiles() {}
  virtual void resetFrecency() {}
  // `applied` runs once the engine has applied the change, a little later.
  virtual void clearClipboard(std::function<void()> applied) { (void)applied; }
  virtual void pinClipboard(const std::string& itemId, std::function<void()> applied) { (void)itemId, (void)applied; }
  virtual void deleteClipboard(const std::string& itemId, std::function<void()> applied) {
    (void)itemId, (void)applied;
  }
  // Window requests only act on the desktop: the panel, the keyboard's way
  // back and the window list after the change are the launcher's own.
  virtual void windowCommand(const std::string& commandId, OutcomeReport report) { (void)commandId, (void)report; }
  virtual void focusWindow(std::int32_t pid, std::uint32_t windowNumber) { (void)pid, (void)windowNumber; }
  virtual void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber, OutcomeReport report) {
    (void)pid, (void)windowNumber, (void)report;
  }
  virtual void closeWindow(std::int32_t pid, std::uint32_t windowNumber) { (void)pid, (void)windowNumber; }
  virtual void toggleMouseReverse(OutcomeReport report) { (void)report; }
  virtual void toggleMouseSmooth(OutcomeReport report) { (void)report; }
  virtual void applyWindowLayout(const std::string& layoutId) { (void)layoutId; }
  virtual void captureWindowLayout() {}
  virtual void exportDiagnostics() {}
  // After every clipboard write of our own, so that it stays out of the history.
  virtual void pasteboardWrittenBySelf() {}
};

}  // namespace tessarin
