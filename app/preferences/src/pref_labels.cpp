#include "pref_labels.h"

namespace tessarin {

ToneLabel::ToneLabel(const QString& text, const QFont& font, Tone tone) : tone_(tone) {
  setText(text);
  setFont(font);
  setTextFormat(Qt::PlainText);
  apply();
}

void ToneLabel::paintEvent(QPaintEvent* e) {
  if (isDarkAppearance(this) != dark_) apply();
  QLabel::paintEvent(e);
}

void ToneLabel::apply() {
  dark_ = isDarkAppearance(this);
  const SystemColors s = SystemColors::forAppearance(dark_);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, tone_ == label ? s.label : tone_ == secondary ? s.secondaryLabel : s.tertiaryLabel);
  setPalette(p);
}

}  // namespace tessarin
