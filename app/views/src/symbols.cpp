// Drawn glyphs for the symbol names the engine and the views use: one
// stroke weight, one colour, drawn in a unit square so they scale with the
// badge. A name without a glyph of its own gets the "command" glyph.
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

enum class Glyph {
  command, search, docSearch, folder, folderGear, terminal, clipboard, globe, network, braces, code, window,
  windowPlus, tile, tileSplit3, tileGroup, tileGroupPlus, lock, shield, pin, pinSlash, gear, trash, power, moon,
  equals, app, appArrow, squareArrow, clock, doc, docs, docPlus, display, display2, halfCircle, eyeSlash, restart,
  reload, eraser, mouse, upDown, stethoscope, expand, undo, undoSquare, wifi, radiowaves, speaker, keyboard, hand,
  externalDrive, internalDrive, paintbrush, battery, person, bookmark, tag, xmarkCircle, xmarkSquare, minusSquare,
  exclamation, warning, cloud, cloudDownload, photo, link, play, bolt, windowOnWindow, grid, info,
  arrowRight, appDashed,
};

struct Lookup {
  Glyph glyph;
  bool known;
  // For the tile glyph: the filled part of the window, in unit coordinates.
  QRectF fill;
};

Lookup lookup(const QString& n) {
  auto tile = [](double x0, double y0, double x1, double y1) {
    return Lookup{Glyph::tile, true, QRectF(QPointF(x0, y0), QPointF(x1, y1))};
  };
  // Window layouts: which part of the screen the window takes.
  if (n == QLatin1String("rectangle.lefthalf.filled")) return tile(0, 0, 0.5, 1);
  if (n == QLatin1String("rectangle.righthalf.filled")) return tile(0.5, 0, 1, 1);
  if (n == QLatin1String("rectangle.tophalf.filled")) return tile(0, 0, 1, 0.5);
  if (n == QLatin1String("rectangle.bottomhalf.filled")) return tile(0, 0.5, 1, 1);
  if (n == QLatin1String("rectangle.inset.topleft.filled")) return tile(0, 0, 0.5, 0.5);
  if (n == QLatin1String("rectangle.inset.topright.filled")) return tile(0.5, 0, 1, 0.5);
  if (n == QLatin1String("rectangle.inset.bottomleft.filled")) return tile(0, 0.5, 0.5, 1);
  if (n == QLatin1String("rectangle.inset.bottomright.filled")) return tile(0.5, 0.5, 1, 1);
  if (n == QLatin1String("rectangle.lefthalf.inset.filled")) return tile(0, 0, 2.0 / 3, 1);
  if (n == QLatin1String("rectangle.righthalf.inset.filled")) return tile(1.0 / 3, 0, 1, 1);
  if (n == QLatin1String("rectangle.center.inset.filled")) return tile(0.25, 0.2, 0.75, 0.8);
  if (n == QLatin1String("rectangle.inset.filled")) return tile(0.1, 0.12, 0.9, 0.88);
  struct Named {
    const char* name;
    Glyph glyph;
  };
  static constexpr Named kNamed[] = {
      {"command", Glyph::command}, {"magnifyingglass", Glyph::search},
      {"doc.text.magnifyingglass", Glyph::docSearch}, {"text.magnifyingglass", Glyph::docSearch},
      {"folder", Glyph::folder}, {"folder.fill", Glyph::folder}, {"folder.badge.gearshape", Glyph::folderGear},
      {"terminal", Glyph::terminal}, {"terminal.fill", Glyph::terminal}, {"doc.on.clipboard", Glyph::clipboard},
      {"clipboard", Glyph::clipboard}, {"globe", Glyph::globe}, {"safari", Glyph::globe},
      {"safari.fill", Glyph::globe}, {"network", Glyph::network}, {"curlybraces", Glyph::braces},
      {"chevron.left.forwardslash.chevron.right", Glyph::code}, {"macwindow", Glyph::window},
      {"macwindow.badge.plus", Glyph::windowPlus}, {"rectangle.split.3x1", Glyph::tileSplit3},
      {"rectangle.3.group", Glyph::tileGroup}, {"rectangle.3.group.fill", Glyph::tileGroup},
      {"rectangle.3.group.badge.plus", Glyph::tileGroupPlus}, {"lock", Glyph::lock}, {"lock.fill", Glyph::lock},
      {"lock.shield", Glyph::shield}, {"pin", Glyph::pin}, {"pin.fill", Glyph::pin},
      {"pin.slash", Glyph::pinSlash}, {"gearshape", Glyph::gear}, {"gearshape.fill", Glyph::gear},
      {"gear", Glyph::gear}, {"trash", Glyph::trash}, {"trash.fill", Glyph::trash}, {"power", Glyph::power},
      {"moon.zzz.fill", Glyph::moon}, {"moon", Glyph::moon}, {"equal.square.fill", Glyph::equals},
      {"plus.forwardslash.minus", Glyph::equals}, {"function", Glyph::equals}, {"app", Glyph::app},
      {"square", Glyph::app}, {"arrow.up.forward.app.fill", Glyph::appArrow},
      {"arrow.up.forward.square", Glyph::squareArrow}, {"clock", Glyph::clock}, {"doc", Glyph::doc},
      {"doc.text", Glyph::doc}, {"doc.text.fill", Glyph::doc}, {"doc.plaintext", Glyph::doc}, {"text", Glyph::doc},
      {"doc.on.doc", Glyph::docs}, {"doc.on.doc.fill", Glyph::docs}, {"text.badge.plus", Glyph::docPlus},
      {"display", Glyph::display}, {"display.2", Glyph::display2}, {"circle.lefthalf.filled", Glyph::halfCircle},
      {"eye.slash.fill", Glyph::eyeSlash}, {"eye.slash", Glyph::eyeSlash},
      {"arrow.clockwise.circle.fill", Glyph::restart}, {"arrow.clockwise", Glyph::restart},
      {"arrow.triangle.2.circlepath", Glyph::reload}, {"eraser.fill", Glyph::eraser}, {"eraser", Glyph::eraser},
      {"computermouse.fill", Glyph::mouse}, {"computermouse", Glyph::mouse},
      {"arrow.up.and.down.circle", Glyph::upDown}, {"stethoscope", Glyph::stethoscope},
      {"arrow.up.left.and.arrow.down.right", Glyph::expand}, {"arrow.uturn.left", Glyph::undo},
      {"arrow.uturn.backward", Glyph::undo}, {"arrow.uturn.backward.square", Glyph::undoSquare},
      {"wifi", Glyph::wifi}, {"antenna.radiowaves.left.and.right", Glyph::radiowaves},
      {"speaker.wave.2.fill", Glyph::speaker}, {"speaker.wave.2", Glyph::speaker}, {"keyboard", Glyph::keyboard},
      {"hand.raised.fill", Glyph::hand}, {"hand.raised", Glyph::hand},
      {"externaldrive.badge.checkmark", Glyph::externalDrive}, {"internaldrive.fill", Glyph::internalDrive},
      {"internaldrive", Glyph::internalDrive}, {"externaldrive", Glyph::internalDrive},
      {"paintbrush.fill", Glyph::paintbrush}, {"paintbrush", Glyph::paintbrush}, {"battery.100", Glyph::battery},
      {"person.badge.key.fill", Glyph::person}, {"bookmark.fill", Glyph::bookmark}, {"bookmark", Glyph::bookmark},
      {"tag.fill", Glyph::tag}, {"tag", Glyph::tag}, {"xmark.circle", Glyph::xmarkCircle},
      {"xmark.square", Glyph::xmarkSquare}, {"minus.square", Glyph::minusSquare},
      {"exclamationmark.octagon.fill", Glyph::exclamation}, {"exclamationmark.octagon", Glyph::exclamation},
      {"exclamationmark.triangle", Glyph::warning}, {"exclamationmark.triangle.fill", Glyph::warning},
      {"icloud", Glyph::cloud}, {"icloud.and.arrow.down", Glyph::cloudDownload},
      {"photo.on.rectangle", Glyph::photo}, {"photo", Glyph::photo}, {"link", Glyph::link},
      {"play.fill", Glyph::play}, {"play", Glyph::play}, {"bolt.fill", Glyph::bolt}, {"bolt", Glyph::bolt},
      {"bolt.circle.fill", Glyph::bolt}, {"macwindow.on.rectangle", Glyph::windowOnWindow},
      {"square.grid.2x2", Glyph::grid}, {"info.circle", Glyph::info},
      {"arrow.right", Glyph::arrowRight}, {"app.dashed", Glyph::appDashed},
  };
  for (const auto& [named, glyph] : kNamed)
    if (n == QLatin1String(named)) return {glyph, true, {}};
  return {Glyph::command, false, {}};
}

}  // namespace

