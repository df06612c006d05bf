#include "tessarin/views/window_dock.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/result_rows.h"

namespace tessarin {
namespace dock {

int clampSelection(int requested, int count) {
  if (count <= 0) return 0;
  return std::clamp(requested, 0, count - 1);
}

StripLayout layoutTileStrip(int n, double V, double h) {
  StripLayout L;
  const double c = std::max(n, 1) * kTileWidth + std::max(n - 1, 0) * kTileSpacing;
  L.contentWidth = std::max(V, c + 40);
  const double firstX = std::max(std::floor((L.contentWidth - c) / 2), 20.0);
  const double y = std::floor((h - kTileHeight) / 2) - 1;
  for (int i = 0; i < n; ++i) L.tiles.push_back({firstX + (kTileWidth + kTileSpacing) * i, y, kTileWidth, kTileHeight});
  return L;
}

Frame visibleTarget(const Frame& tile) { return {tile.x - 16, tile.y, tile.w + 32, tile.h}; }

TileGeometry tileGeometry(double W, double H, bool selected) {
  TileGeometry g;
  const double a = selected ? 44 : 40;
  g.icon = {std::floor((W - a) / 2), std::floor((H - a) / 2) - (selected ? 1 : 2), a, a};
  g.halo = {g.icon.x + a - 8.5, g.icon.y - 1.5, 10, 10};
  g.shortcut = {W - 26, H - 18, 20, 13};
  return g;
}

QString tileShortcut(int index) {
  if (index < 0 || index > 8) return {};
  return QStringLiteral("Ctrl+%1").arg(index + 1);
}

InfoParts splitSubtitle(const QString& title, const QString& subtitle, bool english) {
  static const QStringList kStateWords = {
      QStringLiteral("当前"),    QStringLiteral("当前窗口"), QStringLiteral("已最小化"),
      QStringLiteral("已隐藏"),  QStringLiteral("全屏"),     QStringLiteral("Current"),
      QStringLiteral("Minimized"), QStringLiteral("Hidden"),  QStringLiteral("Full Screen")};
  InfoParts out;
  for (const QString& raw : subtitle.split(QStringLiteral(" · "))) {
    const QString part = raw.trimmed();
    if (part.isEmpty() || part == QLatin1String("Press Enter to switch") || part == QStringLiteral("回车切至此窗口"))
      continue;
    if (kStateWords.contains(part)) {
      if (!out.badge)
        out.badge = part == QStringLiteral("当前窗口") ? (english ? QStringLiteral("Current") : QStringLiteral("当前"))
                                                      : part;
      continue;
    }
    if (part.compare(title, Qt::CaseInsensitive) != 0) out.appParts << part;
  }
  return out;
}

InfoLineLayout layoutInfoLine(double W, double hintWidth, double badgeWidth, double appWidth, double titleWidth) {
  InfoLineLayout L;
  L.hint = {W - hintWidth - 20, 14, hintWidth, 16};
  const double f = badgeWidth > 0 ? badgeWidth + 8 : 0;
  const double g = appWidth > 0 ? std::min(appWidth, 130.0) : 0;
  const double r = L.hint.x - 12;
  const double t =
      std::min(std::max(std::max(r - 20, 80.0) - (f > 0 ? f + 7 : 0) - (g > 0 ? g + 7 : 0), 60.0), titleWidth);
  L.title = {20, 12, t, 20};
  double x = 20 + t;
  if (f > 0) {
    L.badgeShown = true;
    L.badgeBox = {x + 7, 13, f, 18};
    L.badgeLabel = {0, 2, f, 14};
    x += 7 + f;
  }
  if (appWidth > 0 && r - (x + 7) >= 32) {
    L.appShown = true;
    L.app = {x + 7, 12.5, r - (x + 7), 17};
  }
  return L;
}

}  // namespace dock

namespace {

// The strip scrolls sideways; a plain wheel moves it too.
class StripScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    const QPoint d = e->angleDelta();
    const int step = d.x() != 0 ? d.x() : d.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
    e->accept();
  }
};

