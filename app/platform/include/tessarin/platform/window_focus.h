#pragma once
// Which window has the keyboard and handing it over, through the window
// manager (EWMH _NET_ACTIVE_WINDOW). Activation carries the server time of
// the user's key press, so that focus stealing prevention lets it through.
#include <Qt>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::platform {

class WindowFocus {
 public:
  virtual ~WindowFocus() = default;
  virtual bool isAvailable() const = 0;
  // The active top-level window; 0 when none or unknown.
  virtual std::uint32_t activeWindow() = 0;
  // True while the window manager lists the window.
  virtual bool isManaged(std::uint32_t window) = 0;
  // Records the time of the user's last action on a window (before it maps).
  virtual void setUserTime(std::uint32_t window, std::uint32_t time) = 0;
  // Asks for a window to become active. `time` 0: the current time.
  virtual bool activate(std::uint32_t window, std::uint32_t time) = 0;
  // The window that has the keyboard focus; 0 when none or unknown.
  virtual std::uint32_t inputFocus() { return 0; }
  // The display server's time now; 0 when unknown.
  virtual std::uint32_t serverTime() { return 0; }
  // Moves the keyboard focus to a window of ours while another of ours has
  // it, at the time of the user's action behind it (not 0). The display
  // server ignores it when the focus changed after that time: a later
  // choice of the user's wins, in whatever order the two requests come.
  virtual bool focusOwnWindow(std::uint32_t window, std::uint32_t time) {
    (void)window, (void)time;
    return false;
  }
  // The window's WM_CLASS names (instance, then class); empty when unknown.
  virtual std::vector<std::string> windowClass(std::uint32_t window) {
    (void)window;
    return {};
  }
  // True while a compositing manager runs, so that window opacity shows.
  virtual bool isCompositing() { return false; }
  // fn runs on the main thread each time a compositing manager starts or
  // stops, with whether one runs now. One observer; a later call replaces it.
  virtual void setCompositingObserver(std::function<void(bool compositing)> fn) { (void)fn; }
};

// Floating windows of ours (tool windows, splash screens) stay out of
// taskbars and pagers, as a launcher's panels should.
bool isAuxiliaryWindowType(Qt::WindowType type);
// Marks every auxiliary top-level window _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER each time before it is mapped. Needs a
// QApplication; does nothing outside X11. Installing twice changes nothing.
void keepAuxiliaryWindowsOffTaskbar();

// Over its own connection to $DISPLAY; unavailable without one.
std::unique_ptr<WindowFocus> makeX11WindowFocus(const char* displayName = nullptr);
std::unique_ptr<WindowFocus> makeUnavailableWindowFocus();

}  // namespace tessarin::platform
