#include "pref_labels.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "tessarin/views/wrapped_text.h"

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
  if (!isCut() && !keepPaths_) return QLabel::paintEvent(e);
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  if (!keepPaths_) {
    p.drawText(area, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    return;
  }
  const QStringList lines = shownLines();
  const int spacing = fontMetrics().lineSpacing();
  const int height = static_cast<int>(lines.size()) * spacing;
  int y = area.top();
  if (alignment() & Qt::AlignVCenter) y += (area.height() - height) / 2;
  else if (alignment() & Qt::AlignBottom) y += area.height() - height;
  const int horizontal = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask);
  for (const QString& line : lines) {
    p.drawText(QRect(area.left(), y, area.width(), spacing), horizontal | Qt::AlignVCenter, line);
    y += spacing;
  }
}

void ToneLabel::keepPathsWhole() {
  keepPaths_ = true;
  setWordWrap(true);
  updateGeometry();
}

QStringList ToneLabel::shownLines() const {
  if (!keepPaths_) return {text()};
  return tessarin::wrapKeepingPaths(text(), font(), contentsRect().width()).lines;
}

int ToneLabel::heightForWidth(int width) const {
  if (!keepPaths_) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  const auto lines = tessarin::wrapKeepingPaths(text(), font(), width - m.left() - m.right()).lines.size();
  return static_cast<int>(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing() + m.top() + m.bottom();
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
