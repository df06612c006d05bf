#include "tessarin/views/controls.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "tessarin/views/theme_manager.h"

namespace tessarin {

QPainterPath roundedPath(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

void styleOverlayScrollBars(QWidget* area, bool dark) {
  const char* handle = dark ? "rgba(255,255,255,0.28)" : "rgba(0,0,0,0.24)";
  area->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; border: none; }"
                                     "QScrollBar:vertical { width: 7px; background: transparent; margin: 2px 1px; }"
                                     "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                          .arg(QLatin1String(handle)));
}

double runsWidth(const std::vector<TextRun>& runs) {
  double w = 0;
  for (const auto& r : runs) w += QFontMetricsF(r.font).horizontalAdvance(r.text);
  return w;
}

std::vector<TextRun> shownRuns(const std::vector<TextRun>& runs, double width, Truncation mode) {
  std::vector<TextRun> shown = runs;
  if (runs.empty() || runsWidth(runs) <= width + 0.01 || mode == Truncation::clip) return shown;
  if (mode == Truncation::tail) {
    shown.clear();
    double left = width;
    for (const auto& r : runs) {
      QFontMetricsF fm(r.font);
      const double w = fm.horizontalAdvance(r.text);
      if (w <= left - fm.horizontalAdvance(QChar(0x2026))) {
        shown.push_back(r);
        left -= w;
        continue;
      }
      shown.push_back({fm.elidedText(r.text, Qt::ElideRight, left), r.font, r.color});
      break;
    }
    return shown;
  }
  QString all;
  for (const auto& r : runs) all += r.text;
  QFontMetricsF fm(runs.front().font);
  return {{fm.elidedText(all, mode == Truncation::middle ? Qt::ElideMiddle : Qt::ElideLeft, width), runs.front().font,
           runs.front().color}};
}

double paintRuns(QPainter& p, const QRectF& rect, const std::vector<TextRun>& runs, Qt::Alignment align,
                 Truncation mode) {
  if (runs.empty() || rect.width() <= 0) return 0;
  double ascent = 0, descent = 0;
  for (const auto& r : runs) {
    QFontMetricsF fm(r.font);
    ascent = std::max(ascent, fm.ascent());
    descent = std::max(descent, fm.descent());
  }
  const double baseline = rect.top() + (rect.height() - (ascent + descent)) / 2 + ascent;
  const std::vector<TextRun> shown = shownRuns(runs, rect.width(), mode);
  const double used = std::min(runsWidth(shown), rect.width());
  double x = rect.left();
  if (align & Qt::AlignRight) x = rect.right() - used;
  else if (align & Qt::AlignHCenter) x = rect.left() + (rect.width() - used) / 2;
  p.save();
  p.setClipRect(rect.adjusted(0, -2, 0, 2));
  for (const auto& r : shown) {
    p.setFont(r.font);
    p.setPen(r.color);
    p.drawText(QPointF(x, baseline), r.text);
    x += QFontMetricsF(r.font).horizontalAdvance(r.text);
  }
  p.restore();
  return used;
}

// ---- labels ---------------------------------------------------------------

TextLabel::TextLabel(QWidget* parent) : QWidget(parent), font_(systemFont(13)), color_(Qt::black) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void TextLabel::setText(const QString& t) {
  runs_.clear();
  shorter_.clear();
  text_ = t;
  update();
}

void TextLabel::setShorterTexts(QStringList texts) {
  shorter_ = std::move(texts);
  update();
}

void TextLabel::setRuns(std::vector<TextRun> runs) {
  shorter_.clear();
  runs_ = std::move(runs);
  text_.clear();
  for (const auto& r : runs_) text_ += r.text;
  update();
}

void TextLabel::setLabelFont(const QFont& f) {
  font_ = f;
  update();
}
void TextLabel::setColor(const QColor& c) {
  color_ = c;
  update();
}
void TextLabel::setAlignment(Qt::Alignment a) {
  align_ = a;
  update();
}
void TextLabel::setTruncation(Truncation t) {
  trunc_ = t;
  update();
}

std::vector<TextRun> TextLabel::drawnRuns() const {
  if (!runs_.empty()) return runs_;
  QString t = text_;
  for (const QString& shorter : shorter_) {
    if (fittingTextWidth(font_, t) <= width()) break;
    t = shorter;
  }
  return {{t, font_, color_}};
}

QString TextLabel::shownText() const {
  QString out;
  if (text_.isEmpty()) return out;
  for (const auto& r : shownRuns(drawnRuns(), width(), trunc_)) out += r.text;
  return out;
}

double TextLabel::fittingWidth() const {
  if (!runs_.empty()) return text_.isEmpty() ? 0 : std::ceil(runsWidth(runs_));
  return fittingTextWidth(font_, text_);
}

void TextLabel::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  paintRuns(p, QRectF(rect()), drawnRuns(), align_, trunc_);
}

