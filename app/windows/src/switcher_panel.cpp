#include "tessarin/windows/switcher_panel.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/segmented_control.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::switcher {
namespace {

QColor systemRed(bool dark) { return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30); }

// Paints an image fitted into rect, keeping its proportions.
void paintFitted(QPainter& p, const QRectF& rect, const QImage& image, double opacity) {
  if (image.isNull() || rect.isEmpty()) return;
  QSizeF s = image.size();
  s.scale(rect.size(), Qt::KeepAspectRatio);
  const QRectF target(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2, s.width(), s.height());
  p.save();
  p.setOpacity(opacity);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, image);
  p.restore();
}

class ImageView final : public QWidget {
 public:
  explicit ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void set(QImage image, double opacity) {
    image_ = std::move(image);
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintFitted(p, QRectF(rect()), image_, opacity_);
  }

 private:
  QImage image_;
  double opacity_ = 1;
};

// The round close button of a tile or row.
class CloseButton final : public QWidget {
 public:
  explicit CloseButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setToolTip(QString());
  }
  std::function<void()> onClick;
  bool hovered = false;

 protected:
  void enterEvent(QEnterEvent*) override {
    hovered = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered = false;
    update();
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (rect().contains(e->position().toPoint()) && onClick) onClick();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ThemeManager::isDark(this);
    const SystemColors sys = SystemColors::forAppearance(dark);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? withAlpha(systemRed(dark), 0.9) : withAlpha(sys.label, dark ? 0.14 : 0.08));
    p.drawEllipse(r);
    // The cross, inset 4 from the bounds, about 9 points bold.
    const QRectF g = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double inset = g.width() * 0.22;
    const QRectF x = g.adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(hovered ? QColor(Qt::white) : sys.secondaryLabel, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  }
};

// Shared mouse handling of tiles and rows: hover and close clicks go to the panel.
class ItemView : public QWidget {
 public:
  ItemView(QWidget* parent, WindowSwitcherPanel& panel, int index) : QWidget(parent), panel_(panel), index_(index) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    close_ = new CloseButton(this);
    close_->hide();
    close_->onClick = [this] { panel_.requestClose(index_); };
  }
  int index() const { return index_; }
  SwitcherWindow window;
  QImage icon;
  bool selected = false, warned = false, hovered = false, pressed = false;
  virtual void refresh() {
    close_->setVisible(hovered && window.windowId != 0);
    update();
  }

 protected:
  void enterEvent(QEnterEvent* e) override {
    hovered = true;
    refresh();
    panel_.hoverIndex(index_, e->globalPosition());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!hovered) {
      hovered = true;
      refresh();
    }
    panel_.hoverIndex(index_, e->globalPosition());
  }
  void leaveEvent(QEvent*) override {
    hovered = pressed = false;
    refresh();
  }
  bool onVisibleClose(const QPointF& p) const { return close_->isVisible() && close_->geometry().contains(p.toPoint()); }

  WindowSwitcherPanel& panel_;
  int index_;
  CloseButton* close_;
};

