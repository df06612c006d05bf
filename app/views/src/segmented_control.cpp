#include "tessarin/views/segmented_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

SegmentedControl::SegmentedControl(std::vector<QString> labels, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void SegmentedControl::setSelectedSegment(int index) {
  if (index < 0 || index >= static_cast<int>(labels_.size()) || index == selected_) return;
  selected_ = index;
  update();
}

int SegmentedControl::segmentAt(const QPointF& p) const {
  if (labels_.empty() || !rect().contains(p.toPoint())) return -1;
  const double w = double(width()) / labels_.size();
  return std::clamp(static_cast<int>(p.x() / w), 0, static_cast<int>(labels_.size()) - 1);
}

void SegmentedControl::mousePressEvent(QMouseEvent* e) { e->accept(); }

void SegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
  const int i = segmentAt(e->position());
  if (i < 0 || i == selected_) return;
  selected_ = i;
  update();
  if (onChanged) onChanged(i);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  if (labels_.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);  // disabled: faded, the selection still shown
  const bool dark = ThemeManager::isDark(this);
  const SystemColors sys = SystemColors::forAppearance(dark);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2;
  p.fillPath(roundedPath(track, radius), dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.06f));
  const double w = track.width() / labels_.size();
  const QRectF plate(track.left() + selected_ * w + 2, track.top() + 2, w - 4, track.height() - 4);
  p.fillPath(roundedPath(plate, plate.height() / 2),
             dark ? QColor::fromRgbF(1, 1, 1, 0.20f) : QColor::fromRgbF(1, 1, 1, 0.95f));
  if (!dark) {
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.08f), 0.5));
    p.drawPath(roundedPath(plate, plate.height() / 2));
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const QRectF cell(track.left() + i * w, track.top(), w, track.height());
    const bool on = static_cast<int>(i) == selected_;
    paintRuns(p, cell, {{labels_[i], systemFont(11, on ? Weight::medium : Weight::regular),
                         on ? sys.label : sys.secondaryLabel}},
              Qt::AlignCenter, Truncation::tail);
  }
}

}  // namespace tessarin
