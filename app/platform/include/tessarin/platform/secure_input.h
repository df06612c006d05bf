#pragma once
// Whether typing is private right now, so that nothing may watch it or type
// into it: the screen is locked, a password field has the focus, or another
// program holds the whole keyboard.
#include <memory>

namespace tessarin::platform {

class KeyboardObserver;

class SecureInputMonitor {
 public:
  virtual ~SecureInputMonitor() = default;
  // The whole check, before anything is typed: may ask the server and the
  // session bus.
  virtual bool isSecureInputActive() = 0;
  // The cheap part, for every key: a password field has the focus.
  virtual bool passwordFieldFocused() = 0;
};

// The desktop's answer: the freedesktop screen saver's lock state over
// D-Bus, the focused accessible's role over the accessibility bus (where
// applications publish one), and `keyboard`'s grab probe. Needs a
// QCoreApplication; each part that is missing counts as "not secure".
std::unique_ptr<SecureInputMonitor> makeDesktopSecureInputMonitor(KeyboardObserver* keyboard);

}  // namespace tessarin::platform