class TileView final : public ItemView {
 public:
  using ItemView::ItemView;
  void refresh() override {
    ItemView::refresh();
    const double w = width(), h = height();
    setFrame(close_, {w - 24, h - 24, 18, 18});
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || onVisibleClose(e->position())) return;
    pressed = true;
    refresh();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool was = pressed;
    pressed = false;
    refresh();
    if (was && rect().contains(e->position().toPoint()) && !onVisibleClose(e->position()))
      panel_.commitIndex(index_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ThemeManager::isDark(this);
    const SystemColors sys = SystemColors::forAppearance(dark);
    const double w = width(), h = height();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent, border = Qt::transparent;
    double borderWidth = 0;
    if (warned) {
      fill = withAlpha(sys.orange, dark ? 0.22 : 0.14);
      border = withAlpha(sys.orange, 0.55);
      borderWidth = 1.0;
    } else if (pressed) {
      fill = withAlpha(sys.label, dark ? 0.14 : 0.09);
    } else if (selected) {
      fill = withAlpha(sys.accent, dark ? 0.23 : 0.12);
      border = withAlpha(sys.accent, dark ? 0.36 : 0.24);
      borderWidth = 0.75;
    } else if (hovered) {
      fill = withAlpha(sys.label, dark ? 0.07 : 0.045);
    }
    const QPainterPath shape = roundedPath(bounds, 13);
    p.fillPath(shape, fill);
    if (borderWidth > 0) {
      p.setPen(QPen(border, borderWidth));
      p.drawPath(shape);
    }
    // Status dot.
    std::optional<QColor> dot;
    if (warned) dot = sys.orange;
    else if (window.isMinimized) dot = sys.tertiaryLabel;
    else if (window.isFullscreen) dot = sys.secondaryLabel;
    else if (!window.isOnCurrentSpace) dot = sys.accent;
    if (dot) {
      p.setPen(Qt::NoPen);
      p.setBrush(*dot);
      p.drawEllipse(flipped({10, h - 16, 6, 6}, h));
    }
    // Quick-select number.
    if (index_ < 9 && !close_->isVisible()) {
      const QColor c = warned ? sys.orange : selected ? sys.accent : sys.tertiaryLabel;
      paintRuns(p, flipped({w - 24, h - 20, 16, 13}, h),
                {{QString::number(index_ + 1), monospacedFont(10), c}}, Qt::AlignRight | Qt::AlignVCenter,
                Truncation::clip);
    }
    // Icon with its soft shadow.
    const QRectF iconRect = flipped({std::floor((w - 44) / 2), h - 58, 44, 44}, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.05f));
    p.drawRoundedRect(iconRect.adjusted(3, 5.5, -3, -0.5), 10, 10);
    paintFitted(p, iconRect, icon, isDimmed(window) ? 0.5 : 1.0);
    // Labels.
    const bool secondary = showsAppName(window);
    const std::string primaryText = window.displayAppName.empty() ? window.displayTitle : window.displayAppName;
    const QColor primaryColor = isDimmed(window) ? sys.secondaryLabel : sys.label;
    paintRuns(p, flipped({8, secondary ? 22.0 : 14.0, w - 16, 16}, h),
              {{QString::fromStdString(primaryText), systemFont(12, selected ? Weight::semibold : Weight::medium),
                primaryColor}},
              Qt::AlignCenter, Truncation::tail);
    if (secondary)
      paintRuns(p, flipped({8, 8, w - 16, 13}, h),
                {{QString::fromStdString(window.displayTitle), systemFont(10), sys.tertiaryLabel}}, Qt::AlignCenter,
                Truncation::tail);
  }
};

