// The sidebar's rows and the switcher style cards: painted, restyled from
// the widget's appearance on every paint, so a palette change only repaints.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "tessarin/preferences/controls.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {
namespace {

struct Colors {
  QColor label, secondaryLabel, accent;
};

Colors colorsFor(const QWidget* w) {
  const SystemColors sys = SystemColors::forAppearance(ThemeManager::isDark(w));
  return {sys.label, sys.secondaryLabel, w->palette().color(QPalette::Highlight)};
}

// Painted buttons click when a left press is released inside them.
bool startsPress(const QMouseEvent* e) { return e->button() == Qt::LeftButton; }
bool endsClick(bool& pressed, const QMouseEvent* e, const QWidget* w) {
  const bool wasPressed = pressed;
  pressed = false;
  return wasPressed && w->rect().contains(e->position().toPoint());
}

// Screen readers read both as buttons named by their titles.
QAccessibleInterface* buttonAccessible(const QString&, QObject* o) {
  if (auto* item = dynamic_cast<SidebarNavItemView*>(o)) return new QAccessibleWidget(item, QAccessible::Button);
  if (auto* card = dynamic_cast<SwitcherModeCardView*>(o)) return new QAccessibleWidget(card, QAccessible::Button);
  return nullptr;
}

void installAccessibleFactory() {
  static const bool installed = (QAccessible::installFactory(buttonAccessible), true);
  (void)installed;
}

bool isAppearanceChange(const QEvent* e) {
  return e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
         e->type() == QEvent::StyleChange;
}

}  // namespace

// ---- sidebar item

SidebarNavItemView::SidebarNavItemView(const QString& title, const QString& symbolName,
                                       std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), onClick(std::move(onClick)), title_(title), symbol_(symbolName) {
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setCursor(Qt::ArrowCursor);
  installAccessibleFactory();
  setAccessibleName(title);
  setAccessibleDescription(title);
}

QSize SidebarNavItemView::sizeHint() const {
  return {int(10 + 16 + 9 + fittingTextWidth(systemFont(13, Weight::medium), title_) + 8), 32};
}

void SidebarNavItemView::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void SidebarNavItemView::paintEvent(QPaintEvent*) {
  const Colors c = colorsFor(this);
  QColor background = Qt::transparent, icon = c.secondaryLabel, text = c.label;
  if (selected_) {
    background = c.accent;
    icon = text = Qt::white;
  } else if (pressed_) {
    background = withAlpha(c.label, 0.10);
    icon = c.label;
  } else if (hovered_) {
    background = withAlpha(c.label, 0.055);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (background.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  paintSymbol(p, symbol_, QRectF(10, (height() - 16) / 2.0, 16, 16), icon);
  const QFont font = systemFont(13, selected_ ? Weight::medium : Weight::regular);
  p.setFont(font);
  p.setPen(text);
  const QRectF titleRect(10 + 16 + 9, 0, std::max(0, width() - (10 + 16 + 9) - 8), height());
  p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(font).elidedText(title_, Qt::ElideRight, int(titleRect.width())));
}

void SidebarNavItemView::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SidebarNavItemView::leaveEvent(QEvent*) {
  hovered_ = false;
  pressed_ = false;
  update();
}

void SidebarNavItemView::mousePressEvent(QMouseEvent* e) {
  if (!startsPress(e)) return QWidget::mousePressEvent(e);
  pressed_ = true;
  update();
}

void SidebarNavItemView::mouseReleaseEvent(QMouseEvent* e) {
  if (!startsPress(e)) return QWidget::mouseReleaseEvent(e);
  const bool clicked = endsClick(pressed_, e, this);
  update();
  if (clicked && onClick) onClick();
}

void SidebarNavItemView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (isAppearanceChange(e)) update();
}

// ---- switcher mode card

namespace {
constexpr double kCardInset = 12;
}

