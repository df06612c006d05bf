#pragma once
// The six settings tables: what each shows (columns, rows, empty text), the
// rules of their cells as pure functions, and the table view that draws a
// fixed number of fixed-height rows from a data source.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/base/index_state.h"
#include "tessarin/preferences/page_host.h"
#include "tessarin/values.h"

namespace tessarin {

namespace platform {
struct DesktopApp;
class IconProvider;
}  // namespace platform

// ---- what each table is ----------------------------------------------------------

// One column title of a header strip. leading: from the strip's leading
// edge; trailing: offset from its trailing edge (negative = inside); none =
// that edge is not tied.
struct PrefTableHeaderColumn {
  QString title;
  std::optional<double> leading;
  std::optional<double> trailing;
  std::optional<double> width;
  Qt::Alignment alignment = Qt::AlignLeft;
};

struct PrefTableSpec {
  const char* identifier;  // "root", "snip", "bang", "alias", "layout", "mouse_excluded"
  int visibleRows;
  int rowHeight;
  std::vector<PrefTableHeaderColumn> columns;
  QString emptyText;
};
PrefTableSpec prefTableSpec(PrefTable table, bool english);

// Where a column title stands in a strip of the width: left edge and width,
// from its ties (a free edge takes the title's natural width).
struct HeaderPlace {
  double x = 0, width = 0;
  bool operator==(const HeaderPlace&) const = default;
};
HeaderPlace headerTitlePlace(const PrefTableHeaderColumn& column, double stripWidth, double naturalWidth);

// ---- cell rules ---------------------------------------------------------------------

// Folders below /media, /run/media or /mnt count as external volumes (the
// folders themselves do not).
bool isExternalFolder(const std::string& path);
// The folder shown as a lighter head and an emphasised last component; a
// path without "/" or ending with "/" is emphasised whole.
struct FolderPathParts {
  std::string head, last;
  bool operator==(const FolderPathParts&) const = default;
};
FolderPathParts folderPathParts(const std::string& path);
QString folderBadgeText(bool external, bool english);
// Why the index cannot read the folder at `path`, if it cannot.
std::optional<FolderProblemKind> folderProblemOf(const std::string& path, const std::string& home);

// The snippet's one-line preview: lines trimmed of spaces and tabs, empty
// ones dropped, joined with "  ·  " (the content unchanged when none is
// left); lineCount counts every line, empty ones too (CR LF is two).
struct SnippetPreview {
  QString text;
  int lineCount = 1;
  bool operator==(const SnippetPreview&) const = default;
};
SnippetPreview snippetPreview(const QString& content);
// "3L" / "3 行"; none below two lines.
std::optional<QString> snippetLinePill(int lineCount, bool english);
// The placeholder tokens highlighted in a preview: (start, length), left to right per token.
std::vector<std::pair<int, int>> snippetTokenRanges(const QString& preview);
QString snippetTitleText(const std::string& title, bool english, bool* untitled = nullptr);

// A web-shortcut template in styled pieces: the host (after the first "://"
// up to the next "/") and every "{query}" stand out.
enum class TemplatePart { plain, host, query };
struct TemplateRun {
  QString text;
  TemplatePart part;
  bool operator==(const TemplateRun&) const = default;
};
std::vector<TemplateRun> webTemplateRuns(const QString& urlTemplate);

// "App", "Project", "File" or "Item" by the target's prefix.
QString aliasKindText(const std::string& targetItemId, bool english);

// The first four applications' names joined with " · ", and "3w" / "3 窗".
QString layoutAppsText(const WindowLayoutPresetRecord& layout);
QString layoutCountText(std::size_t slots, bool english);

// The installed application's name for a desktop-file id (with or without
// ".desktop"); the id itself when no such application is installed.
using DesktopAppLookup = std::function<std::optional<platform::DesktopApp>(const std::string& desktopId)>;
std::string appDisplayName(const std::string& desktopId, const DesktopAppLookup& lookup);

// ---- cells --------------------------------------------------------------------------

// What the cells are made from: the host's lists and working copy at the
// moment a table asks.
struct PrefTableData {
  const UserPreferences* prefs = nullptr;
  const std::vector<UserAliasRecord>* aliases = nullptr;
  const std::vector<SnippetRecord>* snippets = nullptr;
  const std::vector<WebBangRecord>* bangs = nullptr;
  bool english = true;
  std::string home;  // "~" of the folders, as the engine reads them
  DesktopAppLookup findApp;                        // may be empty
  const platform::IconProvider* icons = nullptr;   // may be null
};
int prefTableRowCount(PrefTable table, const PrefTableData& data);
// A new cell for the row; a row outside the list gets a bare cell (at most its separator).
QWidget* makePrefTableCell(PrefTable table, int row, const PrefTableData& data);

// ---- the table view -------------------------------------------------------------------

// Fixed-height rows drawn from a data source; cells are made anew at every
// reload. A click selects a row, a double click reports it; Up/Down move the
// selection. Placed in a scroll area, it takes the area's width.
class PrefTableView : public QWidget {
 public:
  PrefTableView(PrefTable table, int rowHeight, int visibleRows, QWidget* parent = nullptr);

  PrefTable table() const { return table_; }
  int rowHeight() const { return rowHeight_; }
  int visibleRows() const { return visibleRows_; }

  void setDataSource(std::function<int()> rowCount, std::function<QWidget*(int row)> makeCell);
  // Asks the data source again: row count and every cell.
  void reloadData();
  int rowCount() const { return static_cast<int>(cells_.size()); }
  // -1: none.
  int selectedRow() const { return selected_; }
  void setSelectedRow(int row);  // out of range: none
  QWidget* cellAt(int row) const;
  // Fits the rows to the table's present width.
  void sizeToFit();

  std::function<void(int row)> onDoubleClick;
  std::function<void()> onSelectionChanged;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  int rowAt(int y) const;
  PrefTable table_;
  int rowHeight_;
  int visibleRows_;
  int selected_ = -1;
  std::function<int()> count_;
  std::function<QWidget*(int)> makeCell_;
  std::vector<QWidget*> cells_;
};

}  // namespace tessarin