// The state badge's capsule.
class BadgeBox : public QWidget {
 public:
  using QWidget::QWidget;
  QColor fill;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(roundedPath(QRectF(rect()), 4.5));
  }
};

}  // namespace

// ---- tile -----------------------------------------------------------------------------

LauncherDockTileView::LauncherDockTileView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  resize(int(dock::kTileWidth), int(dock::kTileHeight));
  shortcutLabel = new TextLabel(this);
  shortcutLabel->setLabelFont(monospacedFont(10));
  shortcutLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  shortcutLabel->setTruncation(Truncation::clip);
  shortcutLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  shortcutLabel->hide();
}

void LauncherDockTileView::setIcon(const QImage& image) {
  icon = image;
  update();
}

QColor LauncherDockTileView::backgroundColor() const {
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  if (isPressedState) return withAlpha(c.label, dark ? 0.14 : 0.09);
  if (isSelectedState) return withAlpha(c.accent, dark ? 0.23 : 0.12);
  if (isHoveredState) return withAlpha(c.label, dark ? 0.07 : 0.045);
  return Qt::transparent;
}

void LauncherDockTileView::applyAppearance() {
  geometry_ = dock::tileGeometry(width(), height(), isSelectedState);
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(this));
  shortcutLabel->setColor(isSelectedState ? c.accent : c.tertiaryLabel);
  // The label is wider than the space the glyph form needs; it keeps its right edge.
  Frame s = geometry_.shortcut;
  const double need = shortcutLabel->fittingWidth();
  if (need > s.w) {
    s.x -= need - s.w;
    s.w = need;
  }
  setFrame(shortcutLabel, s);
  update();
}

void LauncherDockTileView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool dark = isDarkAppearance(this);
  const double H = height();
  const QColor bg = backgroundColor();
  if (bg.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawPath(roundedPath(QRectF(rect()), 13));
  }
  const QRectF iconRect = flipped(geometry_.icon, H);
  if (!icon.isNull()) {
    const QSizeF s = QSizeF(icon.size()).scaled(iconRect.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(iconRect.center().x() - s.width() / 2, iconRect.center().y() - s.height() / 2, s.width(),
                       s.height()),
                icon);
  } else {
    paintSymbol(p, QStringLiteral("app"), iconRect, SystemColors::forAppearance(dark).secondaryLabel);
  }
  if (showsHalo) {
    const QRectF halo = flipped(geometry_.halo, H);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor::fromRgbF(0.14f, 0.15f, 0.18f, 0.96f) : withAlpha(Qt::white, 0.96));
    p.drawEllipse(halo);
    p.setBrush(SystemColors::forAppearance(dark).green);
    p.drawEllipse(QRectF(halo.x() + 1.75, halo.y() + 1.75, 6.5, 6.5));
  }
}

void LauncherDockTileView::enterEvent(QEnterEvent*) {
  isHoveredState = true;
  applyAppearance();
}

void LauncherDockTileView::leaveEvent(QEvent*) {
  isHoveredState = false;
  isPressedState = false;
  applyAppearance();
}

void LauncherDockTileView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  clickCount_ = 1;
  isPressedState = true;
  applyAppearance();
}

void LauncherDockTileView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  clickCount_ = 2;
  isPressedState = true;
  applyAppearance();
}

void LauncherDockTileView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const bool wasPressed = isPressedState;
  isPressedState = false;
  applyAppearance();
  if (wasPressed && rect().contains(e->position().toPoint()) && onClick) onClick(clickCount_ > 1);
}

// ---- dock -------------------------------------------------------------------------------

