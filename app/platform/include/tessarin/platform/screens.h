#pragma once
// Screens and window placement. Panel geometry is computed in the specified
// coordinates (origin bottom-left of the primary screen, y upwards) by pure
// functions; only applying it to a window flips it to Qt's top-left origin.
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tessarin::platform {

struct ScreenInfo {
  std::uint32_t displayId = 0;  // stable per connector name within a session
  std::string name;
  QRect frame;         // top-left origin, device-independent pixels
  QRect visibleFrame;  // without panels and docks
  double scale = 1.0;
  bool primary = false;
  double refreshRate = 0;  // frames per second; 0 when unknown
};

// y flip between top-left (Qt) and bottom-left coordinates; primaryHeight is
// the height of the primary screen's frame.
QRectF toBottomLeft(const QRectF& topLeftRect, double primaryHeight);
QRectF toTopLeft(const QRectF& bottomLeftRect, double primaryHeight);

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<ScreenInfo> screens() const = 0;
  virtual QPoint cursorPosition() const = 0;  // top-left origin
  // The screen holding the point, else the primary screen; nullopt without screens.
  std::optional<ScreenInfo> screenAt(const QPoint& p) const;
  std::optional<ScreenInfo> primaryScreen() const;
  // Moves and resizes a top-level window to a top-left-origin frame.
  virtual void placeWindow(QWidget* window, const QRect& frame) = 0;
};

std::unique_ptr<Screens> makeQtScreens();  // needs a QGuiApplication


}  // namespace tessarin::platform
