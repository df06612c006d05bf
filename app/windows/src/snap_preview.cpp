#include "tessarin/windows/snap_preview.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>

#include "tessarin/views/controls.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::windows {

Frame snapPreviewFrame(const Frame& t) {
  return {t.x + kSnapPreviewInset, t.y + kSnapPreviewInset, t.w - 2 * kSnapPreviewInset, t.h - 2 * kSnapPreviewInset};
}

double snapBadgeWidth(double titleWidth, double previewWidth) {
  return std::max(std::min(titleWidth + 35 + 14, previewWidth - 36), 92.0);
}

SnapBadgeLayout snapBadgeLayout(double W, double H, double p) {
  SnapBadgeLayout l;
  l.pill = {roundHalfAway((W - p) * 0.5), roundHalfAway((H - kSnapBadgeHeight) * 0.5), p, kSnapBadgeHeight};
  l.icon = {12, 9, 16, 16};
  l.label = {34, 8.5, std::max(p - 46, 30.0), 17};
  return l;
}

std::string snapSymbol(const std::string& cmd) {
  if (cmd == "win:left_half" || cmd == "win:left_third" || cmd == "win:first_two_thirds")
    return "rectangle.lefthalf.filled";
  if (cmd == "win:right_half" || cmd == "win:right_third" || cmd == "win:last_two_thirds")
    return "rectangle.righthalf.filled";
  if (cmd == "win:maximize") return "arrow.up.left.and.arrow.down.right";
  if (cmd == "win:bottom_half") return "rectangle.bottomhalf.filled";
  if (cmd == "win:top_half") return "rectangle.tophalf.filled";
  if (cmd == "win:top_left") return "rectangle.inset.topleft.filled";
  if (cmd == "win:top_right") return "rectangle.inset.topright.filled";
  if (cmd == "win:bottom_left") return "rectangle.inset.bottomleft.filled";
  if (cmd == "win:bottom_right") return "rectangle.inset.bottomright.filled";
  return "rectangle.inset.filled";
}

namespace {
constexpr double kCornerRadius = 16;
constexpr double kOutlineWidth = 1.5;
constexpr double kOpaqueOutlineWidth = 3;  // without a compositor the outline is all there is
constexpr double kShownAlpha = 0.92;
constexpr int kAnimationMs = 120;
}  // namespace

struct SnapPreviewOverlay::Window final : QWidget {
  Window(bool glass, ThemeManager& theme)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
        glass(glass),
        theme(theme) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (glass) {
      setAttribute(Qt::WA_TranslucentBackground);
      setAttribute(Qt::WA_NoSystemBackground);
    }
    setWindowTitle(QStringLiteral("Tessarin snap preview"));
    move_.setTargetObject(this);
    move_.setPropertyName("geometry");
    move_.setDuration(kAnimationMs);
    move_.setEasingCurve(QEasingCurve::InOutQuad);
    fade_.setTargetObject(this);
    fade_.setPropertyName("windowOpacity");
    fade_.setDuration(kAnimationMs);
    fade_.setEasingCurve(QEasingCurve::OutQuad);
  }

  bool dark() const { return theme.resolve(this).isDark; }

  SnapBadgeLayout badge() const {
    const QFont font = systemFont(12.5, Weight::medium);
    const double w = snapBadgeWidth(fittingTextWidth(font, title), width());
    return snapBadgeLayout(width(), height(), w);
  }

  QPainterPath pillPath(const SnapBadgeLayout& b) const {
    QPainterPath path;
    path.addRoundedRect(flipped(b.pill, height()), kSnapBadgeHeight / 2, kSnapBadgeHeight / 2);
    return path;
  }

  // Without a compositor: only the outline and the badge stay.
  void updateShape() {
    if (glass || width() <= 0 || height() <= 0) return clearMask();
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::color1, kOpaqueOutlineWidth));
    p.setBrush(Qt::NoBrush);
    const double half = kOpaqueOutlineWidth / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawPath(pillPath(badge()));
    p.end();
    setMask(mask);
  }

  void resizeEvent(QResizeEvent*) override { updateShape(); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const SystemColors colors = SystemColors::forAppearance(isDark);
    const QRectF all = QRectF(rect());
    if (glass) {
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(all, Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      QPainterPath body;
      const double half = kOutlineWidth / 2;
      body.addRoundedRect(all.adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
      p.fillPath(body, isDark ? QColor(28, 28, 30, 150) : QColor(246, 246, 248, 150));
      p.fillPath(body, withAlpha(colors.accent, isDark ? 0.14 : 0.09));
      p.setPen(QPen(withAlpha(colors.accent, 0.55), kOutlineWidth));
      p.drawPath(body);
    } else {
      const double half = kOpaqueOutlineWidth / 2;
      p.setPen(QPen(colors.accent, kOpaqueOutlineWidth));
      p.drawRoundedRect(all.adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
    }
    const SnapBadgeLayout b = badge();
    const QPainterPath pill = pillPath(b);
    p.fillPath(pill, isDark ? QColor(44, 44, 46, glass ? 235 : 255) : QColor(255, 255, 255, glass ? 235 : 255));
    p.setPen(QPen(isDark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 26), 0.75));
    p.drawPath(pill);
    const QRectF pillRect = flipped(b.pill, height());
    auto inPill = [&](const Frame& f) { return flipped(f, b.pill.h).translated(pillRect.topLeft()); };
    paintSymbol(p, QString::fromStdString(symbol), inPill(b.icon), colors.accent);
    p.setPen(colors.label);
    p.setFont(systemFont(12.5, Weight::medium));
    const QRectF labelRect = inPill(b.label);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(labelRect.width())));
  }

  const bool glass;
  ThemeManager& theme;
  QString title;
  std::string symbol;
  QPropertyAnimation move_;
  QPropertyAnimation fade_;
};

