#pragma once
// Views of the launcher panel that the controller fills and places: the scope
// chip, the empty state, the score breakdown card and the banner of indexed
// folders that cannot be read.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/views/controls.h"

namespace tessarin {

class ScopeChipView : public QWidget {
 public:
  explicit ScopeChipView(QWidget* parent = nullptr);
  SymbolView* iconView;
  TextLabel* label;
  QColor accentColor;
  void configure(const QString& text, const QString& symbolName, const QColor& accent);
  void applyAppearance();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
};

class SearchEmptyStateView : public QWidget {
 public:
  explicit SearchEmptyStateView(QWidget* parent = nullptr);
  SymbolView* iconView;
  TextLabel* titleLabel;
  TextLabel* hintLabel;
  void configure(const QString& title, const QString& hint);
  void applyAppearance();

 protected:
  void resizeEvent(QResizeEvent*) override;
};

// The bar of one score term: width of the fill for a term against its full
// scale on a track of the given width.
double scoreBarWidth(double term, double fullScale, double trackWidth);

class ScoreBreakdownCardView : public QWidget {
 public:
  explicit ScoreBreakdownCardView(QWidget* parent = nullptr);
  struct BarRow {
    TextLabel* nameLabel;
    QWidget* track;
    QWidget* fill;
    TextLabel* valLabel;
    QColor color;
  };
  TextLabel* titleLabel;
  KeycapBadgeView* shortcutCap;
  SeparatorView* topDivider;
  SeparatorView* bottomDivider;
  TextLabel* totalTitleLabel;
  TextLabel* totalValueLabel;
  std::vector<BarRow> barRows;

  void setEnglish(bool english);
  void update(const std::optional<std::string>& title, const std::optional<ScoreBreakdown>& breakdown);
  void applyTheme();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double trackWidth() const;
};

class FolderAccessBannerView : public QWidget {
 public:
  explicit FolderAccessBannerView(bool english, QWidget* parent = nullptr);
  // Its own texts in the language; the message until the launcher names the folders.
  void setEnglish(bool english);
  // The message; cut at the banner's width, it is whole in the tooltip.
  void setMessage(const QString& text);
  std::function<void()> onAction;
  QWidget* cardView;
  SymbolView* iconView;
  TextLabel* messageLabel;
  QWidget* ctaPill;
  TextLabel* ctaLabel;
  bool isHovered = false;
  bool isPressed = false;
  void applyAppearance();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
};

}  // namespace tessarin
