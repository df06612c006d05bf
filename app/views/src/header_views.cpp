#include "tessarin/views/header_views.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessarin {

namespace {
// A plain rounded rectangle painted in one colour (tracks, bar fills, the card
// and the pill of the banner).
class RoundedBox : public QWidget {
 public:
  RoundedBox(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setColors(const QColor& fill, const QColor& border = QColor(), double borderWidth = 0) {
    fill_ = fill;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double b = borderWidth_ / 2;
    p.setPen(borderWidth_ > 0 ? QPen(border_, borderWidth_) : QPen(Qt::NoPen));
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()).adjusted(b, b, -b, -b), radius_, radius_);
  }

 private:
  double radius_;
  QColor fill_, border_;
  double borderWidth_ = 0;
};

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
}  // namespace

// ---- scope chip ------------------------------------------------------------------

ScopeChipView::ScopeChipView(QWidget* parent)
    : QWidget(parent), iconView(new SymbolView(this)), label(new TextLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // a drag on the chip moves the panel
  label->setLabelFont(systemFont(12, Weight::medium));
  accentColor = SystemColors::forAppearance(isDarkAppearance(this)).accent;
  applyAppearance();
}

void ScopeChipView::configure(const QString& text, const QString& symbolName, const QColor& accent) {
  accentColor = accent;
  label->setText(text);
  iconView->setSymbol(symbolName);
  applyAppearance();
}

void ScopeChipView::applyAppearance() {
  iconView->setTint(accentColor);
  label->setColor(accentColor);
  update();
}

void ScopeChipView::resizeEvent(QResizeEvent*) {
  const double h = height();
  setFrame(iconView, Frame{8, std::floor((h - 12.5) / 2), 12.5, 12.5});
  setFrame(label, Frame{24, std::floor((h - 16) / 2), width() - 29.0, 16});
}

void ScopeChipView::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(accentColor, dark ? 0.34 : 0.22), 0.65));
  p.setBrush(withAlpha(accentColor, dark ? 0.20 : 0.11));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.33, 0.33, -0.33, -0.33), 7.5, 7.5);
}

// ---- empty state -------------------------------------------------------------------

SearchEmptyStateView::SearchEmptyStateView(QWidget* parent)
    : QWidget(parent), iconView(new SymbolView(this)), titleLabel(new TextLabel(this)), hintLabel(new TextLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  iconView->setSymbol("magnifyingglass");
  titleLabel->setLabelFont(systemFont(13.5, Weight::medium));
  titleLabel->setAlignment(Qt::AlignCenter);
  hintLabel->setLabelFont(systemFont(11.5));
  hintLabel->setAlignment(Qt::AlignCenter);
  applyAppearance();
}

void SearchEmptyStateView::configure(const QString& title, const QString& hint) {
  titleLabel->setText(title);
  hintLabel->setText(hint);
  hintLabel->setVisible(!hint.isEmpty());
  resizeEvent(nullptr);
}

void SearchEmptyStateView::applyAppearance() {
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(this));
  iconView->setTint(c.tertiaryLabel);
  titleLabel->setColor(c.secondaryLabel);
  hintLabel->setColor(c.tertiaryLabel);
}

void SearchEmptyStateView::resizeEvent(QResizeEvent*) {
  const double w = width(), h = height();
  const double m = std::floor(h / 2);
  setFrame(iconView, Frame{std::floor((w - 28) / 2), m + 12, 28, 28});
  setFrame(titleLabel, Frame{24, m - 12, std::max(w - 48, 80.0), 19});
  setFrame(hintLabel, Frame{24, m - 32, std::max(w - 48, 80.0), 16});
}

// ---- score breakdown card ------------------------------------------------------------

double scoreBarWidth(double term, double fullScale, double trackWidth) {
  const double r = std::fabs(term) / fullScale;
  const double f = r < 1 ? std::max(r, 0.03) : 1.0;
  return std::max(roundHalfAway(f * std::max(trackWidth, 10.0)), 4.0);
}

namespace {
struct TermSpec {
  const char* name;
  double ScoreBreakdown::*field;
  const char* format;
  double fullScale;
};
const TermSpec kTerms[] = {
    {"query_binding", &ScoreBreakdown::queryBinding, "%+.1f", 140},
    {"match_raw", &ScoreBreakdown::matchRaw, "%+.1f", 120},
    {"frecency", &ScoreBreakdown::frecency, "%+.1f", 100},
    {"category_base", &ScoreBreakdown::categoryBase, "%+.1f", 100},
    {"field_weight", &ScoreBreakdown::fieldWeight, "\xC3\x97%.2f", 2},  // ×
    {"file_meta", &ScoreBreakdown::fileMeta, "%+.1f", 50},
};
}  // namespace

