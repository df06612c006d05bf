#include "tessarin/views/glass.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "tessarin/views/theme_manager.h"

namespace tessarin {

QColor glassTintColor(bool dark, double glassOpacity) {
  const double t = std::clamp((glassOpacity - 0.40) / 0.55, 0.0, 1.0);
  if (dark) return QColor::fromRgbF(0.11f, 0.12f, 0.145f, static_cast<float>(0.22 + 0.44 * t));
  return QColor::fromRgbF(0.99f, 0.99f, 0.995f, static_cast<float>(0.24 + 0.48 * t));
}

GlassContentView::GlassContentView(QWidget* parent, ThemeManager* theme)
    : QWidget(parent), theme_(theme ? theme : &ThemeManager::shared()) {
  setAttribute(Qt::WA_TranslucentBackground);
  themeObserver_ = QObject::connect(theme_, &ThemeManager::themeDidChange, this, [this] { applyTheme(); });
  applyTheme();
}

GlassContentView::~GlassContentView() { QObject::disconnect(themeObserver_); }

void GlassContentView::applyTheme() {
  const auto r = theme_->resolve(this);
  dark_ = r.isDark;
  tint_ = glassTintColor(r.isDark, r.glassOpacity);
  update();
}

void GlassContentView::setCutByWindowShape(bool cut) {
  if (cut == cutByShape_) return;
  cutByShape_ = cut;
  update();
}

void GlassContentView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(bounds.adjusted(0.375, 0.375, -0.375, -0.375), cornerRadius, cornerRadius);
  QPainterPath backdrop;
  if (cutByShape_) backdrop.addRect(bounds);
  else backdrop = shape;
  // The material under the tint: with no compositor to blur what lies behind,
  // an even backdrop of the appearance's base tone stands in for it.
  const QColor material = dark_ ? QColor::fromRgbF(0.155f, 0.16f, 0.18f) : QColor::fromRgbF(0.90f, 0.905f, 0.92f);
  p.fillPath(backdrop, material);
  p.fillPath(backdrop, tint_);
  p.setPen(QPen(dark_ ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.10f), 0.75));
  p.drawPath(shape);
  QPainterPath rim;
  rim.addRoundedRect(bounds.adjusted(1.125, 1.125, -1.125, -1.125), cornerRadius - 0.75, cornerRadius - 0.75);
  p.setPen(QPen(dark_ ? QColor::fromRgbF(1, 1, 1, 0.06f) : QColor::fromRgbF(1, 1, 1, 0.55f), 0.75));
  p.drawPath(rim);
}

void GlassContentView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The panel moves itself rather than asking the window manager: a manager's
  // move grabs the keyboard, which takes the panel's focus away (and with it
  // the panel), and a move requested for a press that has already ended is
  // never finished. Holding the press ourselves keeps the focus, and the
  // release tells where the move ended.
  pressed_ = true;
  moving_ = false;
  pressGlobal_ = e->globalPosition().toPoint();
  pressWindowPos_ = window()->pos();
}

void GlassContentView::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
  if (!moving_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
  moving_ = true;
  window()->move(pressWindowPos_ + delta);
}

void GlassContentView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  const bool moved = moving_ && window()->pos() != pressWindowPos_;
  pressed_ = moving_ = false;
  if (moved && onUserMoved) onUserMoved();
}

QRegion roundedWindowRegion(const QSize& size, double radius) {
  const int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return {};
  const double r = std::max(0.0, std::min({radius, w / 2.0, h / 2.0}));
  QRegion region(0, 0, w, h);
  // Each row of a corner loses the pixels whose centre lies outside the arc.
  for (int y = 0; y < int(std::ceil(r)); ++y) {
    const double dy = r - (y + 0.5);
    const double inset = dy > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0;
    const int cut = int(std::lround(inset));
    if (cut <= 0) continue;
    for (int row : {y, h - 1 - y}) {
      region -= QRegion(0, row, cut, 1);
      region -= QRegion(w - cut, row, cut, 1);
    }
  }
  return region;
}

// ---- resizing ---------------------------------------------------------------------

unsigned resizeEdges(double x, double y, double w, double h) {
  if (x >= w - 14 && y <= 14) return edgeBottom | edgeRight;
  if (x <= 14 && y <= 14) return edgeBottom | edgeLeft;
  if (x >= w - 14 && y >= h - 14) return edgeTop | edgeRight;
  if (x <= 14 && y >= h - 14) return edgeTop | edgeLeft;
  unsigned e = 0;
  if (x >= -2 && x <= 6) e |= edgeLeft;
  if (x >= w - 6 && x <= w + 2) e |= edgeRight;
  if (y >= -2 && y <= 6) e |= edgeBottom;
  if (y >= h - 6 && y <= h + 2) e |= edgeTop;
  return e;
}