SnapPreviewOverlay::SnapPreviewOverlay(ThemeManager& theme, std::function<bool()> isCompositing)
    : theme_(theme), isCompositing_(std::move(isCompositing)) {}

SnapPreviewOverlay::~SnapPreviewOverlay() = default;

void SnapPreviewOverlay::show(const QRect& target, const std::string& cmdId, const std::string& title) {
  // The preview frame: the target inset on every side, from X's pixels to
  // the toolkit's (scaled) ones.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = screen ? screen->devicePixelRatio() : 1.0;
  const Frame inset = snapPreviewFrame({target.x() / scale, target.y() / scale, target.width() / scale,
                                        target.height() / scale});
  const QRect frame = QRectF(inset.x, inset.y, inset.w, inset.h).toRect();
  const bool glass = isCompositing_ && isCompositing_();
  if (!showing_ && (!window_ || window_->glass != glass)) window_ = std::make_unique<Window>(glass, theme_);
  Window& w = *window_;
  theme_.applyAppearance(&w);
  w.title = QString::fromStdString(title);
  w.symbol = snapSymbol(cmdId);
  if (showing_) {
    w.move_.stop();
    if (w.glass) {
      w.move_.setStartValue(w.geometry());
      w.move_.setEndValue(frame);
      w.move_.start();
    } else {
      w.setGeometry(frame);
    }
    w.updateShape();
    w.update();
    return;
  }
  showing_ = true;
  w.fade_.stop();
  w.move_.stop();
  w.setGeometry(frame);
  w.updateShape();
  if (w.glass) {
    w.setWindowOpacity(0);
    w.show();
    w.fade_.setStartValue(0.0);
    w.fade_.setEndValue(kShownAlpha);
    w.fade_.start();
  } else {
    w.setWindowOpacity(1);
    w.show();
  }
  w.raise();
}

void SnapPreviewOverlay::hide() {
  if (!showing_) return;
  showing_ = false;
  if (!window_) return;
  window_->fade_.stop();
  window_->move_.stop();
  window_->hide();
  window_->setWindowOpacity(0);
}

QWidget* SnapPreviewOverlay::window() const { return window_.get(); }

QRect SnapPreviewOverlay::targetGeometry() const {
  if (!window_) return {};
  if (window_->move_.state() == QAbstractAnimation::Running) return window_->move_.endValue().toRect();
  return window_->geometry();
}

bool SnapPreviewOverlay::translucent() const { return window_ && window_->glass; }

std::string SnapPreviewOverlay::title() const { return window_ ? window_->title.toStdString() : std::string(); }

}  // namespace tessarin::windows
