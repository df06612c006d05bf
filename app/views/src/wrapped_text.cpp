#include "tessarin/views/wrapped_text.h"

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

}  // namespace tessarin