bool hasSymbolGlyph(const QString& name) { return lookup(name).known; }

void paintSymbol(QPainter& p, const QString& name, const QRectF& r, const QColor& color) {
  if (r.width() <= 0 || r.height() <= 0) return;
  const Lookup g = lookup(name);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(r.width(), r.height());
  const QRectF q(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  const double stroke = std::max(1.2, s * 0.09);
  p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);

  // Drawing in the unit square of the glyph.
  auto at = [&](double fx, double fy) { return QPointF(q.left() + fx * s, q.top() + fy * s); };
  auto box = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
  auto line = [&](double x0, double y0, double x1, double y1) { p.drawLine(at(x0, y0), at(x1, y1)); };
  auto rounded = [&](double x0, double y0, double x1, double y1, double radius, bool fill = false) {
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(box(x0, y0, x1, y1), radius * s, radius * s);
    p.setBrush(Qt::NoBrush);
  };
  auto circle = [&](double cx, double cy, double radius, bool fill = false) {
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawEllipse(at(cx, cy), radius * s, radius * s);
    p.setBrush(Qt::NoBrush);
  };
  auto polygon = [&](std::initializer_list<std::pair<double, double>> pts, bool fill, bool closed = true) {
    QPolygonF poly;
    for (const auto& [x, y] : pts) poly << at(x, y);
    p.setBrush(fill ? QBrush(color) : QBrush(Qt::NoBrush));
    if (closed) p.drawPolygon(poly);
    else p.drawPolyline(poly);
    p.setBrush(Qt::NoBrush);
  };
  // An arc of the circle at (cx, cy), angles in degrees counter-clockwise from three o'clock.
  auto arc = [&](double cx, double cy, double radius, double start, double span) {
    p.drawArc(box(cx - radius, cy - radius, cx + radius, cy + radius), int(start * 16), int(span * 16));
  };
  // An arrowhead at the tip, pointing along the angle (degrees, counter-clockwise from three o'clock).
  auto head = [&](double tx, double ty, double angle, double size = 0.16) {
    const double a = angle * M_PI / 180;
    for (double side : {150.0, -150.0}) {
      const double b = a + side * M_PI / 180;
      line(tx, ty, tx + size * std::cos(b), ty - size * std::sin(b));
    }
  };
  auto text = [&](const QString& t, double scale) {
    p.setFont(monospacedFont(s * scale, Weight::semibold));
    p.drawText(q, Qt::AlignCenter, t);
  };
  auto glass = [&](double cx, double cy, double rad) {
    circle(cx, cy, rad);
    line(cx + rad * 0.72, cy + rad * 0.72, cx + rad * 1.65, cy + rad * 1.65);
  };
  auto page = [&](double x0 = 0.22, double y0 = 0.08, double x1 = 0.8, double y1 = 0.92) {
    const double fold = (x1 - x0) * 0.34;
    polygon({{x0, y0}, {x1 - fold, y0}, {x1, y0 + fold}, {x1, y1}, {x0, y1}}, false);
  };
  auto folder = [&] {
    polygon({{0.08, 0.24}, {0.4, 0.24}, {0.48, 0.34}, {0.92, 0.34}, {0.92, 0.84}, {0.08, 0.84}}, false);
  };
  auto gear = [&](double cx, double cy, double radius) {
    circle(cx, cy, radius);
    circle(cx, cy, radius * 0.37);
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      line(cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * 1.4 * std::cos(a),
           cy + radius * 1.4 * std::sin(a));
    }
  };
  auto windowFrame = [&] {
    rounded(0.08, 0.18, 0.92, 0.82, 0.08);
    line(0.08, 0.34, 0.92, 0.34);
  };
  auto plusBadge = [&](double cx, double cy) {
    line(cx - 0.13, cy, cx + 0.13, cy);
    line(cx, cy - 0.13, cx, cy + 0.13);
  };
  auto monitor = [&](double x0, double y0, double x1, double y1) {
    rounded(x0, y0, x1, y1, 0.05);
    const double mid = (x0 + x1) / 2;
    line(mid, y1, mid, y1 + 0.1);
    line(mid - 0.12, y1 + 0.1, mid + 0.12, y1 + 0.1);
  };
  auto drive = [&] {
    rounded(0.08, 0.3, 0.92, 0.72, 0.08);
    line(0.08, 0.56, 0.92, 0.56);
    circle(0.76, 0.64, 0.035, true);
  };
  auto uturn = [&](double x0, double y0, double x1, double y1) {
    // From the right, along the bottom, up and back to the left, ending in a head.
    QPainterPath path(at(x1, y1));
    path.lineTo(at(x0 + (y1 - y0) / 2, y1));
    path.arcTo(box(x0, y0, x0 + (y1 - y0), y1), 270, -180);
    path.lineTo(at(x1 - 0.05, y0));
    p.drawPath(path);
    head(x0 + (y1 - y0) / 2 - 0.02, y0, 180, 0.14);
  };

  switch (g.glyph) {
    case Glyph::command:
      // A key with a prompt: "run something".
      rounded(0.12, 0.12, 0.88, 0.88, 0.18);
      polygon({{0.36, 0.34}, {0.54, 0.5}, {0.36, 0.66}}, false, false);
      line(0.58, 0.66, 0.68, 0.66);
      break;
    case Glyph::search: glass(0.42, 0.42, 0.27); break;
    case Glyph::docSearch:
      if (name.startsWith(QLatin1String("doc"))) page();
      line(0.3, 0.32, 0.55, 0.32);
      line(0.3, 0.48, 0.5, 0.48);
      glass(0.6, 0.66, 0.14);
      break;
    case Glyph::folder: folder(); break;
    case Glyph::folderGear:
      folder();
      gear(0.7, 0.62, 0.09);
      break;
    case Glyph::terminal:
      rounded(0.08, 0.16, 0.92, 0.84, 0.1);
      line(0.25, 0.38, 0.38, 0.5);
      line(0.38, 0.5, 0.25, 0.62);
      line(0.46, 0.64, 0.66, 0.64);
      break;
    case Glyph::clipboard:
      rounded(0.2, 0.16, 0.8, 0.92, 0.08);
      rounded(0.36, 0.08, 0.64, 0.24, 0.04, true);
      break;
    case Glyph::globe:
      p.drawEllipse(box(0.1, 0.1, 0.9, 0.9));
      p.drawEllipse(box(0.32, 0.1, 0.68, 0.9));
      line(0.1, 0.5, 0.9, 0.5);
      break;
    case Glyph::network:
      rounded(0.36, 0.1, 0.64, 0.32, 0.04);
      rounded(0.08, 0.68, 0.36, 0.9, 0.04);
      rounded(0.64, 0.68, 0.92, 0.9, 0.04);
      line(0.5, 0.32, 0.5, 0.5);
      line(0.22, 0.5, 0.78, 0.5);
      line(0.22, 0.5, 0.22, 0.68);
      line(0.78, 0.5, 0.78, 0.68);
      break;
    case Glyph::braces: text(QStringLiteral("{}"), 0.62); break;
    case Glyph::code: text(QStringLiteral("</>"), 0.46); break;
    case Glyph::window: windowFrame(); break;
    case Glyph::windowPlus:
      windowFrame();
      plusBadge(0.5, 0.58);
      break;
    case Glyph::tile: {
      // The screen, and the part of it the window takes.
      rounded(0.08, 0.18, 0.92, 0.82, 0.06);
      const QRectF inner = box(0.14, 0.24, 0.86, 0.76);
      const QRectF part(inner.left() + g.fill.left() * inner.width(), inner.top() + g.fill.top() * inner.height(),
                        g.fill.width() * inner.width(), g.fill.height() * inner.height());
      p.fillRect(part, color);
      break;
    }
    case Glyph::tileSplit3:
      rounded(0.08, 0.18, 0.92, 0.82, 0.06);
      line(0.36, 0.18, 0.36, 0.82);
      line(0.64, 0.18, 0.64, 0.82);
      break;
    case Glyph::tileGroup:
    case Glyph::tileGroupPlus:
      rounded(0.08, 0.14, 0.56, 0.5, 0.05);
      rounded(0.08, 0.6, 0.42, 0.88, 0.05);
      rounded(0.52, 0.6, 0.92, 0.88, 0.05);
      if (g.glyph == Glyph::tileGroupPlus) plusBadge(0.76, 0.32);
      else rounded(0.66, 0.14, 0.92, 0.5, 0.05);
      break;
    case Glyph::lock:
      arc(0.5, 0.42, 0.18, 0, 180);
      line(0.32, 0.42, 0.32, 0.48);
      line(0.68, 0.42, 0.68, 0.48);
      rounded(0.22, 0.48, 0.78, 0.9, 0.08, true);
      break;
    case Glyph::shield: {
      QPainterPath shield(at(0.5, 0.08));
      shield.lineTo(at(0.86, 0.2));
      shield.quadTo(at(0.86, 0.72), at(0.5, 0.92));
      shield.quadTo(at(0.14, 0.72), at(0.14, 0.2));
      shield.closeSubpath();
      p.drawPath(shield);
      p.drawRect(box(0.38, 0.46, 0.62, 0.66));
      break;
    }
    case Glyph::pin:
    case Glyph::pinSlash:
      circle(0.5, 0.28, 0.2, true);
      line(0.5, 0.48, 0.5, 0.92);
      if (g.glyph == Glyph::pinSlash) line(0.14, 0.12, 0.86, 0.84);
      break;
    case Glyph::gear: gear(0.5, 0.5, 0.3); break;
    case Glyph::trash:
      line(0.16, 0.24, 0.84, 0.24);
      line(0.4, 0.12, 0.6, 0.12);
      polygon({{0.24, 0.24}, {0.3, 0.9}, {0.7, 0.9}, {0.76, 0.24}}, false, false);
      break;
    case Glyph::power:
      arc(0.5, 0.54, 0.34, 120, -300);
      line(0.5, 0.1, 0.5, 0.5);
      break;
    case Glyph::moon: {
      QPainterPath moon;
      moon.addEllipse(box(0.14, 0.14, 0.86, 0.86));
      QPainterPath cut;
      cut.addEllipse(box(0.34, 0.02, 1.0, 0.68));
      p.drawPath(moon.subtracted(cut));
      break;
    }
    case Glyph::equals:
      rounded(0.12, 0.12, 0.88, 0.88, 0.16);
      line(0.32, 0.42, 0.68, 0.42);
      line(0.32, 0.58, 0.68, 0.58);
      break;
    case Glyph::app: rounded(0.14, 0.14, 0.86, 0.86, 0.18); break;
    case Glyph::appArrow:
    case Glyph::squareArrow:
      rounded(0.12, 0.12, 0.88, 0.88, g.glyph == Glyph::appArrow ? 0.2 : 0.08);
      line(0.36, 0.64, 0.64, 0.36);
      polygon({{0.42, 0.36}, {0.64, 0.36}, {0.64, 0.58}}, false, false);
      break;
    case Glyph::clock:
      p.drawEllipse(box(0.1, 0.1, 0.9, 0.9));
      line(0.5, 0.5, 0.5, 0.26);
      line(0.5, 0.5, 0.68, 0.58);
      break;
    case Glyph::doc:
      page();
      line(0.32, 0.48, 0.68, 0.48);
      line(0.32, 0.64, 0.68, 0.64);
      break;
    case Glyph::docs:
      polygon({{0.14, 0.24}, {0.14, 0.92}, {0.62, 0.92}}, false, false);
      page(0.3, 0.08, 0.86, 0.8);
      break;
    case Glyph::docPlus:
      line(0.12, 0.26, 0.7, 0.26);
      line(0.12, 0.44, 0.7, 0.44);
      line(0.12, 0.62, 0.44, 0.62);
      plusBadge(0.72, 0.72);
      break;
    case Glyph::display: monitor(0.08, 0.16, 0.92, 0.7); break;
    case Glyph::display2:
      monitor(0.04, 0.26, 0.5, 0.62);
      monitor(0.5, 0.18, 0.96, 0.54);
      break;
    case Glyph::halfCircle:
      p.drawEllipse(box(0.12, 0.12, 0.88, 0.88));
      p.setBrush(color);
      p.drawPie(box(0.12, 0.12, 0.88, 0.88), 90 * 16, 180 * 16);
      break;
    case Glyph::eyeSlash: {
      QPainterPath eye(at(0.08, 0.5));
      eye.quadTo(at(0.5, 0.12), at(0.92, 0.5));
      eye.quadTo(at(0.5, 0.88), at(0.08, 0.5));
      p.drawPath(eye);
      circle(0.5, 0.5, 0.12);
      line(0.16, 0.16, 0.84, 0.84);
      break;
    }
    case Glyph::restart:
      arc(0.5, 0.5, 0.36, 60, -330);
      head(0.68, 0.19, 150);
      break;
    case Glyph::reload:
      arc(0.5, 0.5, 0.34, 20, 140);
      arc(0.5, 0.5, 0.34, 200, 140);
      head(0.18, 0.38, 240, 0.14);
      head(0.82, 0.62, 60, 0.14);
      break;
    case Glyph::eraser:
      polygon({{0.12, 0.62}, {0.5, 0.24}, {0.84, 0.58}, {0.52, 0.9}, {0.4, 0.9}}, false);
      line(0.3, 0.44, 0.66, 0.8);
      line(0.52, 0.9, 0.9, 0.9);
      break;
    case Glyph::mouse:
      rounded(0.28, 0.1, 0.72, 0.9, 0.22);
      line(0.5, 0.2, 0.5, 0.36);
      break;
    case Glyph::upDown:
      p.drawEllipse(box(0.1, 0.1, 0.9, 0.9));
      line(0.5, 0.24, 0.5, 0.76);
      head(0.5, 0.24, 90, 0.12);
      head(0.5, 0.76, 270, 0.12);
      break;
    case Glyph::stethoscope: {
      QPainterPath tube(at(0.2, 0.1));
      tube.lineTo(at(0.2, 0.34));
      tube.quadTo(at(0.2, 0.58), at(0.38, 0.58));
      tube.quadTo(at(0.56, 0.58), at(0.56, 0.34));
      tube.lineTo(at(0.56, 0.1));
      tube.moveTo(at(0.38, 0.58));
      tube.lineTo(at(0.38, 0.74));
      tube.quadTo(at(0.38, 0.9), at(0.56, 0.9));
      tube.quadTo(at(0.76, 0.9), at(0.76, 0.72));
      p.drawPath(tube);
      circle(0.76, 0.62, 0.1);
      break;
    }
    case Glyph::expand:
      line(0.2, 0.2, 0.8, 0.8);
      head(0.2, 0.2, 135);
      head(0.8, 0.8, 315);
      break;
    case Glyph::undo: uturn(0.14, 0.3, 0.86, 0.74); break;
    case Glyph::undoSquare:
      rounded(0.08, 0.08, 0.92, 0.92, 0.1);
      uturn(0.24, 0.34, 0.76, 0.7);
      break;
    case Glyph::wifi:
      arc(0.5, 0.78, 0.62, 45, 90);
      arc(0.5, 0.78, 0.42, 45, 90);
      arc(0.5, 0.78, 0.22, 45, 90);
      circle(0.5, 0.8, 0.05, true);
      break;
    case Glyph::radiowaves:
      circle(0.5, 0.42, 0.07, true);
      line(0.5, 0.5, 0.5, 0.9);
      arc(0.5, 0.42, 0.22, 120, 120);
      arc(0.5, 0.42, 0.22, -60, 120);
      arc(0.5, 0.42, 0.4, 125, 110);
      arc(0.5, 0.42, 0.4, -55, 110);
      break;
    case Glyph::speaker:
      polygon({{0.1, 0.38}, {0.26, 0.38}, {0.46, 0.2}, {0.46, 0.8}, {0.26, 0.62}, {0.1, 0.62}}, true);
      arc(0.46, 0.5, 0.18, -50, 100);
      arc(0.46, 0.5, 0.34, -50, 100);
      break;
    case Glyph::keyboard:
      rounded(0.06, 0.24, 0.94, 0.76, 0.08);
      for (double x : {0.22, 0.38, 0.54, 0.7}) {
        line(x, 0.4, x + 0.06, 0.4);
        line(x + 0.04, 0.52, x + 0.1, 0.52);
      }
      line(0.3, 0.64, 0.7, 0.64);
      break;
    case Glyph::hand:
      for (double x : {0.34, 0.46, 0.58, 0.7}) line(x, 0.5, x, x == 0.46 || x == 0.58 ? 0.12 : 0.2);
      polygon({{0.28, 0.5}, {0.28, 0.72}, {0.42, 0.9}, {0.68, 0.9}, {0.76, 0.72}, {0.76, 0.46}}, false, false);
      line(0.28, 0.6, 0.16, 0.44);
      break;
    case Glyph::externalDrive:
      drive();
      polygon({{0.3, 0.16}, {0.42, 0.24}, {0.62, 0.04}}, false, false);
      break;
    case Glyph::internalDrive: drive(); break;
    case Glyph::paintbrush:
      line(0.82, 0.12, 0.46, 0.56);
      polygon({{0.46, 0.56}, {0.3, 0.6}, {0.18, 0.88}, {0.44, 0.76}, {0.5, 0.62}}, true);
      break;
    case Glyph::battery:
      rounded(0.06, 0.3, 0.84, 0.7, 0.08);
      line(0.9, 0.42, 0.9, 0.58);
      rounded(0.14, 0.38, 0.76, 0.62, 0.03, true);
      break;
    case Glyph::person:
      circle(0.4, 0.3, 0.16);
      arc(0.4, 0.9, 0.3, 0, 180);
      circle(0.76, 0.62, 0.08);
      line(0.76, 0.7, 0.76, 0.92);
      line(0.76, 0.84, 0.84, 0.84);
      break;
    case Glyph::bookmark: polygon({{0.24, 0.08}, {0.76, 0.08}, {0.76, 0.92}, {0.5, 0.7}, {0.24, 0.92}}, true); break;
    case Glyph::tag:
      polygon({{0.1, 0.1}, {0.52, 0.1}, {0.92, 0.5}, {0.52, 0.9}, {0.1, 0.48}}, false);
      circle(0.3, 0.3, 0.06, true);
      break;
    case Glyph::xmarkCircle:
    case Glyph::xmarkSquare:
    case Glyph::minusSquare:
      if (g.glyph == Glyph::xmarkCircle) p.drawEllipse(box(0.1, 0.1, 0.9, 0.9));
      else rounded(0.1, 0.1, 0.9, 0.9, 0.12);
      if (g.glyph == Glyph::minusSquare) {
        line(0.3, 0.5, 0.7, 0.5);
      } else {
        line(0.34, 0.34, 0.66, 0.66);
        line(0.66, 0.34, 0.34, 0.66);
      }
      break;
    case Glyph::exclamation:
      polygon({{0.34, 0.08}, {0.66, 0.08}, {0.92, 0.34}, {0.92, 0.66}, {0.66, 0.92}, {0.34, 0.92}, {0.08, 0.66},
               {0.08, 0.34}},
              false);
      line(0.5, 0.26, 0.5, 0.56);
      circle(0.5, 0.72, 0.04, true);
      break;
    case Glyph::warning:
      polygon({{0.5, 0.1}, {0.92, 0.86}, {0.08, 0.86}}, false);
      line(0.5, 0.38, 0.5, 0.6);
      circle(0.5, 0.73, 0.04, true);
      break;
    case Glyph::cloud:
    case Glyph::cloudDownload: {
      QPainterPath cloud;
      cloud.addEllipse(box(0.1, 0.4, 0.42, 0.72));
      cloud.addEllipse(box(0.28, 0.22, 0.7, 0.64));
      cloud.addEllipse(box(0.56, 0.36, 0.9, 0.72));
      cloud.setFillRule(Qt::WindingFill);
      p.drawPath(cloud.simplified());
      if (g.glyph == Glyph::cloudDownload) {
        line(0.5, 0.52, 0.5, 0.92);
        head(0.5, 0.92, -90, 0.14);
      }
      break;
    }
    case Glyph::photo:
      rounded(0.08, 0.18, 0.92, 0.82, 0.08);
      polygon({{0.16, 0.74}, {0.4, 0.46}, {0.56, 0.62}, {0.66, 0.52}, {0.84, 0.74}}, false, false);
      circle(0.68, 0.34, 0.07);
      break;
    case Glyph::link:
      p.save();
      p.translate(q.center());
      p.rotate(-45);
      p.drawRoundedRect(QRectF(-0.44 * s, -0.13 * s, 0.5 * s, 0.26 * s), 0.13 * s, 0.13 * s);
      p.drawRoundedRect(QRectF(-0.06 * s, -0.13 * s, 0.5 * s, 0.26 * s), 0.13 * s, 0.13 * s);
      p.restore();
      break;
    case Glyph::play: polygon({{0.28, 0.14}, {0.84, 0.5}, {0.28, 0.86}}, true); break;
    case Glyph::bolt:
      polygon({{0.58, 0.06}, {0.2, 0.56}, {0.48, 0.56}, {0.4, 0.94}, {0.8, 0.42}, {0.52, 0.42}}, true);
      break;
    case Glyph::windowOnWindow:
      // A window in front of another.
      rounded(0.3, 0.1, 0.92, 0.6, 0.07);
      rounded(0.08, 0.38, 0.7, 0.9, 0.07);
      line(0.08, 0.52, 0.7, 0.52);
      break;
    case Glyph::grid:
      for (double x : {0.1, 0.56})
        for (double y : {0.1, 0.56}) rounded(x, y, x + 0.34, y + 0.34, 0.08);
      break;
    case Glyph::info:
      p.drawEllipse(box(0.08, 0.08, 0.92, 0.92));
      line(0.5, 0.46, 0.5, 0.72);
      circle(0.5, 0.3, 0.045, true);
      break;
    case Glyph::arrowRight:
      line(0.14, 0.5, 0.84, 0.5);
      head(0.84, 0.5, 0, 0.28);
      break;
    case Glyph::appDashed:
      // An application that is not installed: its outline, dashed.
      p.setPen(QPen(color, stroke, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
      rounded(0.14, 0.14, 0.86, 0.86, 0.18);
      break;
  }
  p.restore();
}

}  // namespace tessarin
