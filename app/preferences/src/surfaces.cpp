// The settings pages' surfaces; colours are chosen at each paint, so a
// change of appearance shows at the next repaint.
#include "tessarin/preferences/surfaces.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"

namespace tessarin {

SurfaceColors SurfaceColors::forAppearance(bool dark) {
  SurfaceColors c;
  if (dark) {
    c.canvas = QColor::fromRgbF(0.118f, 0.122f, 0.133f);
    c.wellFill = QColor::fromRgbF(0.125f, 0.128f, 0.14f);
    c.wellBorder = QColor::fromRgbF(1, 1, 1, 0.08f);
    c.headerStrip = QColor::fromRgbF(1, 1, 1, 0.03f);
    c.hairline = QColor::fromRgbF(1, 1, 1, 0.075f);
  } else {
    c.canvas = QColor::fromRgbF(0.962f, 0.964f, 0.97f);
    c.wellFill = QColor::fromRgbF(0.972f, 0.974f, 0.98f);
    c.wellBorder = QColor::fromRgbF(0, 0, 0, 0.075f);
    c.headerStrip = QColor::fromRgbF(0, 0, 0, 0.025f);
    c.hairline = QColor::fromRgbF(0, 0, 0, 0.065f);
  }
  return c;
}

PillStyle inlinePillStyle(bool neutral, bool dark) {
  const SystemColors sys = SystemColors::forAppearance(dark);
  if (neutral)
    return dark ? PillStyle{withAlpha(sys.label, 0.08), withAlpha(sys.label, 0.12), sys.secondaryLabel}
                : PillStyle{withAlpha(sys.label, 0.05), withAlpha(sys.label, 0.08), sys.secondaryLabel};
  return dark ? PillStyle{withAlpha(sys.accent, 0.16), withAlpha(sys.accent, 0.28), QColor::fromRgbF(0.44f, 0.74f, 1.0f)}
              : PillStyle{withAlpha(sys.accent, 0.09), withAlpha(sys.accent, 0.18), QColor::fromRgbF(0, 0.38f, 0.88f)};
}

// ---- canvas, well, strip, hairline ----------------------------------------------

PrefCanvasView::PrefCanvasView(QWidget* parent) : QWidget(parent) {}

void PrefCanvasView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SurfaceColors::forAppearance(isDarkAppearance(this)).canvas);
}

namespace {
QPainterPath wellPath(const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(r, 9, 9);
  return path;
}
}  // namespace

PrefInsetWellView::PrefInsetWellView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void PrefInsetWellView::resizeEvent(QResizeEvent* e) {
  // Children are clipped to the rounded shape.
  setMask(QRegion(wellPath(QRectF(rect())).toFillPolygon().toPolygon()));
  QWidget::resizeEvent(e);
}

void PrefInsetWellView::paintEvent(QPaintEvent*) {
  const SurfaceColors c = SurfaceColors::forAppearance(isDarkAppearance(this));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(c.wellFill);
  p.setPen(QPen(c.wellBorder, 0.75));
  p.drawPath(wellPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

PrefHairlineView::PrefHairlineView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PrefHairlineView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SurfaceColors::forAppearance(isDarkAppearance(this)).hairline);
}

PrefWellHeaderStripView::PrefWellHeaderStripView(QWidget* parent)
    : QWidget(parent), bottomHairline_(new PrefHairlineView(this)) {}

void PrefWellHeaderStripView::resizeEvent(QResizeEvent* e) {
  bottomHairline_->setGeometry(0, height() - 1, width(), 1);
  QWidget::resizeEvent(e);
}

void PrefWellHeaderStripView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SurfaceColors::forAppearance(isDarkAppearance(this)).headerStrip);
}

// ---- pill -------------------------------------------------------------------------

InlineCodePillView::InlineCodePillView(const QString& text, bool neutral, double maxWidth, bool keepFullWidth,
                                       double fontSize, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(this)), neutral_(neutral), keepFullWidth_(keepFullWidth),
      maxWidth_(maxWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  label_->setLabelFont(neutral ? systemFont(fontSize, Weight::medium) : monospacedFont(fontSize, Weight::medium));
  label_->setText(text);
  label_->setTruncation(Truncation::tail);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const QSize hint = sizeHint();
  setFixedHeight(hint.height());
  if (keepFullWidth) {
    setMinimumWidth(hint.width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  } else {
    setMaximumWidth(static_cast<int>(std::floor(maxWidth)));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }
}

QString InlineCodePillView::text() const { return label_->text(); }

QSize InlineCodePillView::sizeHint() const {
  int w = static_cast<int>(std::ceil(label_->fittingWidth())) + 12;
  if (!keepFullWidth_) w = std::min(w, static_cast<int>(std::floor(maxWidth_)));
  return {w, neutral_ ? 18 : 20};
}

QSize InlineCodePillView::minimumSizeHint() const {
  if (keepFullWidth_) return sizeHint();
  return {std::min(sizeHint().width(), 24), neutral_ ? 18 : 20};
}

void InlineCodePillView::resizeEvent(QResizeEvent* e) {
  label_->setGeometry(6, 0, std::max(0, width() - 12), height());
  QWidget::resizeEvent(e);
}

void InlineCodePillView::paintEvent(QPaintEvent*) {
  const PillStyle s = inlinePillStyle(neutral_, isDarkAppearance(this));
  if (label_->color() != s.text) label_->setColor(s.text);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(s.background);
  p.setPen(QPen(s.border, 0.6));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3), 5.5, 5.5);
}

FlippedClipDocumentView::FlippedClipDocumentView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

}  // namespace tessarin
