#pragma once
// What the desktop allows us to do. "Trusted for input" stands for the
// accessibility trust of other systems: an X11 session with the XTest and
// XInput2 extensions, which observing and synthesising input need.
#include <memory>
#include <string>

namespace tessarin::platform {

struct CapabilityReport {
  bool x11Session = false;
  bool xtest = false;
  bool xinput2 = false;
  bool trayHost = false;
  bool trustedForInput() const { return x11Session && xtest && xinput2; }
};

class Capabilities {
 public:
  virtual ~Capabilities() = default;
  virtual CapabilityReport report() const = 0;
  bool trustedForInput() const { return report().trustedForInput(); }
};

// Queries the X server of the running Qt application (needs a QGuiApplication);
// every answer is false on another platform.
std::unique_ptr<Capabilities> makeX11Capabilities(const char* displayName = nullptr);


}  // namespace tessarin::platform
