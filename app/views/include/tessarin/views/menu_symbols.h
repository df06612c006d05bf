#pragma once
// The drawn images of the status item and its menus: the tray icon (a
// rhombus over a chevron, both with rounded corners) and the state and
// action symbols of the menu items. Symbols are named as the menus name
// them ("checkmark.circle.fill"); names this file does not draw itself go
// to paintSymbol when it has a glyph for them.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <vector>

class QPainter;

namespace tessarin {

// A path through `points` whose corners are rounded: for a corner C between
// P and N the path runs straight to the point r from C towards P, then
// curves (a cubic with both control points on C) to the point r from C
// towards N, where r = min(0.35 * min(|P-C|, |N-C|), limit). An open path
// keeps its two ends sharp and rounds only the inner corners; a closed one
// rounds every corner and starts on the first corner's incoming edge.
QPainterPath roundedCornerPath(const std::vector<QPointF>& points, bool closed, double limit);

// The tray icon's two shapes in an 18 x 18 square, origin bottom-left, y up.
struct StatusIconShapes {
  QPainterPath chevron;  // stroked, 1.65 wide, round caps and joins
  QPainterPath rhombus;  // filled
};
StatusIconShapes statusIconShapes();

// The tray icon drawn at `pixels` square in `color` (the chevron lighter,
// alpha 0.58), on a transparent background.
QImage statusIconImage(int pixels, const QColor& color);
// The icon at the sizes tray hosts ask for (16 to 32 pixels).
QIcon statusIcon(const QColor& color);

// Draws a named symbol into rect. State symbols ("….fill") are solid shapes
// of `color` with a white mark; the others are outlines in `color`, from
// paintSymbol where it has the glyph. Returns false, drawing nothing, for a
// name without a glyph (the empty name included).
bool paintMenuSymbol(QPainter& p, const QString& name, const QRectF& rect, const QColor& color);

}  // namespace tessarin
