#pragma once
// Where the tiling commands put a window, as pure functions. Rectangles are
// in points with the origin at the bottom-left of the primary display and y
// upwards (`Frame`); X's top-left coordinates are converted only at the
// edges (appKitFrame / xFrame).
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/views/style.h"
#include "tessarin/windows/window_model.h"

namespace tessarin::windows {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A display: its whole frame and the part windows may use.
struct TilingDisplay {
  Frame frame;
  Frame visibleFrame;
  friend bool operator==(const TilingDisplay&, const TilingDisplay&) = default;
};

struct TileTarget {
  Frame rect;
  std::string title;
  friend bool operator==(const TileTarget&, const TileTarget&) = default;
};

inline constexpr double kMaxTilingGap = 32;
inline constexpr double kMinUsableSize = 120;      // below it no command places a window
inline constexpr double kCycleTolerance = 28;      // per edge and size
inline constexpr platform::Millis kCycleRepeatMs = 1800;

// The eight commands that cycle half → two thirds → one third.
bool isCyclable(std::string_view cmdId);
// The gap rounded down, at most 32 and not negative.
double effectiveGap(double gap);
// The command's title for a step (0...2, taken modulo 3), English or
// Chinese; empty for an unknown command and for win:restore.
std::string tilingTitle(std::string_view cmdId, int step, bool english);

// The frame a command gives within a visible frame; none for a command that
// is not placed here (restore, the display moves, unknown ids) and when the
// usable area is under 120 points either way. `current` sizes win:center.
std::optional<TileTarget> tilingTargetRect(std::string_view cmdId, const std::optional<Frame>& current, int step,
                                           const Frame& visibleFrame, double gap, bool english);

// Within 28 points in x, y, width and height.
bool framesNearlyEqual(const Frame& a, const Frame& b);

// ---- coordinates -------------------------------------------------------------

// The y that flips X coordinates: the bottom of the monitor at the root's
// origin, else of the first monitor; 0 without monitors.
double primaryMaxY(const std::vector<platform::Monitor>& monitors);
Frame appKitFrame(const QRect& xRect, double primaryMaxY);
// Whole pixels: edges rounded halves away from zero.
QRect xFrame(const Frame& f, double primaryMaxY);
Point appKitPoint(const QPoint& xPoint, double primaryMaxY);
std::vector<TilingDisplay> tilingDisplays(const std::vector<platform::Monitor>& monitors, double primaryMaxY);

// ---- displays --------------------------------------------------------------

// The first display whose frame holds the centre of `frame`, else 0.
std::size_t sourceDisplayIndex(const std::vector<TilingDisplay>& displays, const Frame& frame);
// The next or previous display, wrapping around.
std::size_t displayMoveIndex(std::size_t source, std::size_t count, bool next);
// The window's place relative to its visible frame carried over to the
// target's, its size kept within the target.
Frame displayMoveFrame(const Frame& current, const Frame& sourceVisible, const Frame& targetVisible);

// ---- size cycling --------------------------------------------------------------

struct TilingCycle {
  WindowKey key;
  std::string cmdId;
  int step = 0;
  platform::Millis at = 0;
  friend bool operator==(const TilingCycle&, const TilingCycle&) = default;
};

// The step of a command: the one after the last when the same cyclable
// command runs again on the same window that still sits where the last step
// put it, or within 1.8 s; otherwise 0.
int nextCycleStep(bool cycleSizes, std::string_view cmdId, const WindowKey& key,
                  const std::optional<TilingCycle>& last, const Frame& current, const Frame& visibleFrame, double gap,
                  platform::Millis now);

// ---- edge snapping ----------------------------------------------------------

// The first display whose frame holds the mouse, left and top edges inside,
// right and bottom edges outside.
std::optional<std::size_t> displayUnderMouse(const std::vector<TilingDisplay>& displays, const Point& mouse);
// The command of the screen-edge zone the mouse is in: 14 points along an
// edge, corners 76 points along it; none away from the edges.
std::optional<std::string> snapZoneCommand(const Frame& displayFrame, const Point& mouse);

// ---- writing a frame --------------------------------------------------------

// The request that puts a window's outer frame (decoration included) at
// `outer`: a maximised window is un-maximised first (a maximised window
// ignores moves), then the frame's corner is moved with NorthWest gravity
// and the client area gets the size less the decoration.
struct FrameWrite {
  bool clearMaximized = false;
  std::int32_t x = 0, y = 0;                    // outer top-left corner
  std::int32_t clientWidth = 0, clientHeight = 0;  // at least 1
  friend bool operator==(const FrameWrite&, const FrameWrite&) = default;
};
FrameWrite frameWriteFor(const QRect& outer, std::int32_t extentLeft, std::int32_t extentRight,
                         std::int32_t extentTop, std::int32_t extentBottom, bool maximized);

}  // namespace tessarin::windows
