#include "pref_labels.h"

#include <QPainter>

namespace tessarin {

ToneLabel::ToneLabel(const QString& text, const QFont& font, Tone tone) : tone_(tone) {
  setText(text);
  setFont(font);
  setTextFormat(Qt::PlainText);
  apply();
}

void ToneLabel::paintEvent(QPaintEvent* e) {
  if (isDarkAppearance(this) != dark_) apply();
  // One line that does not fit ends in an ellipsis instead of being cut.
  const QRect area = contentsRect();
  if (wordWrap() || fontMetrics().horizontalAdvance(text()) <= area.width()) return QLabel::paintEvent(e);
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(area, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void ToneLabel::setTone(Tone tone) {
  tone_ = tone;
  apply();
}

void ToneLabel::apply() {
  dark_ = isDarkAppearance(this);
  const SystemColors s = SystemColors::forAppearance(dark_);
  QPalette p = palette();
  const QColor colors[] = {s.label, s.secondaryLabel, s.tertiaryLabel, s.red};
  p.setColor(QPalette::WindowText, colors[tone_]);
  setPalette(p);
}

}  // namespace tessarin