Frame resizedFrame(const Frame& s, unsigned edges, double dx, double dy, QSizeF minSize, QSizeF maxSize) {
  auto clamp = [](double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); };
  Frame f = s;
  if (edges & edgeLeft) {
    f.w = clamp(s.w - dx, minSize.width(), maxSize.width());
    f.x = s.x + s.w - f.w;
  } else if (edges & edgeRight) {
    f.w = clamp(s.w + dx, minSize.width(), maxSize.width());
  }
  if (edges & edgeBottom) {
    f.h = clamp(s.h - dy, minSize.height(), maxSize.height());
    f.y = s.y + s.h - f.h;
  } else if (edges & edgeTop) {
    f.h = clamp(s.h + dy, minSize.height(), maxSize.height());
  }
  return f;
}

LauncherPanel::LauncherPanel(ThemeManager* theme) : QWidget(nullptr), theme_(theme ? theme : &ThemeManager::shared()) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_QuitOnClose, false);
  setMinimumSize(560, 84);
  setMaximumSize(1180, 760);
  setWindowTitle("Tessarin");
  qApp->installEventFilter(this);
}

LauncherPanel::~LauncherPanel() {
  qApp->removeEventFilter(this);
  if (cursorOverridden_) QGuiApplication::restoreOverrideCursor();
}

void LauncherPanel::setContentView(GlassContentView* glass) {
  glass_ = glass;
  glass_->setParent(this);
  glass_->setGeometry(rect());
  glass_->setCutByWindowShape(shaped_);
}

void LauncherPanel::resizeEvent(QResizeEvent*) {
  if (glass_) glass_->setGeometry(rect());
  if (shaped_) updateShape();
}

void LauncherPanel::setWindowShaped(bool shaped) {
  if (shaped == shaped_) return;
  shaped_ = shaped;
  if (glass_) glass_->setCutByWindowShape(shaped);
  updateShape();
}

void LauncherPanel::updateShape() {
  if (shaped_) setMask(roundedWindowRegion(size(), GlassContentView::cornerRadius));
  else clearMask();
}

void LauncherPanel::applyTheme() {
  theme_->applyAppearance(this);
  if (glass_) glass_->applyTheme();
}

namespace {
double primaryHeight() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}
}  // namespace

Frame LauncherPanel::bottomLeftFrame() const {
  const QRect g = geometry();
  return Frame{double(g.x()), primaryHeight() - double(g.y() + g.height()), double(g.width()), double(g.height())};
}

void LauncherPanel::setResizeCursor(unsigned edges) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  const bool horizontal = edges & (edgeLeft | edgeRight), vertical = edges & (edgeTop | edgeBottom);
  if (horizontal && vertical)
    shape = (edges == (edgeBottom | edgeRight) || edges == (edgeTop | edgeLeft)) ? Qt::SizeFDiagCursor
                                                                                 : Qt::SizeBDiagCursor;
  else if (horizontal) shape = Qt::SizeHorCursor;
  else if (vertical) shape = Qt::SizeVerCursor;
  if (shape == Qt::ArrowCursor) {
    if (cursorOverridden_) QGuiApplication::restoreOverrideCursor();
    cursorOverridden_ = false;
    return;
  }
  if (cursorOverridden_) QGuiApplication::changeOverrideCursor(QCursor(shape));
  else QGuiApplication::setOverrideCursor(QCursor(shape));
  cursorOverridden_ = true;
}

bool LauncherPanel::eventFilter(QObject* o, QEvent* e) {
  const auto type = e->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
      type != QEvent::Leave)
    return false;
  auto* w = qobject_cast<QWidget*>(o);
  if (!w || w->window() != this) return false;
  if (type == QEvent::Leave) {
    if (w == this && !isInteractiveResizing && hoverResizeEdges) {
      hoverResizeEdges = 0;
      setResizeCursor(0);
    }
    return false;
  }
  auto* m = static_cast<QMouseEvent*>(e);
  const QPointF local = mapFromGlobal(m->globalPosition());
  const unsigned edges = resizeEdges(local.x(), height() - local.y(), width(), height());
  if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
    if (!edges) return false;
    activeResizeEdges = edges;
    isInteractiveResizing = true;
    resizeStartMouse_ = m->globalPosition();
    resizeStartFrame_ = bottomLeftFrame();
    setResizeCursor(edges);
    return true;
  }
  if (type == QEvent::MouseMove && isInteractiveResizing) {
    const QPointF d = m->globalPosition() - resizeStartMouse_;
    const Frame f = resizedFrame(resizeStartFrame_, activeResizeEdges, d.x(), -d.y(), QSizeF(minimumSize()),
                                 QSizeF(maximumSize()));
    setGeometry(flippedRect(f, primaryHeight()));
    if (onUserResized) onUserResized(activeResizeEdges & (edgeTop | edgeBottom), f);
    setResizeCursor(activeResizeEdges);
    return true;
  }
  if (type == QEvent::MouseButtonRelease && isInteractiveResizing) {
    const unsigned dragged = activeResizeEdges;
    activeResizeEdges = hoverResizeEdges = 0;
    isInteractiveResizing = false;
    setResizeCursor(0);
    if (onUserResized) onUserResized(dragged & (edgeTop | edgeBottom), bottomLeftFrame());
    return true;
  }
  if (type == QEvent::MouseMove && !isInteractiveResizing && edges != hoverResizeEdges) {
    hoverResizeEdges = edges;
    setResizeCursor(edges);
  }
  return false;
}

}  // namespace tessarin
