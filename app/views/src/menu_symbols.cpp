#include "tessarin/views/menu_symbols.h"

#include <QPainter>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "tessarin/views/controls.h"

namespace tessarin {

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

QPointF towards(QPointF from, QPointF to, double r) {
  const double d = distance(from, to);
  if (d <= 0) return from;
  return from + (to - from) * (r / d);
}

}  // namespace

QPainterPath roundedCornerPath(const std::vector<QPointF>& pts, bool closed, double limit) {
  QPainterPath path;
  const std::size_t n = pts.size();
  if (n == 0) return path;
  if (n < 3) {
    path.moveTo(pts[0]);
    for (std::size_t i = 1; i < n; ++i) path.lineTo(pts[i]);
    if (closed) path.closeSubpath();
    return path;
  }
  auto corner = [&](std::size_t i, bool first) {
    const QPointF c = pts[i];
    const QPointF prev = pts[(i + n - 1) % n];
    const QPointF next = pts[(i + 1) % n];
    const double r = std::min(0.35 * std::min(distance(prev, c), distance(next, c)), limit);
    const QPointF in = towards(c, prev, r);
    const QPointF out = towards(c, next, r);
    if (first) path.moveTo(in);
    else path.lineTo(in);
    path.cubicTo(c, c, out);
  };
  if (closed) {
    for (std::size_t i = 0; i < n; ++i) corner(i, i == 0);
    path.closeSubpath();
  } else {
    path.moveTo(pts.front());
    for (std::size_t i = 1; i + 1 < n; ++i) corner(i, false);
    path.lineTo(pts.back());
  }
  return path;
}

StatusIconShapes statusIconShapes() {
  StatusIconShapes s;
  s.chevron = roundedCornerPath({{2.7, 8.15}, {9, 4.45}, {15.3, 8.15}}, false, 1.45);
  // Clockwise from the top corner: top, right, bottom, left.
  s.rhombus = roundedCornerPath({{9, 15.25}, {15.7, 11.35}, {9, 7.45}, {2.3, 11.35}}, true, 1.5);
  return s;
}

