#include "pref_labels.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tessarin {

ToneLabel::ToneLabel(const QString& text, const QFont& font, Tone tone) : PathKeepingLabel(text), tone_(tone) {
  setFont(font);
  apply();
}

void ToneLabel::paintEvent(QPaintEvent* e) {
  if (isDarkAppearance(this) != dark_) apply();
  // One line that does not fit ends in an ellipsis instead of being cut.
  if (!isCut() || keepsPathsWhole()) return PathKeepingLabel::paintEvent(e);
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(contentsRect(), static_cast<int>(alignment()),
             fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

QColor tertiaryTextColor(bool dark) {
  return dark ? QColor::fromRgbF(1, 1, 1, 0.40f) : QColor::fromRgbF(0, 0, 0, 0.45f);
}

bool ToneLabel::isCut() const {
  return !wordWrap() && fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

bool ToneLabel::event(QEvent* e) {
  // A tooltip of its own comes first; a cut text shows whole.
  if (e->type() == QEvent::ToolTip && toolTip().isEmpty() && isCut()) {
    QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(e);
}

void ToneLabel::setTone(Tone tone) {
  tone_ = tone;
  apply();
}

void ToneLabel::apply() {
  dark_ = isDarkAppearance(this);
  const SystemColors s = SystemColors::forAppearance(dark_);
  QPalette p = palette();
  const QColor colors[] = {s.label, s.secondaryLabel, tertiaryTextColor(dark_), s.red};
  p.setColor(QPalette::WindowText, colors[tone_]);
  setPalette(p);
}

}  // namespace tessarin
