#pragma once
// The launcher's window: a frameless tool window holding a glass background
// painted with the theme's tint (no compositor is assumed), with its own edge
// and corner resizing.
#include <QColor>
#include <QMetaObject>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <functional>

#include "tessarin/views/style.h"

namespace tessarin {

class ThemeManager;

// The tint ramp: glass opacity 0.40 ... 0.95 gives alpha 0.22 ... 0.66 (dark)
// and 0.24 ... 0.72 (light).
QColor glassTintColor(bool dark, double glassOpacity);

class GlassContentView : public QWidget {
 public:
  explicit GlassContentView(QWidget* parent = nullptr, ThemeManager* theme = nullptr);
  ~GlassContentView() override;
  static constexpr double cornerRadius = 18;
  void applyTheme();
  QColor tintColor() const { return tint_; }
  // A drag on the background moves the window; true from the drag's first
  // movement to the button's release. A click alone moves nothing.
  bool isMoving() const { return moving_; }
  // After a drag moved the window (its new place is the window's geometry).
  std::function<void()> onUserMoved;
  // The window system cuts the window to its rounded shape (no compositor
  // blends transparent pixels): the backdrop then fills the whole view, so
  // no pixel inside the cut is left half transparent over black.
  void setCutByWindowShape(bool cut);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  ThemeManager* theme_;
  QMetaObject::Connection themeObserver_;
  QColor tint_;
  bool dark_ = false;
  bool cutByShape_ = false;
  bool pressed_ = false;
  bool moving_ = false;
  QPoint pressGlobal_;
  QPoint pressWindowPos_;
};

// The window's outline as whole pixels: a rectangle of `size` with corners
// of `radius` cut away (the pixels whose centre lies outside the arc).
QRegion roundedWindowRegion(const QSize& size, double radius);

// Edges as a bit set: left 1, right 2, bottom 4, top 8.
enum ResizeEdge : unsigned { edgeLeft = 1, edgeRight = 2, edgeBottom = 4, edgeTop = 8 };
// The edges under a point in window coordinates (origin bottom-left).
unsigned resizeEdges(double x, double y, double w, double h);
// The frame after dragging `edges` by (dx, dy) (y up) from `start`, both with
// the origin at the bottom-left.
Frame resizedFrame(const Frame& start, unsigned edges, double dx, double dy, QSizeF minSize, QSizeF maxSize);

class LauncherPanel : public QWidget {
 public:
  explicit LauncherPanel(ThemeManager* theme = nullptr);
  ~LauncherPanel() override;
  GlassContentView* contentView() const { return glass_; }
  void setContentView(GlassContentView* glass);
  // (persistRows, frame in bottom-left screen coordinates)
  std::function<void(bool, const Frame&)> onUserResized;
  bool isInteractiveResizing = false;
  unsigned activeResizeEdges = 0;
  unsigned hoverResizeEdges = 0;
  void applyTheme();
  // Without a compositor the corners would show black: the window is then cut
  // to its rounded outline; with one, it stays a plain rectangle.
  void setWindowShaped(bool shaped);
  bool isWindowShaped() const { return shaped_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void setResizeCursor(unsigned edges);
  void updateShape();
  Frame bottomLeftFrame() const;
  ThemeManager* theme_;
  GlassContentView* glass_ = nullptr;
  QPointF resizeStartMouse_;
  Frame resizeStartFrame_;
  bool cursorOverridden_ = false;
  bool shaped_ = false;
};

}  // namespace tessarin