LauncherWindowDockView::LauncherWindowDockView(std::function<bool()> english, QWidget* parent)
    : QWidget(parent), english_(std::move(english)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  scrollView = new StripScrollArea(this);
  scrollView->setFrameShape(QFrame::NoFrame);
  scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView->setFocusPolicy(Qt::NoFocus);
  scrollView->setWidgetResizable(false);
  scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scrollView->viewport()->setAutoFillBackground(false);
  contentView = new QWidget;
  scrollView->setWidget(contentView);
  // The scroll area paints its document's background; the strip lies on the glass.
  contentView->setAutoFillBackground(false);
  divider = new SeparatorView(this);
  titleLabel = new TextLabel(this);
  titleLabel->setLabelFont(systemFont(14, Weight::semibold));
  titleLabel->setTruncation(Truncation::tail);
  badgeBox = new BadgeBox(this);
  badgeBox->hide();
  badgeLabel = new TextLabel(badgeBox);
  badgeLabel->setLabelFont(systemFont(10.5, Weight::medium));
  badgeLabel->setAlignment(Qt::AlignCenter);
  appLabel = new TextLabel(this);
  appLabel->setLabelFont(systemFont(12.5));
  appLabel->setTruncation(Truncation::tail);
  appLabel->hide();
  actionHintLabel = new TextLabel(this);
  actionHintLabel->setLabelFont(systemFont(11.5, Weight::medium));
  actionHintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  actionHintLabel->setTruncation(Truncation::clip);
  actionHintLabel->setText(isEnglish() ? QStringLiteral("↵ Switch") : QStringLiteral("↵ 切换"));
  actionHintLabel->hide();
  applyAppearance();
}

LauncherWindowDockView::~LauncherWindowDockView() {
  lifetime_.end();
  cancelIconLoads();
}

void LauncherWindowDockView::cancelIconLoads() {
  for (auto& [i, cancel] : iconOps_)
    if (cancel) cancel();
  iconOps_.clear();
}

void LauncherWindowDockView::update(const std::vector<SearchHit>& hits, int selectedIndex,
                                    std::weak_ptr<DockIconSource> icons) {
  icons_ = std::move(icons);
  hits_ = hits;
  selectedIndex_ = dock::clampSelection(selectedIndex, int(hits_.size()));
  rebuildTiles();
  updateInfoLine();
}

void LauncherWindowDockView::setSelectedIndex(int index) {
  if (hits_.empty()) return;
  selectedIndex_ = dock::clampSelection(index, int(hits_.size()));
  for (int i = 0; i < int(tiles_.size()); ++i) {
    auto* t = tiles_[std::size_t(i)];
    if (t->isSelectedState == (i == selectedIndex_)) continue;
    t->isSelectedState = i == selectedIndex_;
    t->applyAppearance();
  }
  scrollSelectedTileVisible();
  updateInfoLine();
}

void LauncherWindowDockView::rebuildTiles() {
  cancelIconLoads();
  for (auto* t : tiles_) delete t;
  tiles_.clear();
  const std::shared_ptr<DockIconSource> icons = icons_.lock();
  for (int i = 0; i < int(hits_.size()); ++i) {
    const SearchHit& hit = hits_[std::size_t(i)];
    auto* tile = new LauncherDockTileView(contentView);
    tile->setGeometry(0, 0, int(dock::kTileWidth), int(dock::kTileHeight));
    bool needsLoad = false;
    if (icons) {
      DockIconSource::Cached cached = icons->cachedIcon(hit.iconKey);
      tile->setIcon(cached.image);
      needsLoad = cached.needsLoad;
    }
    tile->showsHalo = hit.isRunning;
    const QString shortcut = dock::tileShortcut(i);
    tile->shortcutLabel->setText(shortcut);
    tile->shortcutLabel->setVisible(!shortcut.isEmpty());
    tile->isSelectedState = i == selectedIndex_;
    tile->applyAppearance();
    if (needsLoad) {
      QPointer<LauncherDockTileView> weakTile(tile);
      iconOps_[i] = icons->loadIcon(hit.iconKey, [weakTile](const QImage& image) {
        if (weakTile) weakTile->setIcon(image);
      });
    }
    tile->onClick = lifetime_.guard([this, i](bool isDoubleClick) {
      if (isDoubleClick || i == selectedIndex_) {
        if (onCommitIndex) onCommitIndex(i);
      } else if (onSelectIndex) {
        onSelectIndex(i);
      }
    });
    tile->show();
    tiles_.push_back(tile);
  }
  layoutTileStrip();
  scrollSelectedTileVisible();
}

