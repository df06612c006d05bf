#pragma once
// Text wrapped into lines the way every multi-line message of the program
// is: at word boundaries (anywhere within a word longer than a line), and
// never right after a "/" inside a path, so that "~/" is not left at the end
// of a line with the folder's name on the next. A path or a file name is
// kept on one line where it fits; a longer path breaks before a "/".
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <vector>

namespace tessarin {

struct WrappedText {
  QStringList lines;            // each without its surrounding spaces
  std::vector<qsizetype> starts;  // where each line starts in text.trimmed()
};
WrappedText wrapKeepingPaths(const QString& text, const QFont& font, double lineWidth);
// `text` with invisible marks that keep a wrapping label (a message box's)
// from breaking it where wrapKeepingPaths would not, for lines about
// `lineWidth` wide.
QString withPathsKeptWhole(const QString& text, const QFont& font, double lineWidth);

// A plain-text label; once keepPathsWhole() is called it shows its text in
// the lines wrapKeepingPaths gives at its width, and is as high as they are.
class PathKeepingLabel : public QLabel {
 public:
  explicit PathKeepingLabel(const QString& text = {}, QWidget* parent = nullptr);
  // Turns word wrap on.
  void keepPathsWhole();
  bool keepsPathsWhole() const { return keepPaths_; }
  // The lines it shows at its present width.
  QStringList shownLines() const;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool keepPaths_ = false;
};

}  // namespace tessarin