DraggableLabel::DraggableLabel(QWidget* parent) : TextLabel(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// ---- symbols ----------------------------------------------------------------

SymbolView::SymbolView(QWidget* parent) : QWidget(parent), tint_(Qt::gray) {
  setAttribute(Qt::WA_TranslucentBackground);
}
void SymbolView::setSymbol(const QString& n) {
  name_ = n;
  update();
}
void SymbolView::setTint(const QColor& c) {
  tint_ = c;
  update();
}
void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSymbol(p, name_, QRectF(rect()), tint_);
}

DraggableImageView::DraggableImageView(QWidget* parent) : SymbolView(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

DotView::DotView(QWidget* parent) : QWidget(parent), color_(Qt::green) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}
void DotView::setColor(const QColor& c) {
  color_ = c;
  update();
}
void DotView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()));
}

SeparatorView::SeparatorView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}
void SeparatorView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SystemColors::forAppearance(isDarkAppearance(this)).separator);
}

// ---- keycap badge and type pill ------------------------------------------------

PillColors keycapColors(const std::optional<QColor>& accent, bool dark, const SystemColors&) {
  if (accent)
    return {withAlpha(*accent, dark ? 0.18 : 0.11), withAlpha(*accent, dark ? 0.34 : 0.24), *accent};
  if (dark) return {QColor::fromRgbF(1, 1, 1, 0.085f), QColor::fromRgbF(1, 1, 1, 0.12f), QColor::fromRgbF(1, 1, 1, 0.76f)};
  return {QColor::fromRgbF(0, 0, 0, 0.05f), QColor::fromRgbF(0, 0, 0, 0.09f), QColor::fromRgbF(0, 0, 0, 0.66f)};
}

PillColors pillColors(const std::optional<QColor>& tint, bool dark, const SystemColors& sys) {
  if (tint) return {withAlpha(*tint, dark ? 0.18 : 0.10), withAlpha(*tint, dark ? 0.30 : 0.20), *tint};
  if (dark) return {QColor::fromRgbF(1, 1, 1, 0.085f), QColor::fromRgbF(1, 1, 1, 0.12f), sys.secondaryLabel};
  return {QColor::fromRgbF(0, 0, 0, 0.05f), QColor::fromRgbF(0, 0, 0, 0.09f), sys.secondaryLabel};
}

Frame badgeLabelFrame(double width, double height, double labelHeight) {
  const double h = std::min(std::max(std::ceil(labelHeight), 13.0), height);
  const double top = std::floor((height - h) / 2);
  return Frame{0, height - top - h, width, h};
}

namespace {
double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

void paintCapsule(QWidget* w, const PillColors& c, double radius, double borderWidth) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(w->rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
  p.setPen(QPen(c.border, borderWidth));
  p.setBrush(c.fill);
  p.drawRoundedRect(r, radius, radius);
}
}  // namespace

KeycapBadgeView::KeycapBadgeView(const QString& key, std::optional<QColor> accent, double size, QWidget* parent)
    : QWidget(parent), accentColor(accent), fontSize(size), label_(new TextLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  label_->setText(key);
  label_->setLabelFont(monospacedFont(fontSize, Weight::medium));
  label_->setAlignment(Qt::AlignCenter);
  label_->setTruncation(Truncation::clip);
  resize(intrinsicSize());
  applyAppearance();
}

QSize KeycapBadgeView::intrinsicSize() const {
  return QSize(static_cast<int>(std::max(label_->fittingWidth() + 7, 20.0)), 19);
}

void KeycapBadgeView::applyAppearance() {
  const bool dark = isDarkAppearance(this);
  label_->setColor(keycapColors(accentColor, dark, SystemColors::forAppearance(dark)).text);
  update();
}

void KeycapBadgeView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyAppearance();
}

