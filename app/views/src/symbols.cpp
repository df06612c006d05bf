// Drawn glyphs for the symbol names the engine and the views use: one
// stroke weight, one colour, drawn in a unit square so they scale with the
// badge. A name without a glyph of its own gets the "command" glyph.
//
// Each glyph is a small drawing function; one table maps names to them.
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "tessarin/views/controls.h"

namespace tessarin {
namespace {

// The painter set up for one glyph, and the strokes glyphs are made of, in
// the glyph's unit square.
struct Canvas {
  QPainter& p;
  QColor color;
  double s;       // side of the square, in pixels
  QRectF q;       // the square, centred on the rectangle asked for
  double stroke;  // pen width

  QPointF at(double fx, double fy) const { return QPointF(q.left() + fx * s, q.top() + fy * s); }
  QRectF box(double x0, double y0, double x1, double y1) const { return QRectF(at(x0, y0), at(x1, y1)); }
  void line(double x0, double y0, double x1, double y1) { p.drawLine(at(x0, y0), at(x1, y1)); }
  void rounded(double x0, double y0, double x1, double y1, double radius, bool fill = false) {
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(box(x0, y0, x1, y1), radius * s, radius * s);
    p.setBrush(Qt::NoBrush);
  }
  void circle(double cx, double cy, double radius, bool fill = false) {
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawEllipse(at(cx, cy), radius * s, radius * s);
    p.setBrush(Qt::NoBrush);
  }
  void ellipse(double x0, double y0, double x1, double y1) { p.drawEllipse(box(x0, y0, x1, y1)); }
  void polygon(std::initializer_list<std::pair<double, double>> pts, bool fill, bool closed = true) {
    QPolygonF poly;
    for (const auto& [x, y] : pts) poly << at(x, y);
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    if (closed) p.drawPolygon(poly);
    else p.drawPolyline(poly);
    p.setBrush(Qt::NoBrush);
  }
  // An arc of the circle at (cx, cy), angles in degrees counter-clockwise from three o'clock.
  void arc(double cx, double cy, double radius, double start, double span) {
    p.drawArc(box(cx - radius, cy - radius, cx + radius, cy + radius), int(start * 16), int(span * 16));
  }
  // An arrowhead at the tip, pointing along the angle (degrees, counter-clockwise from three o'clock).
  void head(double tx, double ty, double angle, double size = 0.16) {
    const double a = angle * M_PI / 180;
    for (double side : {150.0, -150.0}) {
      const double b = a + side * M_PI / 180;
      line(tx, ty, tx + size * std::cos(b), ty - size * std::sin(b));
    }
  }
  void text(const QString& t, double scale) {
    p.setFont(monospacedFont(s * scale, Weight::semibold));
    p.drawText(q, Qt::AlignCenter, t);
  }
};

// Parts several glyphs share.

void glass(Canvas& c, double cx, double cy, double rad) {
  c.circle(cx, cy, rad);
  c.line(cx + rad * 0.72, cy + rad * 0.72, cx + rad * 1.65, cy + rad * 1.65);
}

void page(Canvas& c, double x0 = 0.22, double y0 = 0.08, double x1 = 0.8, double y1 = 0.92) {
  const double fold = (x1 - x0) * 0.34;
  c.polygon({{x0, y0}, {x1 - fold, y0}, {x1, y0 + fold}, {x1, y1}, {x0, y1}}, false);
}

void folderShape(Canvas& c) {
  c.polygon({{0.08, 0.24}, {0.4, 0.24}, {0.48, 0.34}, {0.92, 0.34}, {0.92, 0.84}, {0.08, 0.84}}, false);
}

void gearShape(Canvas& c, double cx, double cy, double radius) {
  c.circle(cx, cy, radius);
  c.circle(cx, cy, radius * 0.37);
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    c.line(cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * 1.4 * std::cos(a),
           cy + radius * 1.4 * std::sin(a));
  }
}

void windowFrame(Canvas& c) {
  c.rounded(0.08, 0.18, 0.92, 0.82, 0.08);
  c.line(0.08, 0.34, 0.92, 0.34);
}

void plusBadge(Canvas& c, double cx, double cy) {
  c.line(cx - 0.13, cy, cx + 0.13, cy);
  c.line(cx, cy - 0.13, cx, cy + 0.13);
}

void monitor(Canvas& c, double x0, double y0, double x1, double y1) {
  c.rounded(x0, y0, x1, y1, 0.05);
  const double mid = (x0 + x1) / 2;
  c.line(mid, y1, mid, y1 + 0.1);
  c.line(mid - 0.12, y1 + 0.1, mid + 0.12, y1 + 0.1);
}

void driveShape(Canvas& c) {
  c.rounded(0.08, 0.3, 0.92, 0.72, 0.08);
  c.line(0.08, 0.56, 0.92, 0.56);
  c.circle(0.76, 0.64, 0.035, true);
}

// From the right, along the bottom, up and back to the left, ending in a head.
void uturn(Canvas& c, double x0, double y0, double x1, double y1) {
  QPainterPath path(c.at(x1, y1));
  path.lineTo(c.at(x0 + (y1 - y0) / 2, y1));
  path.arcTo(c.box(x0, y0, x0 + (y1 - y0), y1), 270, -180);
  path.lineTo(c.at(x1 - 0.05, y0));
  c.p.drawPath(path);
  c.head(x0 + (y1 - y0) / 2 - 0.02, y0, 180, 0.14);
}

// The screen, and the part of it the window takes (in unit coordinates).
void tile(Canvas& c, double x0, double y0, double x1, double y1) {
  const QRectF fill(QPointF(x0, y0), QPointF(x1, y1));
  c.rounded(0.08, 0.18, 0.92, 0.82, 0.06);
  const QRectF inner = c.box(0.14, 0.24, 0.86, 0.76);
  const QRectF part(inner.left() + fill.left() * inner.width(), inner.top() + fill.top() * inner.height(),
                    fill.width() * inner.width(), fill.height() * inner.height());
  c.p.fillRect(part, c.color);
}

// The glyphs.

// A key with a prompt: "run something".
void command(Canvas& c) {
  c.rounded(0.12, 0.12, 0.88, 0.88, 0.18);
  c.polygon({{0.36, 0.34}, {0.54, 0.5}, {0.36, 0.66}}, false, false);
  c.line(0.58, 0.66, 0.68, 0.66);
}

void search(Canvas& c) { glass(c, 0.42, 0.42, 0.27); }

void textSearch(Canvas& c) {
  c.line(0.3, 0.32, 0.55, 0.32);
  c.line(0.3, 0.48, 0.5, 0.48);
  glass(c, 0.6, 0.66, 0.14);
}

void docSearch(Canvas& c) {
  page(c);
  textSearch(c);
}

void folder(Canvas& c) { folderShape(c); }

void folderGear(Canvas& c) {
  folderShape(c);
  gearShape(c, 0.7, 0.62, 0.09);
}

void terminal(Canvas& c) {
  c.rounded(0.08, 0.16, 0.92, 0.84, 0.1);
  c.line(0.25, 0.38, 0.38, 0.5);
  c.line(0.38, 0.5, 0.25, 0.62);
  c.line(0.46, 0.64, 0.66, 0.64);
}

void clipboard(Canvas& c) {
  c.rounded(0.2, 0.16, 0.8, 0.92, 0.08);
  c.rounded(0.36, 0.08, 0.64, 0.24, 0.04, true);
}

void globe(Canvas& c) {
  c.ellipse(0.1, 0.1, 0.9, 0.9);
  c.ellipse(0.32, 0.1, 0.68, 0.9);
  c.line(0.1, 0.5, 0.9, 0.5);
}

void network(Canvas& c) {
  c.rounded(0.36, 0.1, 0.64, 0.32, 0.04);
  c.rounded(0.08, 0.68, 0.36, 0.9, 0.04);
  c.rounded(0.64, 0.68, 0.92, 0.9, 0.04);
  c.line(0.5, 0.32, 0.5, 0.5);
  c.line(0.22, 0.5, 0.78, 0.5);
  c.line(0.22, 0.5, 0.22, 0.68);
  c.line(0.78, 0.5, 0.78, 0.68);
}

void braces(Canvas& c) { c.text(QStringLiteral("{}"), 0.62); }
void code(Canvas& c) { c.text(QStringLiteral("</>"), 0.46); }

void window(Canvas& c) { windowFrame(c); }

void windowPlus(Canvas& c) {
  windowFrame(c);
  plusBadge(c, 0.5, 0.58);
}

// A window in front of another.
void windowOnWindow(Canvas& c) {
  c.rounded(0.3, 0.1, 0.92, 0.6, 0.07);
  c.rounded(0.08, 0.38, 0.7, 0.9, 0.07);
  c.line(0.08, 0.52, 0.7, 0.52);
}

void tileSplit3(Canvas& c) {
  c.rounded(0.08, 0.18, 0.92, 0.82, 0.06);
  c.line(0.36, 0.18, 0.36, 0.82);
  c.line(0.64, 0.18, 0.64, 0.82);
}

// Three windows; the fourth place holds a window or a plus.
void tileGroupOf(Canvas& c, bool plus) {
  c.rounded(0.08, 0.14, 0.56, 0.5, 0.05);
  c.rounded(0.08, 0.6, 0.42, 0.88, 0.05);
  c.rounded(0.52, 0.6, 0.92, 0.88, 0.05);
  if (plus) plusBadge(c, 0.76, 0.32);
  else c.rounded(0.66, 0.14, 0.92, 0.5, 0.05);
}
void tileGroup(Canvas& c) { tileGroupOf(c, false); }
void tileGroupPlus(Canvas& c) { tileGroupOf(c, true); }

void grid(Canvas& c) {
  for (double x : {0.1, 0.56})
    for (double y : {0.1, 0.56}) c.rounded(x, y, x + 0.34, y + 0.34, 0.08);
}

void lock(Canvas& c) {
  c.arc(0.5, 0.42, 0.18, 0, 180);
  c.line(0.32, 0.42, 0.32, 0.48);
  c.line(0.68, 0.42, 0.68, 0.48);
  c.rounded(0.22, 0.48, 0.78, 0.9, 0.08, true);
}

void shield(Canvas& c) {
  QPainterPath shield(c.at(0.5, 0.08));
  shield.lineTo(c.at(0.86, 0.2));
  shield.quadTo(c.at(0.86, 0.72), c.at(0.5, 0.92));
  shield.quadTo(c.at(0.14, 0.72), c.at(0.14, 0.2));
  shield.closeSubpath();
  c.p.drawPath(shield);
  c.p.drawRect(c.box(0.38, 0.46, 0.62, 0.66));
}

void pin(Canvas& c) {
  c.circle(0.5, 0.28, 0.2, true);
  c.line(0.5, 0.48, 0.5, 0.92);
}

void pinSlash(Canvas& c) {
  pin(c);
  c.line(0.14, 0.12, 0.86, 0.84);
}

void gear(Canvas& c) { gearShape(c, 0.5, 0.5, 0.3); }

void trash(Canvas& c) {
  c.line(0.16, 0.24, 0.84, 0.24);
  c.line(0.4, 0.12, 0.6, 0.12);
  c.polygon({{0.24, 0.24}, {0.3, 0.9}, {0.7, 0.9}, {0.76, 0.24}}, false, false);
}

void power(Canvas& c) {
  c.arc(0.5, 0.54, 0.34, 120, -300);
  c.line(0.5, 0.1, 0.5, 0.5);
}

void moon(Canvas& c) {
  QPainterPath moon;
  moon.addEllipse(c.box(0.14, 0.14, 0.86, 0.86));
  QPainterPath cut;
  cut.addEllipse(c.box(0.34, 0.02, 1.0, 0.68));
  c.p.drawPath(moon.subtracted(cut));
}

void equals(Canvas& c) {
  c.rounded(0.12, 0.12, 0.88, 0.88, 0.16);
  c.line(0.32, 0.42, 0.68, 0.42);
  c.line(0.32, 0.58, 0.68, 0.58);
}

void app(Canvas& c) { c.rounded(0.14, 0.14, 0.86, 0.86, 0.18); }

// An application that is not installed: its outline, dashed.
void appDashed(Canvas& c) {
  c.p.setPen(QPen(c.color, c.stroke, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
  app(c);
}

// An arrow out of a square; the application's square is rounder.
void arrowOutOf(Canvas& c, double corner) {
  c.rounded(0.12, 0.12, 0.88, 0.88, corner);
  c.line(0.36, 0.64, 0.64, 0.36);
  c.polygon({{0.42, 0.36}, {0.64, 0.36}, {0.64, 0.58}}, false, false);
}
void appArrow(Canvas& c) { arrowOutOf(c, 0.2); }
void squareArrow(Canvas& c) { arrowOutOf(c, 0.08); }

void clock(Canvas& c) {
  c.ellipse(0.1, 0.1, 0.9, 0.9);
  c.line(0.5, 0.5, 0.5, 0.26);
  c.line(0.5, 0.5, 0.68, 0.58);
}

void doc(Canvas& c) {
  page(c);
  c.line(0.32, 0.48, 0.68, 0.48);
  c.line(0.32, 0.64, 0.68, 0.64);
}

void docs(Canvas& c) {
  c.polygon({{0.14, 0.24}, {0.14, 0.92}, {0.62, 0.92}}, false, false);
  page(c, 0.3, 0.08, 0.86, 0.8);
}

void docPlus(Canvas& c) {
  c.line(0.12, 0.26, 0.7, 0.26);
  c.line(0.12, 0.44, 0.7, 0.44);
  c.line(0.12, 0.62, 0.44, 0.62);
  plusBadge(c, 0.72, 0.72);
}

void display(Canvas& c) { monitor(c, 0.08, 0.16, 0.92, 0.7); }

void display2(Canvas& c) {
  monitor(c, 0.04, 0.26, 0.5, 0.62);
  monitor(c, 0.5, 0.18, 0.96, 0.54);
}

void halfCircle(Canvas& c) {
  c.ellipse(0.12, 0.12, 0.88, 0.88);
  c.p.setBrush(c.color);
  c.p.drawPie(c.box(0.12, 0.12, 0.88, 0.88), 90 * 16, 180 * 16);
}

void eyeSlash(Canvas& c) {
  QPainterPath eye(c.at(0.08, 0.5));
  eye.quadTo(c.at(0.5, 0.12), c.at(0.92, 0.5));
  eye.quadTo(c.at(0.5, 0.88), c.at(0.08, 0.5));
  c.p.drawPath(eye);
  c.circle(0.5, 0.5, 0.12);
  c.line(0.16, 0.16, 0.84, 0.84);
}

void restart(Canvas& c) {
  c.arc(0.5, 0.5, 0.36, 60, -330);
  c.head(0.68, 0.19, 150);
}

void reload(Canvas& c) {
  c.arc(0.5, 0.5, 0.34, 20, 140);
  c.arc(0.5, 0.5, 0.34, 200, 140);
  c.head(0.18, 0.38, 240, 0.14);
  c.head(0.82, 0.62, 60, 0.14);
}

void eraser(Canvas& c) {
  c.polygon({{0.12, 0.62}, {0.5, 0.24}, {0.84, 0.58}, {0.52, 0.9}, {0.4, 0.9}}, false);
  c.line(0.3, 0.44, 0.66, 0.8);
  c.line(0.52, 0.9, 0.9, 0.9);
}

void mouse(Canvas& c) {
  c.rounded(0.28, 0.1, 0.72, 0.9, 0.22);
  c.line(0.5, 0.2, 0.5, 0.36);
}

void upDown(Canvas& c) {
  c.ellipse(0.1, 0.1, 0.9, 0.9);
  c.line(0.5, 0.24, 0.5, 0.76);
  c.head(0.5, 0.24, 90, 0.12);
  c.head(0.5, 0.76, 270, 0.12);
}

void stethoscope(Canvas& c) {
  QPainterPath tube(c.at(0.2, 0.1));
  tube.lineTo(c.at(0.2, 0.34));
  tube.quadTo(c.at(0.2, 0.58), c.at(0.38, 0.58));
  tube.quadTo(c.at(0.56, 0.58), c.at(0.56, 0.34));
  tube.lineTo(c.at(0.56, 0.1));
  tube.moveTo(c.at(0.38, 0.58));
  tube.lineTo(c.at(0.38, 0.74));
  tube.quadTo(c.at(0.38, 0.9), c.at(0.56, 0.9));
  tube.quadTo(c.at(0.76, 0.9), c.at(0.76, 0.72));
  c.p.drawPath(tube);
  c.circle(0.76, 0.62, 0.1);
}

void expand(Canvas& c) {
  c.line(0.2, 0.2, 0.8, 0.8);
  c.head(0.2, 0.2, 135);
  c.head(0.8, 0.8, 315);
}

void undo(Canvas& c) { uturn(c, 0.14, 0.3, 0.86, 0.74); }

void undoSquare(Canvas& c) {
  c.rounded(0.08, 0.08, 0.92, 0.92, 0.1);
  uturn(c, 0.24, 0.34, 0.76, 0.7);
}

void arrowRight(Canvas& c) {
  c.line(0.14, 0.5, 0.84, 0.5);
  c.head(0.84, 0.5, 0, 0.28);
}

void wifi(Canvas& c) {
  c.arc(0.5, 0.78, 0.62, 45, 90);
  c.arc(0.5, 0.78, 0.42, 45, 90);
  c.arc(0.5, 0.78, 0.22, 45, 90);
  c.circle(0.5, 0.8, 0.05, true);
}

void radiowaves(Canvas& c) {
  c.circle(0.5, 0.42, 0.07, true);
  c.line(0.5, 0.5, 0.5, 0.9);
  c.arc(0.5, 0.42, 0.22, 120, 120);
  c.arc(0.5, 0.42, 0.22, -60, 120);
  c.arc(0.5, 0.42, 0.4, 125, 110);
  c.arc(0.5, 0.42, 0.4, -55, 110);
}

void speaker(Canvas& c) {
  c.polygon({{0.1, 0.38}, {0.26, 0.38}, {0.46, 0.2}, {0.46, 0.8}, {0.26, 0.62}, {0.1, 0.62}}, true);
  c.arc(0.46, 0.5, 0.18, -50, 100);
  c.arc(0.46, 0.5, 0.34, -50, 100);
}

void keyboard(Canvas& c) {
  c.rounded(0.06, 0.24, 0.94, 0.76, 0.08);
  for (double x : {0.22, 0.38, 0.54, 0.7}) {
    c.line(x, 0.4, x + 0.06, 0.4);
    c.line(x + 0.04, 0.52, x + 0.1, 0.52);
  }
  c.line(0.3, 0.64, 0.7, 0.64);
}

void hand(Canvas& c) {
  for (double x : {0.34, 0.46, 0.58, 0.7}) c.line(x, 0.5, x, x == 0.46 || x == 0.58 ? 0.12 : 0.2);
  c.polygon({{0.28, 0.5}, {0.28, 0.72}, {0.42, 0.9}, {0.68, 0.9}, {0.76, 0.72}, {0.76, 0.46}}, false, false);
  c.line(0.28, 0.6, 0.16, 0.44);
}

void internalDrive(Canvas& c) { driveShape(c); }

void externalDrive(Canvas& c) {
  driveShape(c);
  c.polygon({{0.3, 0.16}, {0.42, 0.24}, {0.62, 0.04}}, false, false);
}

void paintbrush(Canvas& c) {
  c.line(0.82, 0.12, 0.46, 0.56);
  c.polygon({{0.46, 0.56}, {0.3, 0.6}, {0.18, 0.88}, {0.44, 0.76}, {0.5, 0.62}}, true);
}

void battery(Canvas& c) {
  c.rounded(0.06, 0.3, 0.84, 0.7, 0.08);
  c.line(0.9, 0.42, 0.9, 0.58);
  c.rounded(0.14, 0.38, 0.76, 0.62, 0.03, true);
}

void person(Canvas& c) {
  c.circle(0.4, 0.3, 0.16);
  c.arc(0.4, 0.9, 0.3, 0, 180);
  c.circle(0.76, 0.62, 0.08);
  c.line(0.76, 0.7, 0.76, 0.92);
  c.line(0.76, 0.84, 0.84, 0.84);
}

void bookmark(Canvas& c) { c.polygon({{0.24, 0.08}, {0.76, 0.08}, {0.76, 0.92}, {0.5, 0.7}, {0.24, 0.92}}, true); }

void tag(Canvas& c) {
  c.polygon({{0.1, 0.1}, {0.52, 0.1}, {0.92, 0.5}, {0.52, 0.9}, {0.1, 0.48}}, false);
  c.circle(0.3, 0.3, 0.06, true);
}

void cross(Canvas& c) {
  c.line(0.34, 0.34, 0.66, 0.66);
  c.line(0.66, 0.34, 0.34, 0.66);
}
void squareOutline(Canvas& c) { c.rounded(0.1, 0.1, 0.9, 0.9, 0.12); }

void xmarkCircle(Canvas& c) {
  c.ellipse(0.1, 0.1, 0.9, 0.9);
  cross(c);
}

void xmarkSquare(Canvas& c) {
  squareOutline(c);
  cross(c);
}

void minusSquare(Canvas& c) {
  squareOutline(c);
  c.line(0.3, 0.5, 0.7, 0.5);
}

void exclamation(Canvas& c) {
  c.polygon({{0.34, 0.08}, {0.66, 0.08}, {0.92, 0.34}, {0.92, 0.66}, {0.66, 0.92}, {0.34, 0.92}, {0.08, 0.66},
             {0.08, 0.34}},
            false);
  c.line(0.5, 0.26, 0.5, 0.56);
  c.circle(0.5, 0.72, 0.04, true);
}

void warning(Canvas& c) {
  c.polygon({{0.5, 0.1}, {0.92, 0.86}, {0.08, 0.86}}, false);
  c.line(0.5, 0.38, 0.5, 0.6);
  c.circle(0.5, 0.73, 0.04, true);
}

void info(Canvas& c) {
  c.ellipse(0.08, 0.08, 0.92, 0.92);
  c.line(0.5, 0.46, 0.5, 0.72);
  c.circle(0.5, 0.3, 0.045, true);
}

void cloud(Canvas& c) {
  QPainterPath cloud;
  cloud.addEllipse(c.box(0.1, 0.4, 0.42, 0.72));
  cloud.addEllipse(c.box(0.28, 0.22, 0.7, 0.64));
  cloud.addEllipse(c.box(0.56, 0.36, 0.9, 0.72));
  cloud.setFillRule(Qt::WindingFill);
  c.p.drawPath(cloud.simplified());
}

void cloudDownload(Canvas& c) {
  cloud(c);
  c.line(0.5, 0.52, 0.5, 0.92);
  c.head(0.5, 0.92, -90, 0.14);
}

void photo(Canvas& c) {
  c.rounded(0.08, 0.18, 0.92, 0.82, 0.08);
  c.polygon({{0.16, 0.74}, {0.4, 0.46}, {0.56, 0.62}, {0.66, 0.52}, {0.84, 0.74}}, false, false);
  c.circle(0.68, 0.34, 0.07);
}

void link(Canvas& c) {
  const double s = c.s;
  c.p.save();
  c.p.translate(c.q.center());
  c.p.rotate(-45);
  c.p.drawRoundedRect(QRectF(-0.44 * s, -0.13 * s, 0.5 * s, 0.26 * s), 0.13 * s, 0.13 * s);
  c.p.drawRoundedRect(QRectF(-0.06 * s, -0.13 * s, 0.5 * s, 0.26 * s), 0.13 * s, 0.13 * s);
  c.p.restore();
}

void play(Canvas& c) { c.polygon({{0.28, 0.14}, {0.84, 0.5}, {0.28, 0.86}}, true); }

void bolt(Canvas& c) {
  c.polygon({{0.58, 0.06}, {0.2, 0.56}, {0.48, 0.56}, {0.4, 0.94}, {0.8, 0.42}, {0.52, 0.42}}, true);
}

using Draw = void (*)(Canvas&);

struct Named {
  const char* name;
  Draw draw;
};

// Every name with a glyph of its own.
constexpr Named kGlyphs[] = {
    // Window layouts: which part of the screen the window takes.
    {"rectangle.lefthalf.filled", [](Canvas& c) { tile(c, 0, 0, 0.5, 1); }},
    {"rectangle.righthalf.filled", [](Canvas& c) { tile(c, 0.5, 0, 1, 1); }},
    {"rectangle.tophalf.filled", [](Canvas& c) { tile(c, 0, 0, 1, 0.5); }},
    {"rectangle.bottomhalf.filled", [](Canvas& c) { tile(c, 0, 0.5, 1, 1); }},
    {"rectangle.inset.topleft.filled", [](Canvas& c) { tile(c, 0, 0, 0.5, 0.5); }},
    {"rectangle.inset.topright.filled", [](Canvas& c) { tile(c, 0.5, 0, 1, 0.5); }},
    {"rectangle.inset.bottomleft.filled", [](Canvas& c) { tile(c, 0, 0.5, 0.5, 1); }},
    {"rectangle.inset.bottomright.filled", [](Canvas& c) { tile(c, 0.5, 0.5, 1, 1); }},
    {"rectangle.lefthalf.inset.filled", [](Canvas& c) { tile(c, 0, 0, 2.0 / 3, 1); }},
    {"rectangle.righthalf.inset.filled", [](Canvas& c) { tile(c, 1.0 / 3, 0, 1, 1); }},
    {"rectangle.center.inset.filled", [](Canvas& c) { tile(c, 0.25, 0.2, 0.75, 0.8); }},
    {"rectangle.inset.filled", [](Canvas& c) { tile(c, 0.1, 0.12, 0.9, 0.88); }},
    {"rectangle.split.3x1", tileSplit3},
    {"rectangle.3.group", tileGroup},
    {"rectangle.3.group.fill", tileGroup},
    {"rectangle.3.group.badge.plus", tileGroupPlus},
    {"command", command},
    {"magnifyingglass", search},
    {"doc.text.magnifyingglass", docSearch},
    {"text.magnifyingglass", textSearch},
    {"folder", folder},
    {"folder.fill", folder},
    {"folder.badge.gearshape", folderGear},
    {"terminal", terminal},
    {"terminal.fill", terminal},
    {"doc.on.clipboard", clipboard},
    {"clipboard", clipboard},
    {"globe", globe},
    {"safari", globe},
    {"safari.fill", globe},
    {"network", network},
    {"curlybraces", braces},
    {"chevron.left.forwardslash.chevron.right", code},
    {"macwindow", window},
    {"macwindow.badge.plus", windowPlus},
    {"macwindow.on.rectangle", windowOnWindow},
    {"square.grid.2x2", grid},
    {"lock", lock},
    {"lock.fill", lock},
    {"lock.shield", shield},
    {"pin", pin},
    {"pin.fill", pin},
    {"pin.slash", pinSlash},
    {"gearshape", gear},
    {"gearshape.fill", gear},
    {"gear", gear},
    {"trash", trash},
    {"trash.fill", trash},
    {"power", power},
    {"moon.zzz.fill", moon},
    {"moon", moon},
    {"equal.square.fill", equals},
    {"plus.forwardslash.minus", equals},
    {"function", equals},
    {"app", app},
    {"square", app},
    {"app.dashed", appDashed},
    {"arrow.up.forward.app.fill", appArrow},
    {"arrow.up.forward.square", squareArrow},
    {"clock", clock},
    {"doc", doc},
    {"doc.text", doc},
    {"doc.text.fill", doc},
    {"doc.plaintext", doc},
    {"text", doc},
    {"doc.on.doc", docs},
    {"doc.on.doc.fill", docs},
    {"text.badge.plus", docPlus},
    {"display", display},
    {"display.2", display2},
    {"circle.lefthalf.filled", halfCircle},
    {"eye.slash.fill", eyeSlash},
    {"eye.slash", eyeSlash},
    {"arrow.clockwise.circle.fill", restart},
    {"arrow.clockwise", restart},
    {"arrow.triangle.2.circlepath", reload},
    {"eraser.fill", eraser},
    {"eraser", eraser},
    {"computermouse.fill", mouse},
    {"computermouse", mouse},
    {"arrow.up.and.down.circle", upDown},
    {"stethoscope", stethoscope},
    {"arrow.up.left.and.arrow.down.right", expand},
    {"arrow.uturn.left", undo},
    {"arrow.uturn.backward", undo},
    {"arrow.uturn.backward.square", undoSquare},
    {"arrow.right", arrowRight},
    {"wifi", wifi},
    {"antenna.radiowaves.left.and.right", radiowaves},
    {"speaker.wave.2.fill", speaker},
    {"speaker.wave.2", speaker},
    {"keyboard", keyboard},
    {"hand.raised.fill", hand},
    {"hand.raised", hand},
    {"externaldrive.badge.checkmark", externalDrive},
    {"internaldrive.fill", internalDrive},
    {"internaldrive", internalDrive},
    {"externaldrive", internalDrive},
    {"paintbrush.fill", paintbrush},
    {"paintbrush", paintbrush},
    {"battery.100", battery},
    {"person.badge.key.fill", person},
    {"bookmark.fill", bookmark},
    {"bookmark", bookmark},
    {"tag.fill", tag},
    {"tag", tag},
    {"xmark.circle", xmarkCircle},
    {"xmark.square", xmarkSquare},
    {"minus.square", minusSquare},
    {"exclamationmark.octagon.fill", exclamation},
    {"exclamationmark.octagon", exclamation},
    {"exclamationmark.triangle", warning},
    {"exclamationmark.triangle.fill", warning},
    {"info.circle", info},
    {"icloud", cloud},
    {"icloud.and.arrow.down", cloudDownload},
    {"photo.on.rectangle", photo},
    {"photo", photo},
    {"link", link},
    {"play.fill", play},
    {"play", play},
    {"bolt.fill", bolt},
    {"bolt", bolt},
    {"bolt.circle.fill", bolt},
};

// The drawing for the name, or nothing for a name without a glyph of its own.
Draw lookup(const QString& name) {
  for (const auto& [n, draw] : kGlyphs)
    if (name == QLatin1String(n)) return draw;
  return nullptr;
}

}  // namespace

bool hasSymbolGlyph(const QString& name) { return lookup(name) != nullptr; }

void paintSymbol(QPainter& p, const QString& name, const QRectF& r, const QColor& color) {
  if (r.width() <= 0 || r.height() <= 0) return;
  const Draw draw = lookup(name);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(r.width(), r.height());
  const QRectF q(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  Canvas c{p, color, s, q, std::max(1.2, s * 0.09)};
  p.setPen(QPen(color, c.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  (draw ? draw : command)(c);
  p.restore();
}

}  // namespace tessarin