ScoreBreakdownCardView::ScoreBreakdownCardView(QWidget* parent)
    : QWidget(parent),
      titleLabel(new TextLabel(this)),
      shortcutCap(new KeycapBadgeView(QString::fromUtf8("Ctrl+Alt+S"), std::nullopt, 10, this)),
      topDivider(new SeparatorView(this)),
      bottomDivider(new SeparatorView(this)),
      totalTitleLabel(new TextLabel(this)),
      totalValueLabel(new TextLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(this));
  titleLabel->setText("ScoreBreakdown");
  titleLabel->setLabelFont(systemFont(12, Weight::semibold));
  totalTitleLabel->setText("Total Score");
  totalTitleLabel->setLabelFont(systemFont(11.5, Weight::semibold));
  totalValueLabel->setText(QString::fromUtf8("—"));
  totalValueLabel->setLabelFont(monospacedFont(13.5, Weight::bold));
  totalValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const QColor colors[] = {c.blue, c.cyan, c.green, c.purple, c.orange, c.secondaryLabel};
  for (int i = 0; i < 6; ++i) {
    BarRow row;
    row.color = colors[i];
    row.nameLabel = new TextLabel(this);
    row.nameLabel->setText(kTerms[i].name);
    row.nameLabel->setLabelFont(monospacedFont(10.5, Weight::medium));
    auto* track = new RoundedBox(3, this);
    auto* fill = new RoundedBox(3, track);
    fill->setColors(row.color);
    fill->setGeometry(0, 0, 4, 6);
    row.track = track;
    row.fill = fill;
    row.valLabel = new TextLabel(this);
    row.valLabel->setText("0.0");
    row.valLabel->setLabelFont(monospacedFont(10.5, Weight::semibold));
    row.valLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barRows.push_back(row);
  }
  applyTheme();
}

void ScoreBreakdownCardView::setEnglish(bool english) {
  totalTitleLabel->setText(QString::fromUtf8(english ? "Total Score" : "综合得分 (total)"));
}

double ScoreBreakdownCardView::trackWidth() const { return std::max(width() - 190.0, 40.0); }

void ScoreBreakdownCardView::update(const std::optional<std::string>& title,
                                    const std::optional<ScoreBreakdown>& breakdown) {
  if (!breakdown) {
    titleLabel->setText(QString::fromUtf8("ScoreBreakdown · —"));
    for (auto& row : barRows) {
      row.valLabel->setText(QString::fromUtf8("—"));
      row.fill->setGeometry(row.fill->x(), row.fill->y(), 4, row.fill->height());
    }
    totalValueLabel->setText(QString::fromUtf8("—"));
    QWidget::update();
    return;
  }
  titleLabel->setText(QString::fromUtf8("ScoreBreakdown · ") + QString::fromStdString(title.value_or("")));
  const double track = std::max(double(barRows.empty() ? 0 : barRows[0].track->width()), 10.0);
  for (std::size_t i = 0; i < barRows.size() && i < 6; ++i) {
    const double term = (*breakdown).*(kTerms[i].field);
    barRows[i].valLabel->setText(QString::fromStdString(format(kTerms[i].format, term)));
    const double w = scoreBarWidth(term, kTerms[i].fullScale, track);
    barRows[i].fill->setGeometry(0, 0, static_cast<int>(w), 6);
  }
  totalValueLabel->setText(QString::fromStdString(format("%.2f", breakdown->total)));
  QWidget::update();
}

void ScoreBreakdownCardView::applyTheme() {
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  titleLabel->setColor(c.label);
  totalTitleLabel->setColor(c.label);
  totalValueLabel->setColor(c.accent);
  for (auto& row : barRows) {
    row.nameLabel->setColor(c.secondaryLabel);
    row.valLabel->setColor(row.color);
    static_cast<RoundedBox*>(row.track)->setColors(withAlpha(c.label, dark ? 0.10 : 0.07));
  }
  shortcutCap->applyAppearance();
  QWidget::update();
}

void ScoreBreakdownCardView::resizeEvent(QResizeEvent*) {
  const double w = width(), h = height();
  const double cw = std::max(shortcutCap->label()->fittingWidth() + 7, 38.0);
  setFrame(shortcutCap, Frame{w - cw - 12, h - 26, cw, 18});
  setFrame(titleLabel, Frame{12, h - 25, std::max(w - cw - 30, 60.0), 16});
  setFrame(topDivider, Frame{12, h - 32, w - 24, 1});
  const double t = trackWidth();
  double y = h - 54;
  for (auto& row : barRows) {
    setFrame(row.nameLabel, Frame{12, y, 96, 15});
    setFrame(row.track, Frame{112, y + 4.5, t, 6});
    if (row.fill->height() < 1) row.fill->setGeometry(0, 0, 4, 6);
    setFrame(row.valLabel, Frame{w - 68, y, 56, 15});
    y -= 21;
  }
  setFrame(bottomDivider, Frame{12, 31, w - 24, 1});
  setFrame(totalTitleLabel, Frame{12, 9, w - 110, 16});
  setFrame(totalValueLabel, Frame{w - 98, 8, 86, 18});
}

