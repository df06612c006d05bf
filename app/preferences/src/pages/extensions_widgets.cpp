#include "extensions_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "tessarin/views/style.h"

namespace tessarin {

CaptionLabel::CaptionLabel(const QString& text, bool tertiary, QWidget* parent)
    : QLabel(text, parent), tertiary_(tertiary) {
  setFont(systemFont(11.5));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize CaptionLabel::minimumSizeHint() const { return {16, QLabel::minimumSizeHint().height()}; }

void CaptionLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const SystemColors colors = SystemColors::forAppearance(isDarkAppearance(this));
  p.setPen(tertiary_ ? colors.tertiaryLabel : colors.secondaryLabel);
  p.setFont(font());
  const QRect r = contentsRect();
  p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter),
             QFontMetrics(font()).elidedText(text(), Qt::ElideRight, r.width()));
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (int i = 0; i < labels.size(); ++i) {
    auto* b = new QPushButton(labels[i]);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setMinimumWidth(40);
    QObject::connect(b, &QPushButton::clicked, this, [this, i] {
      setSelectedSegment(i);
      if (onSelect) onSelect(i);
    });
    row->addWidget(b, 1);
    buttons_.push_back(b);
  }
}

void SegmentedControl::setSelectedSegment(int index) {
  selected_ = index >= 0 && index < segmentCount() ? index : -1;
  for (int i = 0; i < segmentCount(); ++i) buttons_[std::size_t(i)]->setChecked(i == selected_);
}

}  // namespace tessarin
