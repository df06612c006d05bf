// The settings switch: a rounded track with a knob, accent-filled when on.
#include <QPainter>
#include <QPainterPath>

#include "tessarin/preferences/controls.h"

namespace tessarin {

PrefSwitch::PrefSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PrefSwitch::sizeHint() const { return {32, 18}; }

void PrefSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double r = track.height() / 2;
  const QPalette& pal = palette();
  QColor on = pal.color(QPalette::Highlight);
  QColor off = pal.color(QPalette::WindowText);
  off.setAlphaF(0.18);
  if (!isEnabled()) {
    on.setAlphaF(0.4);
    off.setAlphaF(0.09);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? on : off);
  p.drawRoundedRect(track, r, r);
  const double d = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(QColor(255, 255, 255, isEnabled() ? 255 : 190));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  if (hasFocus()) {
    QColor ring = pal.color(QPalette::Highlight);
    ring.setAlphaF(0.5);
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track, r, r);
  }
}

}  // namespace tessarin