void ScoreBreakdownCardView::paintEvent(QPaintEvent*) {
  // Popover material: an opaque card, no compositor assumed.
  const bool dark = isDarkAppearance(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(dark ? QColor::fromRgbF(0.17f, 0.175f, 0.195f) : QColor::fromRgbF(0.975f, 0.975f, 0.98f));
  p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.075f), 0.75));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 12, 12);
}

// ---- folder access banner --------------------------------------------------------------

FolderAccessBannerView::FolderAccessBannerView(bool english, QWidget* parent)
    : QWidget(parent),
      cardView(new RoundedBox(8, this)),
      iconView(new SymbolView(cardView)),
      messageLabel(new TextLabel(cardView)),
      ctaPill(new RoundedBox(5.5, cardView)),
      ctaLabel(new TextLabel(ctaPill)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  iconView->setSymbol("lock.shield");
  iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
  messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  ctaLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  setEnglish(english);
  messageLabel->setLabelFont(systemFont(11.5));
  ctaLabel->setLabelFont(systemFont(11, Weight::medium));
  ctaLabel->setAlignment(Qt::AlignCenter);
  ctaLabel->setTruncation(Truncation::clip);
  applyAppearance();
}

void FolderAccessBannerView::setEnglish(bool english) {
  // The launcher names the folders; this stands until it does.
  messageLabel->setText(QString::fromUtf8(english ? "Some indexed folders cannot be read" : "部分索引文件夹无法读取"));
  ctaLabel->setText(QString::fromUtf8(english ? "Open Settings" : "前往设置"));
}

void FolderAccessBannerView::applyAppearance() {
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(this));
  const double cardAlpha = isPressed ? 0.11 : isHovered ? 0.075 : 0.045;
  const double pillAlpha = isPressed ? 0.24 : isHovered ? 0.18 : 0.11;
  static_cast<RoundedBox*>(cardView)->setColors(withAlpha(c.label, cardAlpha),
                                                withAlpha(c.label, isHovered ? 0.12 : 0.075), 0.6);
  static_cast<RoundedBox*>(ctaPill)->setColors(withAlpha(c.accent, pillAlpha));
  iconView->setTint(c.secondaryLabel);
  messageLabel->setColor(c.secondaryLabel);
  ctaLabel->setColor(c.accent);
}

void FolderAccessBannerView::resizeEvent(QResizeEvent*) {
  const double w = width(), h = height();
  setFrame(cardView, Frame{12, 4, std::max(w - 24, 120.0), std::max(h - 8, 24.0)});
  const double cw = cardView->width(), ch = cardView->height();
  setFrame(iconView, Frame{10, std::floor((ch - 14) / 2), 14, 14});
  const double a = std::max(ctaLabel->fittingWidth() + 14, 68.0);
  setFrame(ctaPill, Frame{cw - a - 6, std::floor((ch - 20) / 2), a, 20});
  setFrame(ctaLabel, Frame{0, 2.5, a, 15});
  setFrame(messageLabel, Frame{30, std::floor((ch - 16) / 2), std::max(cw - a - 42, 60.0), 16});
  setToolTip(messageLabel->shownText() == messageLabel->text() ? QString() : messageLabel->text());
}

void FolderAccessBannerView::setMessage(const QString& text) {
  messageLabel->setText(text);
  setToolTip(messageLabel->shownText() == text ? QString() : text);
}

void FolderAccessBannerView::enterEvent(QEnterEvent*) {
  isHovered = true;
  applyAppearance();
}

void FolderAccessBannerView::leaveEvent(QEvent*) {
  isHovered = false;
  isPressed = false;
  applyAppearance();
}

void FolderAccessBannerView::mousePressEvent(QMouseEvent* e) {
  if (cardView->geometry().contains(e->position().toPoint())) isPressed = true;
  applyAppearance();
}

void FolderAccessBannerView::mouseReleaseEvent(QMouseEvent* e) {
  const bool was = isPressed;
  isPressed = false;
  applyAppearance();
  if (was && cardView->geometry().contains(e->position().toPoint()) && onAction) onAction();
}

}  // namespace tessarin
