#pragma once
// Geometry and the shared look of the launcher views. Frames are kept in the
// views' own coordinates (origin bottom-left, y upwards, in points) and are
// flipped to Qt's top-left origin only when applied to a widget.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

class QWidget;

namespace tessarin {

// A frame with the origin at the parent's bottom-left corner.
struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
  double maxX() const { return x + w; }
  double maxY() const { return y + h; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The same rectangle with Qt's top-left origin inside a parent of height parentHeight.
QRectF flipped(const Frame& f, double parentHeight);
// Whole pixels for widget geometry: edges are rounded, so adjacent frames stay adjacent.
QRect flippedRect(const Frame& f, double parentHeight);
// Places a child widget from a bottom-left frame inside its parent.
void setFrame(QWidget* child, const Frame& f);
// The frame a child currently has, read back in bottom-left coordinates.
Frame frameOf(const QWidget* child);

// Fonts in points as the views name them; one point is one device-independent pixel.
enum class Weight { light, regular, medium, semibold, bold };
QFont systemFont(double points, Weight weight = Weight::regular);
QFont monospacedFont(double points, Weight weight = Weight::regular);

// The ceiling of the width a text needs on one line; 0 when empty.
double fittingTextWidth(const QFont& font, const QString& text);

// The platform's named colours for a light or dark appearance.
struct SystemColors {
  QColor label, secondaryLabel, tertiaryLabel, quaternaryLabel, placeholder;
  QColor accent, green, blue, cyan, purple, orange, red, separator;
  static SystemColors forAppearance(bool dark);
};
// The colour with its alpha replaced.
QColor withAlpha(QColor c, double alpha);

// Dark or light for a widget, as the theme resolves it.
bool isDarkAppearance(const QWidget* w);

// Rounds halves away from zero.
double roundHalfAway(double v);

}  // namespace tessarin
