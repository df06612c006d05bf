#pragma once
// Text wrapped into lines the way every multi-line message of the program
// is: at word boundaries (anywhere within a word longer than a line), and
// never right after a "/" inside a path, so that "~/" is not left at the end
// of a line with the folder's name on the next.
#include <QFont>
#include <QString>
#include <QStringList>
#include <vector>

namespace tessarin {

struct WrappedText {
  QStringList lines;            // each without its surrounding spaces
  std::vector<qsizetype> starts;  // where each line starts in text.trimmed()
};
WrappedText wrapKeepingPaths(const QString& text, const QFont& font, double lineWidth);

}  // namespace tessarin