void LauncherWindowDockView::layoutTileStrip() {
  const double V = scrollView->viewport()->width();
  const double h = scrollView->viewport()->height();
  const dock::StripLayout L = dock::layoutTileStrip(int(tiles_.size()), V, h);
  contentView->resize(int(L.contentWidth), int(h));
  for (std::size_t i = 0; i < tiles_.size(); ++i) setFrame(tiles_[i], L.tiles[i]);
}

void LauncherWindowDockView::scrollSelectedTileVisible() {
  if (selectedIndex_ < 0 || selectedIndex_ >= int(tiles_.size())) return;
  const Frame target = dock::visibleTarget(frameOf(tiles_[std::size_t(selectedIndex_)]));
  QScrollBar* bar = scrollView->horizontalScrollBar();
  const int viewport = scrollView->viewport()->width();
  int value = bar->value();
  if (target.maxX() > value + viewport) value = int(std::ceil(target.maxX())) - viewport;
  if (target.x < value) value = int(std::floor(target.x));
  bar->setValue(value);
}

void LauncherWindowDockView::updateInfoLine() {
  const double W = width();
  if (selectedIndex_ < 0 || selectedIndex_ >= int(hits_.size())) {
    titleLabel->setText({});
    badgeBox->hide();
    appLabel->hide();
    actionHintLabel->hide();
    return;
  }
  const SearchHit& hit = hits_[std::size_t(selectedIndex_)];
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  actionHintLabel->show();
  actionHintLabel->setColor(withAlpha(c.accent, 0.92));
  const QString title = QString::fromStdString(hit.title);
  const dock::InfoParts parts = dock::splitSubtitle(title, QString::fromStdString(hit.subtitle), isEnglish());
  std::vector<TextRange> ranges;
  for (const auto& m : hit.titleHighlights) ranges.push_back({int(m.startUtf16), int(m.lenUtf16)});
  titleLabel->setRuns(highlightedRuns(title, ranges, systemFont(14, Weight::semibold), systemFont(14, Weight::bold),
                                      c.label, highlightColor(dark)));
  badgeLabel->setText(parts.badge.value_or(QString()));
  static_cast<BadgeBox*>(badgeBox)->fill = withAlpha(c.label, dark ? 0.10 : 0.06);
  badgeLabel->setColor(c.secondaryLabel);
  appLabel->setText(parts.appParts.isEmpty() ? QString() : QStringLiteral("· ") + parts.appParts.join(QStringLiteral(" · ")));
  appLabel->setColor(c.tertiaryLabel);
  const dock::InfoLineLayout L =
      dock::layoutInfoLine(W, actionHintLabel->fittingWidth(), parts.badge ? badgeLabel->fittingWidth() : 0,
                           appLabel->fittingWidth(), titleLabel->fittingWidth());
  setFrame(actionHintLabel, L.hint);
  setFrame(titleLabel, L.title);
  badgeBox->setVisible(L.badgeShown);
  if (L.badgeShown) {
    setFrame(badgeBox, L.badgeBox);
    setFrame(badgeLabel, L.badgeLabel);
  }
  appLabel->setVisible(L.appShown);
  if (L.appShown) setFrame(appLabel, L.app);
  badgeBox->update();
}

void LauncherWindowDockView::applyAppearance() {
  for (auto* t : tiles_) t->applyAppearance();
  updateInfoLine();
}

void LauncherWindowDockView::resizeEvent(QResizeEvent*) {
  const double W = width(), H = height();
  setFrame(scrollView, Frame{0, dock::kInfoLineHeight, W, std::max(H - dock::kInfoLineHeight, dock::kTileHeight)});
  setFrame(divider, Frame{0, dock::kInfoLineHeight - 1, W, 1});
  layoutTileStrip();
  updateInfoLine();
}

void LauncherWindowDockView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) applyAppearance();
}

}  // namespace tessarin