QVector<SwitcherModeCardView::MiniShape> SwitcherModeCardView::shapesFor(PreviewKind kind) {
  if (kind == PreviewKind::list)
    return {{QRectF(2, 34, 78, 11), 4, false}, {QRectF(2, 19, 78, 11), 4, true}, {QRectF(2, 4, 78, 11), 4, false}};
  QVector<MiniShape> shapes;
  for (int i = 0; i < 4; ++i) shapes.push_back({QRectF(2 + 20 * i, 15, 17, 24), 5, i == 1});
  shapes.push_back({QRectF(2, 4, 78, 6), 2.5, false});
  return shapes;
}

SwitcherModeCardView::SwitcherModeCardView(const QString& modeKey, const QString& title, const QString& description,
                                           PreviewKind previewKind, std::function<void(const QString&)> onSelect,
                                           QWidget* parent)
    : QWidget(parent),
      onSelect(std::move(onSelect)),
      modeKey_(modeKey),
      previewKind_(previewKind),
      title_(new QLabel(title, this)),
      desc_(new QLabel(description, this)),
      shapes_(shapesFor(previewKind)) {
  setFixedHeight(64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  installAccessibleFactory();
  setAccessibleName(title);
  setAccessibleDescription(description);
  title_->setFont(systemFont(13, Weight::medium));
  desc_->setFont(systemFont(11));
  desc_->setWordWrap(true);
  desc_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (QLabel* l : {title_, desc_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  restyle();
}

QSize SwitcherModeCardView::sizeHint() const { return {280, 64}; }

void SwitcherModeCardView::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  restyle();
}

void SwitcherModeCardView::restyle() {
  const Colors c = colorsFor(this);
  for (auto [label, color] : {std::pair{title_, selected_ ? c.accent : c.label}, std::pair{desc_, c.secondaryLabel}}) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
  }
  const int textX = int(kCardInset + kPreviewWidth + kCardInset);
  const int textWidth = std::max(0, width() - textX - int(kCardInset));
  const int titleHeight = title_->sizeHint().height();
  title_->setGeometry(textX, int(kCardInset), textWidth, titleHeight);
  const int descTop = int(kCardInset) + titleHeight + 3;
  desc_->setGeometry(textX, descTop, textWidth, std::max(0, height() - descTop - 4));
  update();
}

void SwitcherModeCardView::paintEvent(QPaintEvent*) {
  const Colors c = colorsFor(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = pressed_ ? withAlpha(c.label, 0.08) : selected_ ? withAlpha(c.accent, 0.075)
                                                                      : withAlpha(c.label, 0.02);
  const double border = selected_ ? 1.5 : 0.75;
  p.setPen(QPen(selected_ ? c.accent : withAlpha(c.label, 0.10), border));
  p.setBrush(fill);
  const QRectF card = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  p.drawRoundedRect(card, 10, 10);

  const QRectF preview(kCardInset, (height() - kPreviewHeight) / 2, kPreviewWidth, kPreviewHeight);
  for (const MiniShape& s : shapes_) {
    // Shape frames count from the preview's lower left.
    const QRectF r(preview.left() + s.frame.left(), preview.bottom() - s.frame.top() - s.frame.height(),
                   s.frame.width(), s.frame.height());
    if (s.highlighted) {
      p.setPen(QPen(withAlpha(c.accent, 0.65), 0.9));
      p.setBrush(withAlpha(c.accent, 0.28));
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(c.label, 0.08));
    }
    p.drawRoundedRect(r, s.radius, s.radius);
  }
}

void SwitcherModeCardView::resizeEvent(QResizeEvent*) { restyle(); }

void SwitcherModeCardView::leaveEvent(QEvent*) {
  if (!pressed_) return;
  pressed_ = false;
  update();
}

void SwitcherModeCardView::mousePressEvent(QMouseEvent* e) {
  if (!startsPress(e)) return QWidget::mousePressEvent(e);
  pressed_ = true;
  update();
}

void SwitcherModeCardView::mouseReleaseEvent(QMouseEvent* e) {
  if (!startsPress(e)) return QWidget::mouseReleaseEvent(e);
  const bool clicked = endsClick(pressed_, e, this);
  update();
  if (clicked && onSelect) onSelect(modeKey_);
}

void SwitcherModeCardView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (isAppearanceChange(e)) restyle();
}

}  // namespace tessarin