class RowCell final : public ItemView {
 public:
  RowCell(QWidget* parent, WindowSwitcherPanel& panel, int index, bool english)
      : ItemView(parent, panel, index), english_(english) {}
  void refresh() override {
    ItemView::refresh();
    const auto l = layout();
    setFrame(close_, l.close);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && !onVisibleClose(e->position()))
      panel_.commitIndex(index_);
  }

  QFont titleFont() const { return systemFont(14, selected ? Weight::medium : Weight::regular); }
  std::optional<std::string> badge() const { return stateBadge(window, index_, english_); }
  ListRowLayout layout() const {
    ListRowInput in;
    in.width = width();
    in.row = index_;
    in.quitWarning = warned;
    in.warningFitting = warned ? fittingTextWidth(systemFont(11.5, Weight::semibold),
                                                   QString::fromStdString(quitRowWarning(english_)))
                               : 0;
    in.titleFitting = fittingTextWidth(titleFont(), QString::fromStdString(window.displayTitle));
    if (auto b = badge()) in.badgeFitting = fittingTextWidth(systemFont(10.5, Weight::medium), QString::fromStdString(*b));
    in.showName = showsAppName(window);
    return listRowLayout(in);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ThemeManager::isDark(this);
    const SystemColors sys = SystemColors::forAppearance(dark);
    const double h = height();
    if (selected)
      paintSelectionPlate(p, QRectF(rect()), dark, sys, warned ? std::optional<QColor>(sys.orange) : std::nullopt,
                          10, 1.5);
    const ListRowLayout l = layout();
    const bool dim = isDimmed(window);
    paintFitted(p, flipped(l.icon, h), icon, dim ? 0.55 : 1.0);
    if (l.showNumber && !close_->isVisible())
      paintRuns(p, flipped(l.number, h),
                {{QString::number(index_ + 1), monospacedFont(11.5, selected ? Weight::medium : Weight::regular),
                  warned ? sys.orange : selected ? sys.accent : sys.tertiaryLabel}},
                Qt::AlignRight | Qt::AlignVCenter, Truncation::clip);
    if (l.showWarning)
      paintRuns(p, flipped(l.warning, h),
                {{QString::fromStdString(quitRowWarning(english_)), systemFont(11.5, Weight::semibold), sys.orange}},
                Qt::AlignRight | Qt::AlignVCenter, Truncation::tail);
    const QColor titleColor = warned ? sys.orange : dim ? sys.secondaryLabel : sys.label;
    paintRuns(p, flipped(l.title, h), {{QString::fromStdString(window.displayTitle), titleFont(), titleColor}},
              Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
    if (l.showBadge) {
      const QRectF pill = flipped(l.badge, h);
      p.fillPath(roundedPath(pill, 4.5), withAlpha(sys.label, dark ? 0.1 : 0.06));
      paintRuns(p, QRectF(pill.left(), pill.top() + 2, pill.width(), 14),
                {{QString::fromStdString(*badge()), systemFont(10.5, Weight::medium), sys.secondaryLabel}},
                Qt::AlignCenter, Truncation::tail);
    }
    if (l.showAppName)
      paintRuns(p, flipped(l.appName, h),
                {{QString::fromStdString(window.displayAppName), systemFont(12.5), sys.tertiaryLabel}},
                Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
  }

 private:
  bool english_;
};

class PanelWindow final : public QWidget {
 public:
  PanelWindow() : QWidget(nullptr) {
    // Override-redirect, never focused: the keyboard stays with the session's
    // grab and the window the user came from keeps its focus.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle("Tessarin Window Switcher");
  }
  // Without a compositor the rounded corners are cut by the window's shape,
  // which follows every change of size (style switch, a window closed).
  void setShaped(bool shaped) {
    shaped_ = shaped;
    updateShape();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { updateShape(); }

 private:
  void updateShape() {
    if (shaped_) setMask(roundedWindowRegion(size(), GlassContentView::cornerRadius));
    else clearMask();
  }
  bool shaped_ = false;
};

QScrollArea* makeScroll(QWidget* parent, QWidget* content) {
  auto* s = new QScrollArea(parent);
  s->setFrameShape(QFrame::NoFrame);
  s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s->setWidgetResizable(false);
  s->setFocusPolicy(Qt::NoFocus);
  s->setAttribute(Qt::WA_TranslucentBackground);
  s->viewport()->setAutoFillBackground(false);
  s->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  s->setWidget(content);
  // setWidget turns the content's background filling on.
  content->setAttribute(Qt::WA_TranslucentBackground);
  content->setAutoFillBackground(false);
  return s;
}

// Keeps a bottom-left frame of the scrolled content visible.
void scrollIntoView(QScrollArea* s, const Frame& f, double contentHeight) {
  const QRectF r = flipped(f, contentHeight);
  s->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2), int(r.height() / 2));
}

}  // namespace

QImage PlaceholderSwitcherIcons::appIcon(const SwitcherWindow&, int pixelSize, std::function<void()>) {
  QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = pixelSize;
  QLinearGradient g(0, 0, 0, s);
  g.setColorAt(0, QColor(0x8e, 0x9b, 0xae));
  g.setColorAt(1, QColor(0x5d, 0x69, 0x7b));
  p.fillPath(roundedPath(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84), s * 0.2), g);
  paintSymbol(p, "macwindow", QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5), QColor(255, 255, 255, 235));
  return image;
}

