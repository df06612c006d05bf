#include "tessarin/views/wrapped_text.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace tessarin {

WrappedText wrapKeepingPaths(const QString& text, const QFont& font, double lineWidth) {
  constexpr QChar kJoiner(0x2060);  // no break here
  const QString trimmed = text.trimmed();
  // The laid-out text holds a joiner after each "/" that a name follows;
  // `origin` maps its positions back to the text's.
  QString laid;
  std::vector<qsizetype> origin;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    laid += trimmed[i];
    origin.push_back(i);
    if (trimmed[i] == u'/' && i + 1 < trimmed.size() && !trimmed[i + 1].isSpace()) {
      laid += kJoiner;
      origin.push_back(i + 1);
    }
  }
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  WrappedText out;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(lineWidth, 1.0));
    // A path longer than a line is broken anywhere: before a "/", never
    // after it, so the separator leads the next line.
    const qsizetype end = line.textStart() + line.textLength();
    if (end < laid.size() && line.textLength() > 2 && laid[end - 1] == kJoiner && laid[end - 2] == u'/')
      line.setNumColumns(line.textLength() - 2);
    const qsizetype start = line.textStart();
    out.starts.push_back(start < qsizetype(origin.size()) ? origin[start] : trimmed.size());
    out.lines << laid.mid(start, line.textLength()).remove(kJoiner).trimmed();
  }
  layout.endLayout();
  return out;
}

PathKeepingLabel::PathKeepingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

void PathKeepingLabel::keepPathsWhole() {
  keepPaths_ = true;
  setWordWrap(true);
  updateGeometry();
}

QStringList PathKeepingLabel::shownLines() const {
  if (!keepPaths_) return {text()};
  return wrapKeepingPaths(text(), font(), contentsRect().width()).lines;
}

int PathKeepingLabel::heightForWidth(int width) const {
  if (!keepPaths_) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  const auto lines = wrapKeepingPaths(text(), font(), width - m.left() - m.right()).lines.size();
  return static_cast<int>(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

void PathKeepingLabel::paintEvent(QPaintEvent* e) {
  if (!keepPaths_) return QLabel::paintEvent(e);
  const QRect area = contentsRect();
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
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

}  // namespace tessarin
