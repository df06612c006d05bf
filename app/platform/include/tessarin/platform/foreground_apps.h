#pragma once
// Which application the user works in, and which one owns the clipboard:
// windows are named by their desktop entries (WM_CLASS / StartupWMClass, then
// the owning process), so an application is known by its desktop-file id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

struct AppIdentity {
  std::string appId;  // desktop-file id; empty when no entry names it
  std::string name;   // the entry's name, else the program's
  std::int64_t pid = 0;
  std::vector<std::string> categories;  // of its desktop entry
  bool isTerminal() const;              // a terminal emulator (Ctrl+V is no paste there)
};

class ForegroundApps {
 public:
  virtual ~ForegroundApps() = default;
  virtual bool isAvailable() const = 0;
  // The application of the active window; none when no window is active.
  virtual std::optional<AppIdentity> activeApplication() = 0;
  // The application that owns the CLIPBOARD selection; none when nobody
  // does or the owner cannot be told.
  virtual std::optional<AppIdentity> clipboardOwner() = 0;
};

// Over its own connection to the display (nullptr: $DISPLAY), with the
// applications folders of `paths`. Unavailable without a display.
std::unique_ptr<ForegroundApps> makeX11ForegroundApps(const DesktopPaths& paths, const char* displayName = nullptr);
std::unique_ptr<ForegroundApps> makeUnavailableForegroundApps();

}  // namespace tessarin::platform