struct WindowSwitcherPanel::Views {
  std::unique_ptr<PanelWindow> panel;
  GlassContentView* glass = nullptr;
  TextLabel* header = nullptr;
  SegmentedControl* toggle = nullptr;
  TextLabel* shortcut = nullptr;
  SeparatorView* headerDivider = nullptr;
  QScrollArea* listScroll = nullptr;
  QWidget* listContent = nullptr;
  std::vector<RowCell*> rows;
  QScrollArea* cardsScroll = nullptr;
  QWidget* cardsGrid = nullptr;
  double gridHeight = 0;
  Frame content;  // the list or card area, as last laid out
  std::vector<TileView*> tiles;
  SeparatorView* footerDivider = nullptr;
  DotView* footerDot = nullptr;
  ImageView* footerIcon = nullptr;
  TextLabel* footerLeft = nullptr;
  TextLabel* footerApp = nullptr;
  KeycapFooterBar* hints = nullptr;
  FooterMode footerMode = FooterMode::list;
  bool iconReloadPending = false;
};

WindowSwitcherPanel::WindowSwitcherPanel(SwitcherPanelDeps deps) : deps_(std::move(deps)), v_(std::make_unique<Views>()) {
  auto& v = *v_;
  const bool en = english();
  v.panel = std::make_unique<PanelWindow>();
  v.panel->resize(640, 240);
  v.glass = new GlassContentView(v.panel.get(), &deps_.theme);
  v.glass->setGeometry(0, 0, 640, 240);
  QWidget* g = v.glass;

  v.header = new TextLabel(g);
  v.header->setLabelFont(systemFont(12.5, Weight::semibold));
  v.toggle = new SegmentedControl({QString::fromUtf8(en ? "Grid" : "图块"), QString::fromUtf8(en ? "List" : "列表")}, g);
  v.toggle->onChanged = [this](int i) { setStyle(i == 1 ? DisplayStyle::list : DisplayStyle::cards); };
  v.shortcut = new TextLabel(g);
  v.shortcut->setLabelFont(monospacedFont(11));
  v.shortcut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  v.shortcut->setTruncation(Truncation::clip);
  v.headerDivider = new SeparatorView(g);

  v.listContent = new QWidget;
  v.listScroll = makeScroll(g, v.listContent);
  v.cardsGrid = new QWidget;
  v.cardsScroll = makeScroll(g, v.cardsGrid);
  v.cardsScroll->hide();

  v.footerDivider = new SeparatorView(g);
  v.footerDot = new DotView(g);
  v.footerIcon = new ImageView(g);
  v.footerIcon->hide();
  v.footerLeft = new TextLabel(g);
  v.footerApp = new TextLabel(g);
  v.footerApp->setLabelFont(systemFont(11.5));
  v.footerApp->hide();
  v.hints = new KeycapFooterBar(g, &deps_.theme);
  applyTheme();
}

WindowSwitcherPanel::~WindowSwitcherPanel() { lifetime_.end(); }

QWidget* WindowSwitcherPanel::window() const { return v_->panel.get(); }
bool WindowSwitcherPanel::isVisible() const { return v_->panel->isVisible(); }
std::string WindowSwitcherPanel::headerText() const { return v_->header->text().toStdString(); }
std::string WindowSwitcherPanel::shortcutText() const { return v_->shortcut->text().toStdString(); }
std::string WindowSwitcherPanel::footerText() const { return v_->footerLeft->text().toStdString(); }
std::vector<KeyHint> WindowSwitcherPanel::footerHints() const { return v_->hints->hints; }
bool WindowSwitcherPanel::footerWarning() const { return v_->footerMode == FooterMode::quitWarning; }

