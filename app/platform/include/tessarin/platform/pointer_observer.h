#pragma once
// Watching the pointer's primary button anywhere on the desktop without
// taking anything from the window under it: presses, releases and the
// movement while it is held (XInput2 raw events, which reach us even while
// the window manager grabs the pointer to move a window).
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>

namespace tessarin::platform {

struct PointerEvent {
  enum class Kind : std::uint8_t { buttonDown, buttonUp, drag };
  Kind kind = Kind::drag;
  QPoint position;  // root coordinates (top-left origin) when the event was read
  bool operator==(const PointerEvent&) const = default;
};

class PointerObserver {
 public:
  virtual ~PointerObserver() = default;
  virtual bool isAvailable() const = 0;
  // fn runs on the main thread for each press and release of the primary
  // button and, while it is held, once for each batch of movement. False
  // when observing cannot start.
  virtual bool start(std::function<void(const PointerEvent&)> fn) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

// Over its own connection to the display (nullptr: $DISPLAY); needs a
// QCoreApplication. Unavailable without XInput2 2.2.
std::unique_ptr<PointerObserver> makeX11PointerObserver(const char* displayName = nullptr);
std::unique_ptr<PointerObserver> makeUnavailablePointerObserver();

}  // namespace tessarin::platform