void KeycapBadgeView::resizeEvent(QResizeEvent*) {
  setFrame(label_, badgeLabelFrame(width(), height(), lineHeight(label_->labelFont())));
}

void KeycapBadgeView::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  paintCapsule(this, keycapColors(accentColor, dark, SystemColors::forAppearance(dark)), 5.5, 0.65);
}

TypePillView::TypePillView(const QString& text, std::optional<QColor> tint, double size, QWidget* parent)
    : QWidget(parent), tintColor(tint), label_(new TextLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  label_->setText(text);
  label_->setLabelFont(systemFont(size, Weight::medium));
  label_->setAlignment(Qt::AlignCenter);
  label_->setTruncation(Truncation::tail);
  resize(intrinsicSize());
  applyAppearance();
}

QSize TypePillView::intrinsicSize() const { return QSize(static_cast<int>(label_->fittingWidth() + 10), 19); }

void TypePillView::applyAppearance() {
  const bool dark = isDarkAppearance(this);
  label_->setColor(pillColors(tintColor, dark, SystemColors::forAppearance(dark)).text);
  update();
}

void TypePillView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyAppearance();
}

void TypePillView::resizeEvent(QResizeEvent*) {
  setFrame(label_, badgeLabelFrame(width(), height(), lineHeight(label_->labelFont())));
}

void TypePillView::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  // Always a capsule, whatever the height.
  paintCapsule(this, pillColors(tintColor, dark, SystemColors::forAppearance(dark)), height() / 2.0, 0.6);
}

// ---- footer bar ------------------------------------------------------------------

std::vector<HintPlacement> layoutHints(double width, double height,
                                       const std::vector<std::pair<double, double>>& textWidths) {
  std::vector<HintPlacement> out(textWidths.size());
  double free = width;
  for (std::size_t n = textWidths.size(); n-- > 0;) {
    const double e = textWidths[n].second;
    const double g = std::max(textWidths[n].first + 7, 19.0);
    if (free < e + g + 4) continue;  // a narrower hint further left may still fit
    const double labelTop = std::floor((height - 15) / 2);
    const double badgeTop = std::floor((height - 18) / 2);
    out[n].shown = true;
    out[n].label = Frame{free - e, height - labelTop - 15, e, 15};
    out[n].badge = Frame{free - e - (g + 4), height - badgeTop - 18, g, 18};
    free -= e + g + 4 + 12;
  }
  return out;
}

KeycapFooterBar::KeycapFooterBar(QWidget* parent, ThemeManager* theme)
    : QWidget(parent), plainLabel(new TextLabel(this)), theme_(theme ? theme : &ThemeManager::shared()) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  plainLabel->setLabelFont(systemFont(11.5));
  plainLabel->setAlignment(Qt::AlignCenter);
  plainLabel->setTruncation(Truncation::tail);
  plainLabel->hide();
}

void KeycapFooterBar::rebuildHints() {
  for (auto& [badge, label] : itemViews) {
    delete badge;
    delete label;
  }
  itemViews.clear();
  const bool badges = theme_->showKeycapFooter;
  plainLabel->setVisible(!badges);
  const bool dark = isDarkAppearance(this);
  const SystemColors sys = SystemColors::forAppearance(dark);
  if (badges) {
    for (const auto& h : hints) {
      auto* badge = new KeycapBadgeView(QString::fromStdString(h.key), std::nullopt, 10, this);
      auto* label = new TextLabel(this);
      label->setText(QString::fromStdString(h.label));
      label->setLabelFont(systemFont(11));
      label->setColor(sys.secondaryLabel);
      label->setTruncation(Truncation::clip);
      badge->show();
      label->show();
      itemViews.emplace_back(badge, label);
    }
  } else {
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < hints.size(); ++i) {
      if (i > 0) runs.push_back({"   ", systemFont(11), sys.quaternaryLabel});
      runs.push_back({QString::fromStdString(hints[i].key), monospacedFont(11, Weight::medium), sys.secondaryLabel});
      runs.push_back({" " + QString::fromStdString(hints[i].label), systemFont(11.5), sys.tertiaryLabel});
    }
    plainLabel->setRuns(std::move(runs));
  }
  layoutItems();
}

double KeycapFooterBar::fittingWidth() const {
  if (!plainLabel->isHidden()) return plainLabel->fittingWidth();
  double w = 0;
  for (std::size_t i = 0; i < itemViews.size(); ++i) {
    const double key = itemViews[i].first->label()->fittingWidth();
    w += itemViews[i].second->fittingWidth() + (key == 0 ? 23 : std::max(key + 7, 19.0) + 4);
    if (i > 0) w += 12;
  }
  return std::ceil(w);
}