void WindowSwitcherPanel::beginSession(SwitcherSessionStart start) {
  if (revealTimer_) revealTimer_->stop();
  clearPendingQuit();
  windows_ = std::move(start.windows);
  sameAppOnly_ = start.sameAppOnly;
  style_ = start.style;
  v_->toggle->setSelectedSegment(style_ == DisplayStyle::list ? 1 : 0);
  shortcut_ = start.shortcut;
  selected_ = start.selectedIndex;
  v_->header->setText(QString::fromStdString(headerTitle(static_cast<int>(windows_.size()), sameAppOnly_, english())));
  v_->shortcut->setText(QString::fromStdString(shortcut_));
  if (start.revealDelayMs <= 0) {
    revealHUD();
    return;
  }
  state_ = SessionState::armedPendingHUD;
  if (!revealTimer_) revealTimer_ = deps_.dispatcher.createTimer();
  revealTimer_->start(start.revealDelayMs, false, lifetime_.guard([this] {
    if (state_ == SessionState::armedPendingHUD) revealHUD();
  }));
}

void WindowSwitcherPanel::hide() {
  if (revealTimer_) revealTimer_->stop();
  clearPendingQuit();
  state_ = SessionState::idle;
  v_->panel->hide();
  v_->panel->setWindowOpacity(1);
}

