#include "sidebar_row.h"

#include <QMouseEvent>
#include <QPainter>

#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"

namespace tessarin {

PrefSidebarRow::PrefSidebarRow(const QString& title, const QString& symbolName, std::function<void()> onClick,
                               QWidget* parent)
    : QWidget(parent), title_(title), symbol_(symbolName), onClick_(std::move(onClick)) {
  setFixedHeight(32);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
}

void PrefSidebarRow::paintEvent(QPaintEvent*) {
  const bool dark = isDarkAppearance(this);
  const SystemColors s = SystemColors::forAppearance(dark);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = Qt::transparent;
  if (isSelected) fill = s.accent;
  else if (pressed_) fill = withAlpha(s.label, 0.10);
  else if (hovered_) fill = withAlpha(s.label, 0.055);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  const QColor icon = isSelected ? QColor(Qt::white) : s.secondaryLabel;
  const QColor text = isSelected ? QColor(Qt::white) : s.label;
  paintSymbol(p, symbol_, QRectF(10, (height() - 16) / 2.0, 16, 16), icon);
  paintRuns(p, QRectF(35, 0, std::max(0, width() - 43), height()),
            {{title_, systemFont(13, isSelected ? Weight::medium : Weight::regular), text}},
            Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
}

void PrefSidebarRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void PrefSidebarRow::leaveEvent(QEvent*) {
  hovered_ = pressed_ = false;
  update();
}

void PrefSidebarRow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  update();
}

void PrefSidebarRow::mouseReleaseEvent(QMouseEvent* e) {
  const bool began = pressed_;
  pressed_ = false;
  update();
  // Only a press that began here and ends inside switches the page.
  if (began && rect().contains(e->position().toPoint()) && onClick_) onClick_();
}

}  // namespace tessarin