QImage statusIconImage(int pixels, const QColor& color) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes live in an 18-point square with y upwards.
  const double k = pixels / 18.0;
  p.setTransform(QTransform(k, 0, 0, -k, 0, pixels));
  const StatusIconShapes s = statusIconShapes();
  QColor chevron = color;
  chevron.setAlphaF(color.alphaF() * 0.58f);
  p.setPen(QPen(chevron, 1.65, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(s.chevron);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(s.rhombus);
  return image;
}

QIcon statusIcon(const QColor& color) {
  QIcon icon;
  for (int px : {16, 20, 22, 24, 32}) icon.addPixmap(QPixmap::fromImage(statusIconImage(px, color)));
  return icon;
}

// ---- menu symbols -------------------------------------------------------------------

bool paintMenuSymbol(QPainter& p, const QString& name, const QRectF& r, const QColor& color) {
  if (name.isEmpty() || r.width() <= 0 || r.height() <= 0) return false;
  const double s = std::min(r.width(), r.height());
  const QRectF q(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  auto at = [&](double fx, double fy) { return QPointF(q.left() + fx * s, q.top() + fy * s); };
  auto rectAt = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  const double line = std::max(1.2, s * 0.085);
  const QPen outline(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen mark(Qt::white, std::max(1.4, s * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  auto arrowHead = [&](QPointF tip, QPointF from, double len) {
    const QPointF d = tip - from;
    const double l = std::hypot(d.x(), d.y());
    if (l <= 0) return;
    const QPointF u = d / l, n(-u.y(), u.x());
    p.drawLine(tip, tip - u * len + n * len * 0.8);
    p.drawLine(tip, tip - u * len - n * len * 0.8);
  };

  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(outline);
  p.setBrush(Qt::NoBrush);
  bool drawn = true;

  static const QStringList kDiscs = {"checkmark.circle.fill", "minus.circle.fill", "xmark.circle.fill",
                                     "exclamationmark.circle.fill", "arrow.triangle.2.circlepath.circle.fill"};
  if (kDiscs.contains(name)) {
    // A solid disc of the colour with a white mark.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(rectAt(0.06, 0.06, 0.94, 0.94));
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    if (name.startsWith("checkmark")) {
      QPainterPath tick;
      tick.moveTo(at(0.3, 0.52));
      tick.lineTo(at(0.44, 0.66));
      tick.lineTo(at(0.7, 0.37));
      p.drawPath(tick);
    } else if (name.startsWith("minus")) {
      p.drawLine(at(0.3, 0.5), at(0.7, 0.5));
    } else if (name.startsWith("xmark")) {
      p.drawLine(at(0.34, 0.34), at(0.66, 0.66));
      p.drawLine(at(0.66, 0.34), at(0.34, 0.66));
    } else if (name.startsWith("exclamationmark")) {
      p.drawLine(at(0.5, 0.27), at(0.5, 0.56));
      p.drawPoint(at(0.5, 0.73));
    } else if (name.startsWith("arrow.triangle.2.circlepath")) {
      QPen thin = mark;
      thin.setWidthF(std::max(1.1, s * 0.08));
      p.setPen(thin);
      const QRectF ring = rectAt(0.27, 0.27, 0.73, 0.73);
      p.drawArc(ring, 30 * 16, 150 * 16);
      p.drawArc(ring, 210 * 16, 150 * 16);
      arrowHead(at(0.3, 0.41), at(0.34, 0.3), s * 0.09);
      arrowHead(at(0.7, 0.59), at(0.66, 0.7), s * 0.09);
    }
  } else if (name == "exclamationmark.triangle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(roundedCornerPath({at(0.5, 0.08), at(0.95, 0.88), at(0.05, 0.88)}, true, s * 0.1));
    p.setPen(mark);
    p.drawLine(at(0.5, 0.36), at(0.5, 0.6));
    p.drawPoint(at(0.5, 0.75));
  } else if (name == "info.circle") {
    p.drawEllipse(rectAt(0.08, 0.08, 0.92, 0.92));
    p.drawLine(at(0.5, 0.45), at(0.5, 0.72));
    p.drawPoint(at(0.5, 0.3));
  } else if (name == "arrow.down.circle") {
    p.drawEllipse(rectAt(0.08, 0.08, 0.92, 0.92));
    p.drawLine(at(0.5, 0.27), at(0.5, 0.72));
    arrowHead(at(0.5, 0.72), at(0.5, 0.27), s * 0.17);
  } else if (name == "arrow.up.arrow.down") {
    p.drawLine(at(0.34, 0.12), at(0.34, 0.86));
    arrowHead(at(0.34, 0.12), at(0.34, 0.86), s * 0.15);
    p.drawLine(at(0.66, 0.14), at(0.66, 0.88));
    arrowHead(at(0.66, 0.88), at(0.66, 0.14), s * 0.15);
  } else if (name == "arrow.left.arrow.right") {
    p.drawLine(at(0.12, 0.34), at(0.86, 0.34));
    arrowHead(at(0.12, 0.34), at(0.86, 0.34), s * 0.15);
    p.drawLine(at(0.14, 0.66), at(0.88, 0.66));
    arrowHead(at(0.88, 0.66), at(0.14, 0.66), s * 0.15);
  } else if (name == "slider.horizontal.3") {
    for (auto [y, knob] : {std::pair{0.24, 0.68}, {0.5, 0.34}, {0.76, 0.58}}) {
      p.drawLine(at(0.1, y), at(0.9, y));
      p.setBrush(color);
      p.drawEllipse(at(knob, y), s * 0.08, s * 0.08);
      p.setBrush(Qt::NoBrush);
    }
  } else if (name == "waveform.path" || name == "waveform.path.ecg") {
    QPainterPath wave;
    if (name == "waveform.path") {
      const double xs[] = {0.1, 0.22, 0.34, 0.46, 0.58, 0.7, 0.82, 0.9};
      const double ys[] = {0.5, 0.36, 0.7, 0.18, 0.82, 0.3, 0.62, 0.5};
      wave.moveTo(at(xs[0], ys[0]));
      for (int i = 1; i < 8; ++i) wave.lineTo(at(xs[i], ys[i]));
    } else {
      wave.moveTo(at(0.06, 0.56));
      wave.lineTo(at(0.3, 0.56));
      wave.lineTo(at(0.4, 0.22));
      wave.lineTo(at(0.54, 0.84));
      wave.lineTo(at(0.64, 0.46));
      wave.lineTo(at(0.94, 0.46));
    }
    p.drawPath(wave);
  } else if (name == "wrench.and.screwdriver") {
    p.drawLine(at(0.2, 0.8), at(0.62, 0.38));
    p.drawEllipse(at(0.7, 0.3), s * 0.13, s * 0.13);
    p.drawLine(at(0.22, 0.22), at(0.8, 0.8));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(at(0.14, 0.14), QSizeF(s * 0.16, s * 0.16)), 1, 1);
  } else if (name == "sparkles") {
    auto star = [&](double cx, double cy, double k) {
      QPainterPath st;
      st.moveTo(at(cx, cy - k));
      st.quadTo(at(cx, cy), at(cx + k, cy));
      st.quadTo(at(cx, cy), at(cx, cy + k));
      st.quadTo(at(cx, cy), at(cx - k, cy));
      st.quadTo(at(cx, cy), at(cx, cy - k));
      p.setBrush(color);
      p.drawPath(st);
    };
    star(0.42, 0.56, 0.34);
    star(0.78, 0.2, 0.16);
  } else if (name == "macwindow.on.rectangle" || name == "rectangle.on.rectangle") {
    // A window in front of another.
    p.drawRoundedRect(rectAt(0.3, 0.1, 0.92, 0.62), s * 0.07, s * 0.07);
    p.drawRoundedRect(rectAt(0.08, 0.36, 0.7, 0.9), s * 0.07, s * 0.07);
    if (name.startsWith("macwindow")) p.drawLine(at(0.08, 0.5), at(0.7, 0.5));
  } else {
    drawn = false;
  }
  p.restore();
  if (drawn) return true;
  if (!hasSymbolGlyph(name)) return false;
  paintSymbol(p, name, r, color);
  return true;
}

}  // namespace tessarin