void WindowSwitcherPanel::revealHUD() {
  if (revealTimer_) revealTimer_->stop();
  if (windows_.empty()) {
    hide();
    return;
  }
  state_ = SessionState::visibleHUD;
  initialMouse_ = QPointF(deps_.screens.cursorPosition());
  hoverUnlocked_ = false;
  updateFooter();
  layoutOnScreen();
  reloadContent();
  auto* panel = v_->panel.get();
  const bool composited = deps_.compositing && deps_.compositing();
  v_->glass->setCutByWindowShape(!composited);
  panel->setShaped(!composited);
  panel->setWindowOpacity(composited ? 0 : 1);
  panel->show();
  panel->raise();
  if (composited) {
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", panel);
    fade->setDuration(75);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  if (onHUDRevealed) onHUDRevealed(windows_);
}

void WindowSwitcherPanel::moveSelection(SwitcherMoveDirection direction) {
  if (state_ == SessionState::idle || windows_.empty()) return;
  if (state_ == SessionState::armedPendingHUD) revealHUD();
  clearPendingQuit();
  const int old = selected_;
  selected_ = movedSelection(style_, static_cast<int>(windows_.size()), selected_, columns_, direction);
  selectionDidChange(old, true);
}

void WindowSwitcherPanel::hoverIndex(int index, QPointF global) {
  if (state_ != SessionState::visibleHUD) return;
  if (!hoverUnlocked_) {
    const QPointF d = global - initialMouse_;
    if (std::hypot(d.x(), d.y()) < kHoverUnlockDistance) return;
    hoverUnlocked_ = true;
  }
  if (index < 0 || index >= static_cast<int>(windows_.size()) || index == selected_) return;
  clearPendingQuit();
  const int old = selected_;
  selected_ = index;
  selectionDidChange(old, false);
}

void WindowSwitcherPanel::commitSelection() { commitIndex(selected_); }

void WindowSwitcherPanel::commitIndex(int index) {
  if (state_ == SessionState::idle) return;
  if (revealTimer_) revealTimer_->stop();
  clearPendingQuit();
  if (index < 0 || index >= static_cast<int>(windows_.size())) {
    hide();
    return;
  }
  const SwitcherWindow chosen = windows_[index];
  hide();
  if (onWindowCommitted) onWindowCommitted(chosen);
}

void WindowSwitcherPanel::cancel() {
  if (revealTimer_) revealTimer_->stop();
  clearPendingQuit();
  hide();
  if (onCancelled) onCancelled();
}

void WindowSwitcherPanel::requestClose(int index) {
  if (index < 0 || index >= static_cast<int>(windows_.size())) return;
  if (onCloseRequested) onCloseRequested(windows_[index]);
}

void WindowSwitcherPanel::requestQuitSelected() {
  if (state_ == SessionState::idle) return;
  if (state_ == SessionState::armedPendingHUD) revealHUD();
  if (selected_ < 0 || selected_ >= static_cast<int>(windows_.size())) return;
  const SwitcherWindow& w = windows_[selected_];
  const std::string app = appKey(w);
  if (pendingQuitApp_ != app) {
    pendingQuitApp_ = app;
    if (!quitTimer_) quitTimer_ = deps_.dispatcher.createTimer();
    quitTimer_->start(kQuitConfirmMs, false, lifetime_.guard([this] { clearPendingQuit(); }));
    refreshQuitWarning();
    return;
  }
  const SwitcherWindow chosen = w;
  clearPendingQuit();
  if (onQuitRequested) onQuitRequested(chosen);
}

void WindowSwitcherPanel::clearPendingQuit() {
  const bool was = pendingQuitApp_.has_value();
  pendingQuitApp_.reset();
  if (quitTimer_) quitTimer_->stop();
  if (was && isVisible()) refreshQuitWarning();
}

void WindowSwitcherPanel::refreshQuitWarning() {
  updateFooter();
  layoutFooter(v_->panel->width());
  if (style_ == DisplayStyle::cards) updateItemStates(false);
  else rebuildRows();
}

bool WindowSwitcherPanel::warned(int index) const {
  return pendingQuitApp_ && index == selected_ && index >= 0 && index < static_cast<int>(windows_.size()) &&
         appKey(windows_[index]) == *pendingQuitApp_;
}

void WindowSwitcherPanel::updateWindows(std::vector<SwitcherWindow> fresh) {
  if (state_ == SessionState::idle) return;
  std::optional<std::pair<std::int32_t, std::uint32_t>> remembered;
  if (selected_ >= 0 && selected_ < static_cast<int>(windows_.size()))
    remembered = std::make_pair(windows_[selected_].pid, windows_[selected_].windowId);
  if (sameAsShown(windows_, fresh)) {
    windows_ = std::move(fresh);
    return;
  }
  clearPendingQuit();
  windows_ = std::move(fresh);
  if (windows_.empty()) {
    hide();
    if (onCancelled) onCancelled();
    return;
  }
  int index = -1;
  if (remembered)
    for (int i = 0; i < static_cast<int>(windows_.size()); ++i)
      if (windows_[i].pid == remembered->first && windows_[i].windowId == remembered->second) index = i;
  selected_ = index >= 0 ? index : std::min(selected_, static_cast<int>(windows_.size()) - 1);
  v_->header->setText(QString::fromStdString(headerTitle(static_cast<int>(windows_.size()), sameAppOnly_, english())));
  if (state_ == SessionState::visibleHUD) {
    updateFooter();
    layoutOnScreen();
    reloadContent();
  }
}

void WindowSwitcherPanel::setStyle(DisplayStyle style) {
  if (style == style_) return;
  style_ = style;
  v_->toggle->setSelectedSegment(style == DisplayStyle::list ? 1 : 0);
  if (onStyleChanged) onStyleChanged(style);
  updateFooter();
  layoutOnScreen();
  reloadContent();
}

void WindowSwitcherPanel::applyTheme() {
  deps_.theme.applyAppearance(v_->panel.get());
  v_->glass->applyTheme();
  const bool dark = ThemeManager::isDark(v_->panel.get());
  const SystemColors sys = SystemColors::forAppearance(dark);
  v_->header->setColor(sys.secondaryLabel);
  v_->shortcut->setColor(sys.tertiaryLabel);
  v_->footerDot->setColor(sys.orange);
  v_->footerApp->setColor(sys.tertiaryLabel);
  v_->hints->applyAppearance();
  if (isVisible()) {
    reloadContent();
    updateFooter();
    layoutFooter(v_->panel->width());
  }
}

QImage WindowSwitcherPanel::iconFor(const SwitcherWindow& w, int points) {
  const double dpr = v_->panel->devicePixelRatioF();
  return deps_.icons.appIcon(w, static_cast<int>(std::ceil(points * dpr)), lifetime_.guard([this] {
    // Loads finish one by one: one refresh for all that finish together.
    if (v_->iconReloadPending) return;
    v_->iconReloadPending = true;
    deps_.dispatcher.post(lifetime_.guard([this] {
      v_->iconReloadPending = false;
      if (!isVisible()) return;
      reloadContent();
      updateFooter();
      layoutFooter(v_->panel->width());
    }));
  }));
}

void WindowSwitcherPanel::selectionDidChange(int old, bool scroll) {
  (void)old;
  updateItemStates(scroll);
  updateFooter();
  layoutFooter(v_->panel->width());
}

void WindowSwitcherPanel::updateItemStates(bool scroll) {
  auto& v = *v_;
  if (style_ == DisplayStyle::cards) {
    if (v.tiles.size() != windows_.size()) {
      rebuildCards();
      return;
    }
    for (auto* t : v.tiles) {
      t->selected = t->index() == selected_;
      t->warned = warned(t->index());
      t->refresh();
    }
    if (scroll && selected_ >= 0 && selected_ < static_cast<int>(v.tiles.size()))
      scrollIntoView(v.cardsScroll, cardVisibleTarget(frameOf(v.tiles[selected_])), v.gridHeight);
    return;
  }
  if (v.rows.size() != windows_.size()) {
    rebuildRows();
    return;
  }
  // Only the rows whose look changes are restyled.
  for (auto* r : v.rows) {
    const bool sel = r->index() == selected_, warn = warned(r->index());
    if (r->selected == sel && r->warned == warn) continue;
    r->selected = sel;
    r->warned = warn;
    r->refresh();
  }
  if (scroll && selected_ >= 0 && selected_ < static_cast<int>(v.rows.size()))
    scrollIntoView(v.listScroll, listRowFrame(selected_, static_cast<int>(v.rows.size()), v.listContent->width()),
                   v.listContent->height());
}

void WindowSwitcherPanel::layoutOnScreen() {
  auto& v = *v_;
  const auto screen = deps_.screens.screenAt(deps_.screens.cursorPosition());
  const auto primary = deps_.screens.primaryScreen();
  if (!screen || !primary) return;
  const double primaryHeight = primary->frame.height();
  const QRectF visible = platform::toBottomLeft(QRectF(screen->visibleFrame), primaryHeight);
  const int n = static_cast<int>(windows_.size());
  const PanelGeometry g = panelGeometry(style_, n, visible);
  if (style_ == DisplayStyle::cards) columns_ = g.columns;
  const QRectF topLeft = platform::toTopLeft(QRectF(g.frame.x, g.frame.y, g.frame.w, g.frame.h), primaryHeight);
  v.panel->setGeometry(topLeft.toRect());
  v.glass->setGeometry(0, 0, static_cast<int>(g.frame.w), static_cast<int>(g.frame.h));
  v.listScroll->setVisible(style_ == DisplayStyle::list);
  v.cardsScroll->setVisible(style_ == DisplayStyle::cards);
  const HeaderLayout h =
      headerLayout(g.frame.w, g.frame.h, g.contentHeight, v.header->fittingWidth(), v.shortcut->fittingWidth());
  setFrame(v.header, h.title);
  setFrame(v.shortcut, h.shortcut);
  setFrame(v.toggle, h.toggle);
  setFrame(v.headerDivider, h.divider);
  setFrame(v.listScroll, h.content);
  setFrame(v.cardsScroll, h.content);
  v.content = h.content;
  v.listContent->resize(static_cast<int>(g.frame.w), static_cast<int>(n * kRowHeight + 12));
  layoutFooter(g.frame.w);
}

void WindowSwitcherPanel::reloadContent() {
  if (style_ == DisplayStyle::cards) {
    rebuildCards();
    return;
  }
  rebuildRows();
  if (selected_ >= 0 && selected_ < static_cast<int>(v_->rows.size()))
    scrollIntoView(v_->listScroll, listRowFrame(selected_, static_cast<int>(v_->rows.size()), v_->listContent->width()),
                   v_->listContent->height());
}

void WindowSwitcherPanel::rebuildCards() {
  auto& v = *v_;
  for (auto* t : v.tiles) delete t;
  v.tiles.clear();
  const int n = static_cast<int>(windows_.size());
  // The laid-out size, not the viewport's: a hidden scroll view learns its
  // new size only when it is shown.
  const CardGrid grid = cardGrid(n, columns_, v.content.w, v.content.h);
  v.gridHeight = grid.height;
  v.cardsGrid->resize(static_cast<int>(v.content.w), static_cast<int>(grid.height));
  for (int i = 0; i < n; ++i) {
    auto* t = new TileView(v.cardsGrid, *this, i);
    t->window = windows_[i];
    t->icon = iconFor(windows_[i], 44);
    t->selected = i == selected_;
    t->warned = warned(i);
    setFrame(t, grid.tiles[i]);
    t->refresh();
    t->show();
    v.tiles.push_back(t);
  }
  if (selected_ >= 0 && selected_ < n) scrollIntoView(v.cardsScroll, cardVisibleTarget(grid.tiles[selected_]), grid.height);
}

void WindowSwitcherPanel::rebuildRows() {
  auto& v = *v_;
  for (auto* r : v.rows) delete r;
  v.rows.clear();
  const int n = static_cast<int>(windows_.size());
  const double width = v.content.w;
  v.listContent->resize(static_cast<int>(width), static_cast<int>(n * kRowHeight + 12));
  const bool en = english();
  for (int i = 0; i < n; ++i) {
    auto* r = new RowCell(v.listContent, *this, i, en);
    r->window = windows_[i];
    r->icon = iconFor(windows_[i], 26);
    r->selected = i == selected_;
    r->warned = warned(i);
    setFrame(r, listRowFrame(i, n, width));
    r->refresh();
    r->show();
    v.rows.push_back(r);
  }
}

void WindowSwitcherPanel::updateFooter() {
  auto& v = *v_;
  const bool en = english();
  const bool dark = ThemeManager::isDark(v.panel.get());
  const SystemColors sys = SystemColors::forAppearance(dark);
  const bool valid = selected_ >= 0 && selected_ < static_cast<int>(windows_.size());
  const SwitcherWindow* sel = valid ? &windows_[selected_] : nullptr;
  const FooterContent f = footerContent(style_, shortcut_, sel, valid && warned(selected_), en);
  v.footerMode = f.mode;
  v.footerDot->setVisible(f.mode == FooterMode::quitWarning);
  v.footerLeft->setText(QString::fromStdString(f.left));
  v.footerApp->hide();
  v.footerIcon->hide();
  if (f.mode == FooterMode::quitWarning) {
    v.footerLeft->setLabelFont(systemFont(12, Weight::semibold));
    v.footerLeft->setColor(sys.orange);
  } else if (f.mode == FooterMode::list) {
    v.footerLeft->setLabelFont(systemFont(11.5));
    v.footerLeft->setColor(sys.tertiaryLabel);
  } else {
    v.footerLeft->setLabelFont(systemFont(12.5, Weight::semibold));
    if (sel) {
      v.footerLeft->setColor(isDimmed(*sel) ? sys.secondaryLabel : sys.label);
      v.footerIcon->set(iconFor(*sel, 16), isDimmed(*sel) ? 0.55 : 1.0);
      v.footerIcon->show();
      const bool name = showsAppName(*sel);
      v.footerApp->setText(name ? QString::fromStdString("· " + sel->displayAppName) : QString());
      v.footerApp->setVisible(name);
    }
  }
  v.hints->hints = f.hints;
  v.hints->rebuildHints();
}

void WindowSwitcherPanel::layoutFooter(double width) {
  auto& v = *v_;
  FooterInput in;
  in.width = width;
  in.mode = v.footerMode;
  in.hintsFitting = v.hints->fittingWidth();
  in.iconShown = v.footerMode == FooterMode::cards && !v.footerIcon->isHidden();
  in.titleFitting = v.footerLeft->fittingWidth();
  in.appFitting = v.footerApp->text().isEmpty() ? 0 : v.footerApp->fittingWidth();
  const FooterLayout l = footerLayout(in);
  setFrame(v.footerDivider, l.divider);
  setFrame(v.hints, l.hints);
  setFrame(v.footerDot, l.dot);
  setFrame(v.footerIcon, l.icon);
  setFrame(v.footerLeft, l.left);
  setFrame(v.footerApp, l.app);
  if (in.iconShown) v.footerApp->setVisible(l.showApp);
}

}  // namespace tessarin::switcher
