#include "extensions_widgets.h"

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

void tintWithAccent(QPushButton* button) {
  QPalette p = button->palette();
  p.setColor(QPalette::Button, SystemColors::forAppearance(false).accent);
  p.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(p);
}

}  // namespace tessarin
