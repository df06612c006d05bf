#pragma once
// The result list: one painted row per display row (section headers, hit
// rows and the calculator hero row), drawn by a delegate rather than one
// widget per row. The cell fields follow the configuration contract of the
// result row cell; the layout is computed by pure functions.
#include <QAbstractListModel>
#include <QIcon>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/views/controls.h"

namespace tessarin {

struct TextRange {
  int start = 0;  // UTF-16 units
  int length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct ResultRowCell {
  bool useSingleLine = true;
  double iconSize = 28;
  bool usesSymbolBadge = false;
  std::optional<QColor> symbolTint;
  bool isClipboardThumb = false;
  bool showRunningDot = false;
  bool hasInlineBadge = false;
  bool hasPinIcon = false;
  bool hasInlineSecondary = false;
  bool hasCloudLabel = false;
  bool hasShortcut = false;
  QString primaryActionText;
  bool isRowSelected = false;
  double titleFontSize = 14.5;

  QString title;
  std::vector<TextRange> titleHighlights;
  QString subtitle;
  std::vector<TextRange> subtitleHighlights;
  double subtitleFontSize = 11.5;
  bool subtitleShown = false;
  // The subtitle is a list of hints joined by " · ": too long for its row,
  // whole hints go from its end rather than a cut inside one.
  bool subtitleIsList = false;
  QString inlineBadge;
  QString inlineSecondary;
  double secondaryFontSize = 12.5;
  QString shortcut;
  QString symbolName;
  QIcon bitmap;
};

// The fitting widths of the labels the layout reads.
struct RowLabelWidths {
  double title = 0, shortcut = 0, primaryAction = 0, cloud = 0, inlineBadge = 0;
};
RowLabelWidths measureRowLabels(const ResultRowCell& c);

// Frames inside the row (origin bottom-left); icon parts inside the icon host.
struct ResultRowLayout {
  Frame iconHost, symbolBadge, symbolImage, bitmap, halo, dot;
  Frame title, pin, badge, badgeLabel, secondary, subtitle;
  Frame cloud, primaryAction, shortcut;
  bool primaryActionVisible = false;
  bool secondaryVisible = false;
};
// The primary-action label shows only on the selected row with a text.
bool primaryActionShown(const ResultRowCell& c);
ResultRowLayout layoutResultRow(const ResultRowCell& c, double width, double height, const RowLabelWidths& w);
// The subtitle as a row of that size shows it: whole when it fits, else the
// leading hints of a list that fit, else cut in the middle.
QString shownSubtitle(const ResultRowCell& c, double rowWidth, double rowHeight);

// The large calculator row.
struct CalcHeroContent {
  QString result, expression, hint, pillText;
  std::optional<QColor> swatch;
};
struct CalcHeroLayout {
  Frame card;                                 // in the row
  Frame swatch, pill, result, expression, hint;  // in the card
  double textStart = 16;
};
CalcHeroLayout layoutCalcHero(double rowWidth, bool hasSwatch, double pillTextWidth, double resultFittingWidth);

struct ResultRowItem {
  enum class Type { sectionHeader, hit, calcHero };
  Type type = Type::hit;
  QString headerTitle;
  ResultRowCell cell;
  CalcHeroContent hero;
  double height = 48;
};

class ResultListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  void setRows(std::vector<ResultRowItem> rows);
  const std::vector<ResultRowItem>& rows() const { return rows_; }
  // Marks or unmarks a hit row's cell as the selected one; repaints it.
  void setCellSelected(int row, bool selected);
  std::function<std::optional<std::string>(int row)> fileForRow;  // drag-out file

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<ResultRowItem> rows_;
};

class ResultRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  static void paintHeader(QPainter& p, const QRectF& r, const QString& title, const SystemColors& c);
  static void paintHit(QPainter& p, const QRectF& r, const ResultRowCell& cell, bool dark, const SystemColors& c);
  static void paintHero(QPainter& p, const QRectF& r, const CalcHeroContent& hero, bool dark, const SystemColors& c);
};

// The result table: no scroll bars (they take no room and draw nothing), a
// press never moves the panel, header rows cannot be selected.
class ResultTableView : public QListView {
 public:
  explicit ResultTableView(QWidget* parent = nullptr);
  ResultListModel* resultModel() const { return model_; }
  int selectedRow() const;
  void selectRow(int row);  // -1 clears
  void scrollRowVisible(int row);

  std::function<void(int row)> onSelectionChanged;  // -1 for none
  std::function<void(int row)> onDoubleClicked;
  std::function<void()> onDragBegan;
  std::function<void(bool accepted)> onDragEnded;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  ResultListModel* model_;
};

// Title or subtitle runs with the highlighted ranges in a bolder face and the
// highlight colour; ranges past the end of the text are skipped.
std::vector<TextRun> highlightedRuns(const QString& text, const std::vector<TextRange>& ranges, const QFont& font,
                                     const QFont& boldFont, const QColor& color, const QColor& highlight);
QColor highlightColor(bool dark);

}  // namespace tessarin