double KeycapFooterBar::usedWidth(double w) const {
  if (!plainLabel->isHidden()) {
    // One centred line.
    const double text = std::min(plainLabel->fittingWidth(), w);
    return text > 0 ? w - (w - text) / 2 : 0;
  }
  std::vector<std::pair<double, double>> widths;
  for (const auto& [badge, label] : itemViews) widths.emplace_back(badge->label()->fittingWidth(), label->fittingWidth());
  double left = w;
  for (const auto& p : layoutHints(w, height(), widths))
    if (p.shown) left = std::min(left, p.badge.x);
  return w - left;
}

void KeycapFooterBar::applyAppearance() {
  // The text line carries its colours in its runs: build it again.
  if (!plainLabel->isHidden()) {
    rebuildHints();
    return;
  }
  for (auto& [badge, label] : itemViews) {
    badge->applyAppearance();
    label->setColor(SystemColors::forAppearance(isDarkAppearance(this)).secondaryLabel);
  }
}

void KeycapFooterBar::resizeEvent(QResizeEvent*) { layoutItems(); }

void KeycapFooterBar::layoutItems() {
  const double w = width(), h = height();
  if (!plainLabel->isHidden()) {
    const double top = std::floor((h - 15) / 2);
    setFrame(plainLabel, Frame{0, h - top - 15, w, 15});
    return;
  }
  std::vector<std::pair<double, double>> widths;
  for (auto& [badge, label] : itemViews) widths.emplace_back(badge->label()->fittingWidth(), label->fittingWidth());
  const auto placed = layoutHints(w, h, widths);
  for (std::size_t i = 0; i < itemViews.size(); ++i) {
    auto [badge, label] = itemViews[i];
    badge->setVisible(placed[i].shown);
    label->setVisible(placed[i].shown);
    if (!placed[i].shown) continue;
    setFrame(badge, placed[i].badge);
    setFrame(label, placed[i].label);
  }
}

// ---- selection plate -------------------------------------------------------------

std::optional<SelectionPlate> selectionPlate(const QRectF& row, double hInset, double vInset) {
  const QRectF r = row.adjusted(hInset, vInset, -hInset, -vInset);
  if (!(r.width() > 4 && r.height() > 4)) return std::nullopt;
  return SelectionPlate{r, std::min(r.height() / 2, 10.0)};
}

void paintSelectionPlate(QPainter& p, const QRectF& row, bool dark, const SystemColors& sys,
                         std::optional<QColor> tint, double hInset, double vInset) {
  const auto plate = selectionPlate(row, hInset, vInset);
  if (!plate) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (tint) {
    p.setBrush(withAlpha(*tint, dark ? 0.22 : 0.12));
    p.setPen(QPen(withAlpha(*tint, dark ? 0.48 : 0.32), 0.85));
  } else {
    p.setBrush(withAlpha(sys.accent, dark ? 0.23 : 0.12));
    p.setPen(Qt::NoPen);
  }
  p.drawRoundedRect(plate->rect, plate->radius, plate->radius);
  p.restore();
}

// ---- preference card and banner ------------------------------------------------------

PrefGroupedCardView::PrefGroupedCardView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void PrefGroupedCardView::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
  // A soft one-point shadow below the card.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0, 0, 0, dark ? 0.12f : 0.03f));
  p.drawRoundedRect(r.translated(0, 1), 11, 11);
  p.setBrush(dark ? QColor::fromRgbF(0.155f, 0.16f, 0.175f) : QColor(Qt::white));
  p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.085f) : QColor::fromRgbF(0, 0, 0, 0.07f), 0.75));
  p.drawRoundedRect(r, 11, 11);
}

PrefStatusBannerView::PrefStatusBannerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  tintColor = SystemColors::forAppearance(false).green;
  shownTint_ = tintColor;
}

void PrefStatusBannerView::applyAppearance() {
  shownTint_ = tintColor;
  update();
}

void PrefStatusBannerView::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(withAlpha(shownTint_, dark ? 0.14 : 0.08));
  p.setPen(QPen(withAlpha(shownTint_, dark ? 0.28 : 0.20), 0.75));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace tessarin
