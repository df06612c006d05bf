#pragma once
// The themed surfaces of the settings pages: the canvas behind the content,
// the inset well around a table, the strip of column titles above it, the
// hairline, the small code-like pill and the page document. Each paints in
// the colours of its effective appearance (dark or light) at every paint.
#include <QColor>
#include <QString>
#include <QWidget>

namespace tessarin {

class TextLabel;

// The fixed colours of the surfaces, by appearance.
struct SurfaceColors {
  QColor canvas;
  QColor wellFill, wellBorder;
  QColor headerStrip;
  QColor hairline;
  static SurfaceColors forAppearance(bool dark);
};

struct PillStyle {
  QColor background, border, text;
};
// Neutral pills in the secondary label colour, accent pills in the accent
// colour with a fixed text colour per appearance.
PillStyle inlinePillStyle(bool neutral, bool dark);

class PrefCanvasView : public QWidget {
 public:
  explicit PrefCanvasView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Rounded (9), with a 0.75 border; clips its content.
class PrefInsetWellView : public QWidget {
 public:
  explicit PrefInsetWellView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
};

// A 1-point line; its users give it its thickness.
class PrefHairlineView : public QWidget {
 public:
  explicit PrefHairlineView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The strip of column titles, with a hairline along its bottom edge.
class PrefWellHeaderStripView : public QWidget {
 public:
  explicit PrefWellHeaderStripView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  PrefHairlineView* bottomHairline_;
};

// Keywords, triggers, aliases and other short codes. Neutral pills use the
// system font (height 18), others a monospaced font (height 20); the text is
// inset 6 on both sides and truncated at the tail. Unless it keeps its full
// width, the pill is at most `maxWidth` wide.
class InlineCodePillView : public QWidget {
 public:
  InlineCodePillView(const QString& text, bool neutral, double maxWidth, bool keepFullWidth, double fontSize,
                     QWidget* parent = nullptr);
  bool isNeutral() const { return neutral_; }
  TextLabel* label() const { return label_; }
  QString text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  TextLabel* label_;
  bool neutral_;
  bool keepFullWidth_;
  double maxWidth_;
};

// The document of a settings page: a plain widget whose content grows
// downwards from its top (Qt's own coordinates already do).
class FlippedClipDocumentView : public QWidget {
 public:
  explicit FlippedClipDocumentView(QWidget* parent = nullptr);
};

}  // namespace tessarin
