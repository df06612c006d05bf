#include "tessarin/views/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace tessarin {

namespace {

constexpr QChar kJoiner(0x2060);  // no break here
constexpr QChar kBreak(0x200B);   // a break may come here

// Chinese and Japanese text, which breaks between any two characters.
bool isWide(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The stretches of `text` that are kept on one line where they fit: a path
// (with the names after its "/"s, whatever their script) and a file name
// ("config.toml.bak.17"), each from where its narrow characters start.
std::vector<std::pair<qsizetype, qsizetype>> namedStretches(const QString& text) {
  std::vector<std::pair<qsizetype, qsizetype>> out;
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i].isSpace()) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !text[end].isSpace()) ++end;
    // Within the word: each stretch of narrow characters, a path taking the
    // rest of the word with it.
    qsizetype at = i;
    while (at < end) {
      if (isWide(text[at])) {
        ++at;
        continue;
      }
      qsizetype stop = at;
      while (stop < end && !isWide(text[stop])) ++stop;
      const QStringView part = QStringView(text).mid(at, stop - at);
      bool dotted = false;
      for (qsizetype k = 0; k + 1 < part.size(); ++k) dotted = dotted || (part[k] == u'.' && part[k + 1].isLetterOrNumber());
      if (part.contains(u'/')) {
        out.emplace_back(at, end - at);
        break;
      }
      if (dotted) out.emplace_back(at, stop - at);
      at = stop;
    }
    i = end;
  }
  return out;
}

}  // namespace

namespace {

struct Laid {
  QString text;
  std::vector<qsizetype> origin;  // where each of its characters was in the trimmed text
};

// No break inside a path or a file name; a path longer than a line breaks
// before one of its "/"s (never inside a name, unless one name alone is
// longer than the line).
Laid laidForWrapping(const QString& trimmed, const QFont& font, double lineWidth) {
  std::vector<QChar> after(static_cast<std::size_t>(trimmed.size()), QChar());
  const QFontMetricsF metrics(font);
  for (const auto& [start, length] : namedStretches(trimmed)) {
    const QString name = trimmed.mid(start, length);
    const bool tooLong = metrics.horizontalAdvance(name) > lineWidth;
    // Right after Chinese text ("跳过：/srv/…"), a line may end before the
    // name, which Qt's rules for "/" would otherwise tie to the word before.
    if (start > 0 && isWide(trimmed[start - 1])) after[static_cast<std::size_t>(start - 1)] = kBreak;
    bool headSeen = false;  // past the "~" or "." that may lead the path
    for (qsizetype k = 0; k + 1 < length; ++k) {
      const QChar c = name[k], next = name[k + 1];
      headSeen = headSeen || (c != u'~' && c != u'.' && c != u'/');
      if (c.isHighSurrogate() || next.isMark() || next.isSpace()) continue;
      const bool atSeparator = next == u'/' && c != u'/';  // not inside "//"
      after[static_cast<std::size_t>(start + k)] = tooLong && atSeparator && headSeen ? kBreak : kJoiner;
    }
  }
  Laid out;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    out.text += trimmed[i];
    out.origin.push_back(i);
    // A name after a "/" stays with it also outside the stretches above.
    QChar mark = after[static_cast<std::size_t>(i)];
    if (mark.isNull() && trimmed[i] == u'/' && i + 1 < trimmed.size() && !trimmed[i + 1].isSpace()) mark = kJoiner;
    if (!mark.isNull()) {
      out.text += mark;
      out.origin.push_back(i + 1);
    }
  }
  return out;
}

}  // namespace

QString withPathsKeptWhole(const QString& text, const QFont& font, double lineWidth) {
  return laidForWrapping(text, font, lineWidth).text;
}

WrappedText wrapKeepingPaths(const QString& text, const QFont& font, double lineWidth) {
  const QString trimmed = text.trimmed();
  const Laid laidOut = laidForWrapping(trimmed, font, lineWidth);
  const QString& laid = laidOut.text;
  const std::vector<qsizetype>& origin = laidOut.origin;
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  WrappedText out;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(lineWidth, 1.0));
    // A name longer than a line is broken anywhere: before a "/", never
    // after it, so the separator leads the next line.
    const qsizetype end = line.textStart() + line.textLength();
    if (end < laid.size() && line.textLength() > 2 && laid[end - 1] == kJoiner && laid[end - 2] == u'/')
      line.setNumColumns(line.textLength() - 2);
    const qsizetype start = line.textStart();
    out.starts.push_back(start < qsizetype(origin.size()) ? origin[start] : trimmed.size());
    out.lines << laid.mid(start, line.textLength()).remove(kJoiner).remove(kBreak).trimmed();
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
