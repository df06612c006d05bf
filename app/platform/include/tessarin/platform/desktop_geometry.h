#pragma once
// The monitors of the desktop and the part of each that windows may use
// (without the panels and docks that reserve screen edges), and the keyboard
// options of the X server. Coordinates are X's: origin at the top-left of the
// root window, y down.
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::platform {

struct Monitor {
  std::string name;
  QRect frame;
  QRect visibleFrame;  // the frame less the edges panels and docks reserve
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// The screen edges a panel reserves (_NET_WM_STRUT_PARTIAL): widths from
// the root window's edges, each over a range of the other axis. A window
// with only _NET_WM_STRUT reserves its widths along the whole edge.
struct Strut {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  std::int32_t leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
  std::int32_t topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
  static Strut wholeEdges(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom,
                          QSize root);
  bool operator==(const Strut&) const = default;
};

// Each monitor less the struts that reach into it. Without any strut, the
// monitor ∩ `workArea` (_NET_WORKAREA of the current desktop) when they
// overlap, else the whole monitor.
std::vector<QRect> visibleFramesOf(const std::vector<QRect>& monitors, QSize root, const std::vector<Strut>& struts,
                                   const std::optional<QRect>& workArea);

// Whether the XKB options (the fifth field of _XKB_RULES_NAMES, comma
// separated) make Ctrl+Alt+BackSpace end the X server.
bool xkbOptionsTerminateServer(const std::string& options);
// Whether a stored combination (virtual key code, Carbon bits) is the one
// that option takes: BackSpace with Ctrl and Alt and without Shift.
bool isServerTerminateCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers);

class DesktopGeometry {
 public:
  virtual ~DesktopGeometry() = default;
  virtual bool isAvailable() const = 0;
  // The monitors in the server's order (RandR 1.5; the root window as one
  // monitor without RandR), each with its visible frame. Any thread.
  virtual std::vector<Monitor> monitors() = 0;
  // The XKB options the server was set up with; empty when none or unknown.
  virtual std::string xkbOptions() = 0;
};

// Over its own connection to the display (nullptr: $DISPLAY); unavailable
// without one.
std::unique_ptr<DesktopGeometry> makeX11DesktopGeometry(const char* displayName = nullptr);
std::unique_ptr<DesktopGeometry> makeUnavailableDesktopGeometry();

}  // namespace tessarin::platform
