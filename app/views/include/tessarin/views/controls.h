#pragma once
// Small themed controls of the launcher: labels that paint themselves,
// drawn symbols, keycap badges, type pills, the key-hint footer bar, the
// selection plate, and the preference card and banner.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/views/style.h"

namespace tessarin {

class ThemeManager;

enum class Truncation { tail, middle, head, clip };

// One run of styled text.
struct TextRun {
  QString text;
  QFont font;
  QColor color;
};

// Paints runs on one line inside rect, truncated as asked; returns the width used.
double paintRuns(QPainter& p, const QRectF& rect, const std::vector<TextRun>& runs, Qt::Alignment align,
                 Truncation mode);
double runsWidth(const std::vector<TextRun>& runs);
// The runs as they fit on one line of the width, truncated as asked.
std::vector<TextRun> shownRuns(const std::vector<TextRun>& runs, double width, Truncation mode);

// A one-line label that paints itself: text, font and colour, no interaction.
class TextLabel : public QWidget {
 public:
  explicit TextLabel(QWidget* parent = nullptr);
  void setText(const QString& t);
  const QString& text() const { return text_; }
  void setRuns(std::vector<TextRun> runs);  // attributed text; replaces the plain text
  // Shorter forms of the plain text, tried in order when it does not fit
  // the label's width; only the last is truncated. setText and setRuns
  // clear them.
  void setShorterTexts(QStringList texts);
  const std::vector<TextRun>& runs() const { return runs_; }
  void setLabelFont(const QFont& f);
  const QFont& labelFont() const { return font_; }
  void setColor(const QColor& c);
  const QColor& color() const { return color_; }
  void setAlignment(Qt::Alignment a);
  void setTruncation(Truncation t);
  // The ceiling of the width the whole text needs on one line; 0 when empty.
  double fittingWidth() const;
  // The text as it shows at the label's present width, truncation included.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // The runs to draw: the attributed text, else the first form of the
  // plain text that fits.
  std::vector<TextRun> drawnRuns() const;

  QString text_;
  QStringList shorter_;
  std::vector<TextRun> runs_;
  QFont font_;
  QColor color_;
  Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
  Truncation trunc_ = Truncation::tail;
};

// Chrome labels and images: clicks fall through, so a drag there moves the panel.
class DraggableLabel : public TextLabel {
 public:
  explicit DraggableLabel(QWidget* parent = nullptr);
};

// A drawn glyph for a named system symbol; a name without a glyph of its own
// is drawn as the "command" symbol.
void paintSymbol(QPainter& p, const QString& name, const QRectF& rect, const QColor& color);
// True when the name has a glyph of its own.
bool hasSymbolGlyph(const QString& name);

class SymbolView : public QWidget {
 public:
  explicit SymbolView(QWidget* parent = nullptr);
  void setSymbol(const QString& name);
  const QString& symbol() const { return name_; }
  void setTint(const QColor& c);
  const QColor& tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  QColor tint_;
};

class DraggableImageView : public SymbolView {
 public:
  explicit DraggableImageView(QWidget* parent = nullptr);
};

// A filled circle (the footer's status dot, the diagnostics dot).
class DotView : public QWidget {
 public:
  explicit DotView(QWidget* parent = nullptr);
  void setColor(const QColor& c);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
};

// A hairline separator box.
class SeparatorView : public QWidget {
 public:
  explicit SeparatorView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// ---- keycap badge and type pill -------------------------------------------

struct PillColors {
  QColor fill, border, text;
};
PillColors keycapColors(const std::optional<QColor>& accent, bool dark, const SystemColors& sys);
PillColors pillColors(const std::optional<QColor>& tint, bool dark, const SystemColors& sys);

class KeycapBadgeView : public QWidget {
 public:
  KeycapBadgeView(const QString& key, std::optional<QColor> accent, double fontSize, QWidget* parent = nullptr);
  TextLabel* label() { return label_; }
  std::optional<QColor> accentColor;
  double fontSize;
  QSize intrinsicSize() const;  // width max(text width + 7, 20), height 19
  void applyAppearance();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;  // restyles when its window's appearance changes

 private:
  TextLabel* label_;
};

class TypePillView : public QWidget {
 public:
  TypePillView(const QString& text, std::optional<QColor> tint, double fontSize, QWidget* parent = nullptr);
  TextLabel* label() { return label_; }
  std::optional<QColor> tintColor;
  QSize intrinsicSize() const;  // width text width + 10, height 19
  void applyAppearance();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;  // restyles when its window's appearance changes

 private:
  TextLabel* label_;
};

// The label rectangle inside a badge or pill of height h: its own height
// rounded up, at least 13, at most h, centred (top offset rounded down).
Frame badgeLabelFrame(double width, double height, double labelHeight);

// ---- key-hint footer bar -----------------------------------------------------

struct KeyHint {
  std::string key;
  std::string label;
  friend bool operator==(const KeyHint&, const KeyHint&) = default;
};

// Where the badge-mode footer puts each hint, from the right edge leftwards.
struct HintPlacement {
  bool shown = false;
  Frame badge;
  Frame label;
};
// textWidths: (badge text width, label text width) per hint in reading order.
std::vector<HintPlacement> layoutHints(double width, double height,
                                       const std::vector<std::pair<double, double>>& textWidths);

class KeycapFooterBar : public QWidget {
 public:
  explicit KeycapFooterBar(QWidget* parent = nullptr, ThemeManager* theme = nullptr);
  std::vector<KeyHint> hints;
  std::vector<std::pair<KeycapBadgeView*, TextLabel*>> itemViews;
  TextLabel* plainLabel;
  void rebuildHints();
  double fittingWidth() const;
  // How much of a bar of the width, from its right end, the hints shown
  // there take (hints that do not fit are left out).
  double usedWidth(double barWidth) const;
  void applyAppearance();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void layoutItems();
  ThemeManager* theme_;
};

// ---- selection plate -----------------------------------------------------------

struct SelectionPlate {
  QRectF rect;  // top-left origin inside the row
  double radius = 0;
};
std::optional<SelectionPlate> selectionPlate(const QRectF& rowBounds, double horizontalInset, double verticalInset);
// Paints the soft rounded plate of a selected row.
void paintSelectionPlate(QPainter& p, const QRectF& rowBounds, bool dark, const SystemColors& sys,
                         std::optional<QColor> customTint = std::nullopt, double horizontalInset = 10,
                         double verticalInset = 1.5);

// ---- preference card and banner ------------------------------------------------

class PrefGroupedCardView : public QWidget {
 public:
  explicit PrefGroupedCardView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class PrefStatusBannerView : public QWidget {
 public:
  explicit PrefStatusBannerView(QWidget* parent = nullptr);
  QColor tintColor;
  void applyAppearance();  // takes a changed tintColor into use

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor shownTint_;
};

// A rectangle path whose corners are quarter circles of `radius`.
QPainterPath roundedPath(const QRectF& r, double radius);

// Thin scroll bars without arrows or groove over a transparent scroll area,
// in the appearance's colours (the overlay scroller of text views).
void styleOverlayScrollBars(QWidget* scrollArea, bool dark);

}  // namespace tessarin
