#include "tessarin/views/style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "tessarin/views/theme_manager.h"

namespace tessarin {

QRectF flipped(const Frame& f, double parentHeight) { return QRectF(f.x, parentHeight - f.y - f.h, f.w, f.h); }

QRect flippedRect(const Frame& f, double parentHeight) {
  const int left = static_cast<int>(std::lround(f.x));
  const int right = static_cast<int>(std::lround(f.x + f.w));
  const int top = static_cast<int>(std::lround(parentHeight - f.y - f.h));
  const int bottom = static_cast<int>(std::lround(parentHeight - f.y));
  return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void setFrame(QWidget* child, const Frame& f) {
  if (!child) return;
  const QWidget* parent = child->parentWidget();
  const double ph = parent ? parent->height() : f.y + f.h;
  const QRect r = flippedRect(f, ph);
  if (child->geometry() != r) child->setGeometry(r);
}

Frame frameOf(const QWidget* child) {
  const QRect g = child->geometry();
  const QWidget* parent = child->parentWidget();
  const double ph = parent ? parent->height() : g.bottom() + 1;
  return Frame{double(g.x()), ph - g.y() - g.height(), double(g.width()), double(g.height())};
}

namespace {
double pointScale() {
  // Fonts are sized so that one point is one device-independent pixel.
  const QScreen* s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
  return 72.0 / (dpi > 0 ? dpi : 96.0);
}
QFont::Weight qtWeight(Weight w) {
  switch (w) {
    case Weight::light: return QFont::Light;
    case Weight::regular: return QFont::Normal;
    case Weight::medium: return QFont::Medium;
    case Weight::semibold: return QFont::DemiBold;
    case Weight::bold: return QFont::Bold;
  }
  return QFont::Normal;
}
}  // namespace

QFont systemFont(double points, Weight weight) {
  QFont f = QGuiApplication::font();
  f.setPointSizeF(points * pointScale());
  f.setWeight(qtWeight(weight));
  return f;
}

QFont monospacedFont(double points, Weight weight) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(points * pointScale());
  f.setWeight(qtWeight(weight));
  return f;
}

double fittingTextWidth(const QFont& font, const QString& text) {
  if (text.isEmpty()) return 0;
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

SystemColors SystemColors::forAppearance(bool dark) {
  SystemColors c;
  if (dark) {
    c.label = QColor::fromRgbF(1, 1, 1, 0.85f);
    c.secondaryLabel = QColor::fromRgbF(1, 1, 1, 0.55f);
    c.tertiaryLabel = QColor::fromRgbF(1, 1, 1, 0.25f);
    c.quaternaryLabel = QColor::fromRgbF(1, 1, 1, 0.10f);
    c.placeholder = QColor::fromRgbF(1, 1, 1, 0.25f);
    c.accent = QColor(0x0a, 0x84, 0xff);
    c.green = QColor(0x30, 0xd1, 0x58);
    c.blue = QColor(0x0a, 0x84, 0xff);
    c.cyan = QColor(0x64, 0xd2, 0xff);
    c.purple = QColor(0xbf, 0x5a, 0xf2);
    c.orange = QColor(0xff, 0x9f, 0x0a);
    c.red = QColor(0xff, 0x45, 0x3a);
    c.separator = QColor::fromRgbF(1, 1, 1, 0.10f);
  } else {
    c.label = QColor::fromRgbF(0, 0, 0, 0.85f);
    c.secondaryLabel = QColor::fromRgbF(0, 0, 0, 0.50f);
    c.tertiaryLabel = QColor::fromRgbF(0, 0, 0, 0.26f);
    c.quaternaryLabel = QColor::fromRgbF(0, 0, 0, 0.10f);
    c.placeholder = QColor::fromRgbF(0, 0, 0, 0.25f);
    c.accent = QColor(0x00, 0x7a, 0xff);
    c.green = QColor(0x28, 0xcd, 0x41);
    c.blue = QColor(0x00, 0x7a, 0xff);
    c.cyan = QColor(0x55, 0xbe, 0xf0);
    c.purple = QColor(0xaf, 0x52, 0xde);
    c.orange = QColor(0xff, 0x95, 0x00);
    c.red = QColor(0xff, 0x3b, 0x30);
    c.separator = QColor::fromRgbF(0, 0, 0, 0.10f);
  }
  return c;
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

bool isDarkAppearance(const QWidget* w) { return ThemeManager::isDark(w); }

double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace tessarin
