// The six settings tables: their specs, the cell rules and the cells, and
// the table view.
#include "tessarin/preferences/settings_tables.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/icons.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"
#include "pref_labels.h"

namespace tessarin {

namespace {
QString tr2(bool english, const char* en, const char* zh) { return QString::fromUtf8(english ? en : zh); }
}  // namespace

// ---- specs -------------------------------------------------------------------------

PrefTableSpec prefTableSpec(PrefTable table, bool english) {
  using C = PrefTableHeaderColumn;
  const auto t = [english](const char* en, const char* zh) { return tr2(english, en, zh); };
  const std::nullopt_t no = std::nullopt;
  switch (table) {
    case PrefTable::folders:
      return {"root", 4, 34,
              {C{t("Folder", "文件夹路径"), 12, -96, no, Qt::AlignLeft},
               C{t("Volume", "位置"), no, -14, 76, Qt::AlignRight}},
              t("Click Add Folder… to include folders in search", "点击下方「添加文件夹…」选择需要搜索的目录")};
    case PrefTable::snippets:
      return {"snip", 8, 34,
              {C{t("Keyword", "触发词"), 12, no, 88, Qt::AlignLeft}, C{t("Title", "名称"), 108, no, 124, Qt::AlignLeft},
               C{t("Content (double-click to edit)", "内容（双击编辑）"), 242, -12, no, Qt::AlignLeft}},
              t("No snippets yet — add one below (e.g. ;sig)", "暂无片段，可在下方快速添加（例如 ;sig）")};
    case PrefTable::webShortcuts:
      return {"bang", 8, 34,
              {C{t("Trigger", "指令"), 12, no, 84, Qt::AlignLeft}, C{t("Site", "名称"), 104, no, 124, Qt::AlignLeft},
               C{t("URL Template", "搜索链接模板"), 238, -12, no, Qt::AlignLeft}},
              t("No web shortcuts yet (e.g. !g for Google)", "暂无快捷搜索（例如 !g 搜索 Google）")};
    case PrefTable::aliases:
      return {"alias", 8, 34,
              {C{t("Alias", "别名"), 12, no, 92, Qt::AlignLeft}, C{t("Target", "目标"), 112, -76, no, Qt::AlignLeft},
               C{t("Kind", "类型"), no, -14, 58, Qt::AlignRight}},
              t("Create short aliases for apps — click Choose App… to pick one",
                "为常用应用设置简短别名，例如点击「选择应用…」绑定 wx")};
    case PrefTable::layouts:
      return {"layout", 4, 34,
              {C{t("Layout", "布局名称"), 36, no, 130, Qt::AlignLeft}, C{t("Apps", "包含应用"), 176, -56, no, Qt::AlignLeft},
               C{t("Count", "窗口数"), no, -12, 44, Qt::AlignRight}},
              t("No saved layouts yet — name one below and click Capture Current",
                "暂无保存的布局快照，在下方命名并点击「捕获当前布局」")};
    case PrefTable::excludedApps:
      // Applications are named by their desktop-file id here.
      return {"mouse_excluded", 4, 32,
              {C{t("Application", "应用"), 38, no, 140, Qt::AlignLeft},
               C{t("Desktop ID", "桌面文件 ID"), 188, -14, no, Qt::AlignLeft}},
              t("No excluded apps (click Add App… for games, Figma, or remote desktops)",
                "暂无排除应用（点击「添加应用…」选择游戏、Figma 或远程桌面）")};
  }
  return {"", 0, 34, {}, {}};
}

HeaderPlace headerTitlePlace(const PrefTableHeaderColumn& c, double stripWidth, double naturalWidth) {
  const double w = c.width.value_or(naturalWidth);
  HeaderPlace place;
  if (c.leading && c.trailing && !c.width) {
    place = {*c.leading, stripWidth + *c.trailing - *c.leading};
  } else if (c.leading) {
    place = {*c.leading, w};
  } else if (c.trailing) {
    place = {stripWidth + *c.trailing - w, w};
  } else {
    place = {0, w};
  }
  place.width = std::max(0.0, place.width);
  return place;
}

// ---- rules ---------------------------------------------------------------------------

bool isExternalFolder(const std::string& path) {
  for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
    const std::string_view r(root);
    if (path.size() > r.size() && path.compare(0, r.size(), r) == 0) return true;
  }
  return false;
}

FolderPathParts folderPathParts(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::optional<FolderProblemKind> folderProblemOf(const std::string& path, const std::string& home) {
  const auto problems = folderProblems({path}, home);
  if (problems.empty()) return std::nullopt;
  return problems.front().kind;
}

QString folderBadgeText(bool external, bool english) {
  return external ? tr2(english, "External", "外置卷") : tr2(english, "Local", "本地");
}

namespace {
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}
QString trimSpacesAndTabs(const QString& s) {
  int a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
  return s.mid(a, b - a);
}
}  // namespace

SnippetPreview snippetPreview(const QString& content) {
  QStringList kept;
  int pieces = 1;
  int start = 0;
  for (int i = 0; i <= content.size(); ++i) {
    if (i < content.size() && !isLineBreak(content[i])) continue;
    const QString piece = trimSpacesAndTabs(content.mid(start, i - start));
    if (!piece.isEmpty()) kept << piece;
    if (i < content.size()) ++pieces;
    start = i + 1;
  }
  return {kept.isEmpty() ? content : kept.join(QStringLiteral("  ·  ")), pieces};
}

std::optional<QString> snippetLinePill(int lineCount, bool english) {
  if (lineCount < 2) return std::nullopt;
  return QString::number(lineCount) + (english ? QStringLiteral("L") : QStringLiteral(" 行"));
}

std::vector<std::pair<int, int>> snippetTokenRanges(const QString& preview) {
  std::vector<std::pair<int, int>> out;
  for (const char* token : {"{date}", "{time}", "{datetime}", "{uuid}", "{clipboard}"}) {
    const QString t = QString::fromLatin1(token);
    for (int at = preview.indexOf(t, 0, Qt::CaseSensitive); at >= 0;
         at = preview.indexOf(t, at + t.size(), Qt::CaseSensitive))
      out.emplace_back(at, t.size());
  }
  return out;
}

QString snippetTitleText(const std::string& title, bool english, bool* untitled) {
  const QString t = QString::fromStdString(title);
  const bool empty = t.trimmed().isEmpty();
  if (untitled) *untitled = empty;
  return empty ? tr2(english, "Untitled", "未命名") : t;
}

std::vector<TemplateRun> webTemplateRuns(const QString& tpl) {
  std::vector<TemplatePart> parts(tpl.size(), TemplatePart::plain);
  const int scheme = tpl.indexOf(QStringLiteral("://"));
  if (scheme >= 0) {
    const int hostStart = scheme + 3;
    int hostEnd = tpl.indexOf(u'/', hostStart);
    if (hostEnd < 0) hostEnd = tpl.size();
    for (int i = hostStart; i < hostEnd; ++i) parts[i] = TemplatePart::host;
  }
  const QString query = QStringLiteral("{query}");
  for (int at = tpl.indexOf(query); at >= 0; at = tpl.indexOf(query, at + query.size()))
    for (int i = at; i < at + query.size(); ++i) parts[i] = TemplatePart::query;
  std::vector<TemplateRun> runs;
  for (int i = 0; i < tpl.size(); ++i) {
    if (runs.empty() || runs.back().part != parts[i]) runs.push_back({QString(), parts[i]});
    runs.back().text += tpl[i];
  }
  return runs;
}

QString aliasKindText(const std::string& target, bool english) {
  if (target.starts_with("app:")) return tr2(english, "App", "应用");
  if (target.starts_with("proj:")) return tr2(english, "Project", "项目");
  if (target.starts_with("file:")) return tr2(english, "File", "文件");
  return tr2(english, "Item", "项目");
}

QString layoutAppsText(const WindowLayoutPresetRecord& layout) {
  QStringList names;
  for (std::size_t i = 0; i < layout.slots.size() && i < 4; ++i)
    names << QString::fromStdString(layout.slots[i].appName);
  return names.join(QStringLiteral(" · "));
}

QString layoutCountText(std::size_t slots, bool english) {
  return QString::number(slots) + (english ? QStringLiteral("w") : QStringLiteral(" 窗"));
}

std::string appDisplayName(const std::string& desktopId, const DesktopAppLookup& lookup) {
  if (!lookup) return desktopId;
  std::string id = desktopId;
  if (id.ends_with(".desktop")) id.resize(id.size() - 8);
  if (auto app = lookup(id); app && !app->name.empty()) return app->name;
  return desktopId;
}

// ---- cells -----------------------------------------------------------------------------

namespace {

enum class Ink { label, secondary, tertiary, accent, warning };

QColor inkColor(Ink ink, bool dark) {
  const SystemColors s = SystemColors::forAppearance(dark);
  switch (ink) {
    case Ink::label: return s.label;
    case Ink::secondary: return s.secondaryLabel;
    case Ink::tertiary: return tertiaryTextColor(dark);
    case Ink::accent: return s.accent;
    case Ink::warning: return s.red;
  }
  return s.label;
}

struct InkRun {
  QString text;
  QFont font;
  Ink ink;
};

// A one-line label whose colours follow its appearance.
class InkLabel final : public TextLabel {
 public:
  explicit InkLabel(std::vector<InkRun> runs, Truncation trunc, Qt::Alignment align = Qt::AlignLeft)
      : runs_(std::move(runs)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTruncation(trunc);
    setAlignment(align | Qt::AlignVCenter);
    if (!runs_.empty()) setLabelFont(runs_.front().font);
    double h = 0;
    for (const auto& r : runs_) h = std::max(h, QFontMetricsF(r.font).height());
    setFixedHeight(static_cast<int>(std::ceil(h)) + 2);
    apply(isDarkAppearance(this));
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const bool dark = isDarkAppearance(this);
    if (dark != dark_) apply(dark);
    TextLabel::paintEvent(e);
  }

 private:
  void apply(bool dark) {
    dark_ = dark;
    std::vector<TextRun> runs;
    for (const auto& r : runs_) runs.push_back({r.text, r.font, inkColor(r.ink, dark)});
    setRuns(std::move(runs));
  }
  std::vector<InkRun> runs_;
  bool dark_ = false;
};

class InkSymbol final : public SymbolView {
 public:
  InkSymbol(const QString& name, Ink ink, int size) : ink_(ink) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSymbol(name);
    setFixedSize(size, size);
    setTint(inkColor(ink, isDarkAppearance(this)));
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const QColor c = inkColor(ink_, isDarkAppearance(this));
    if (c != tint()) setTint(c);
    SymbolView::paintEvent(e);
  }

 private:
  Ink ink_;
};

InkLabel* label(const QString& text, QFont font, Ink ink, Truncation trunc, Qt::Alignment align = Qt::AlignLeft) {
  return new InkLabel({{text, std::move(font), ink}}, trunc, align);
}

// A slot of fixed width holding a left-aligned widget: the next column then
// starts at a fixed place, whatever the widget's own width.
QWidget* slot(QWidget* content, int width) {
  auto* box = new QWidget;
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setFixedWidth(width);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
  l->addStretch(1);
  return box;
}

void stretchy(QWidget* w) {
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  w->setMinimumWidth(0);
}

void hug(InkLabel* l) { l->setFixedWidth(static_cast<int>(std::ceil(l->fittingWidth())) + 1); }

// The cell: a plain widget with the separator line at its top (every row but
// the first), 12 in from both sides.
class PrefTableCell final : public QWidget {
 public:
  explicit PrefTableCell(bool separator) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (separator) line_ = new PrefHairlineView(this);
  }
  QHBoxLayout* row(int left, int right) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(left, 0, right, 0);
    l->setSpacing(0);
    return l;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    if (line_) line_->setGeometry(12, 0, std::max(0, width() - 24), 1);
    QWidget::resizeEvent(e);
  }

 private:
  PrefHairlineView* line_ = nullptr;
};

void add(QHBoxLayout* l, QWidget* w, int stretch = 0) { l->addWidget(w, stretch, Qt::AlignVCenter); }

// `problem`: what is wrong with the folder; looked at as the row is made when
// not given.
void folderCell(PrefTableCell* cell, const std::string& path, const std::string& home, bool english,
                std::optional<FolderProblemKind> problem = std::nullopt) {
  const bool external = isExternalFolder(path);
  const FolderPathParts parts = folderPathParts(path);
  // A folder the index cannot read is marked with why.
  if (!problem) problem = folderProblemOf(path, home);
  auto* l = cell->row(12, 14);
  if (problem) add(l, new InkSymbol("exclamationmark.triangle.fill", Ink::warning, 16));
  else add(l, new InkSymbol(external ? "externaldrive" : "folder", Ink::secondary, 16));
  l->addSpacing(8);
  std::vector<InkRun> runs;
  if (!parts.head.empty()) runs.push_back({QString::fromStdString(parts.head), monospacedFont(11.5), Ink::secondary});
  runs.push_back({QString::fromStdString(parts.last), monospacedFont(11.5, Weight::medium), Ink::label});
  auto* pathLabel = new InkLabel(std::move(runs), Truncation::middle);
  stretchy(pathLabel);
  add(l, pathLabel, 1);
  l->addSpacing(10);
  auto* badge = problem ? label(QString::fromStdString(folderProblemBadge(*problem, english)),
                                systemFont(11, Weight::medium), Ink::warning, Truncation::clip, Qt::AlignRight)
                        : label(folderBadgeText(external, english), systemFont(11), Ink::tertiary, Truncation::clip,
                                Qt::AlignRight);
  hug(badge);
  add(l, badge);
}

void snippetCell(PrefTableCell* cell, const SnippetRecord& s, bool english) {
  const SnippetPreview preview = snippetPreview(QString::fromStdString(s.content));
  const std::optional<QString> pill = snippetLinePill(preview.lineCount, english);
  auto* l = cell->row(12, pill ? 12 : 14);
  add(l, slot(new InlineCodePillView(";" + QString::fromStdString(s.keyword), false, 84, false, 11), 96));
  bool untitled = false;
  const QString title = snippetTitleText(s.title, english, &untitled);
  auto* titleLabel = label(title, systemFont(12, Weight::medium), untitled ? Ink::tertiary : Ink::label, Truncation::tail);
  titleLabel->setFixedWidth(124);
  add(l, titleLabel);
  l->addSpacing(10);
  // The preview, its placeholder tokens standing out.
  std::vector<bool> token(preview.text.size(), false);
  for (auto [at, len] : snippetTokenRanges(preview.text))
    for (int i = at; i < at + len; ++i) token[i] = true;
  std::vector<InkRun> runs;
  for (int i = 0; i < preview.text.size(); ++i) {
    if (runs.empty() || (runs.back().ink == Ink::accent) != token[i])
      runs.push_back(token[i] ? InkRun{QString(), monospacedFont(11, Weight::medium), Ink::accent}
                              : InkRun{QString(), systemFont(11.5), Ink::secondary});
    runs.back().text += preview.text[i];
  }
  auto* previewLabel = new InkLabel(std::move(runs), Truncation::tail);
  previewLabel->setObjectName("preview");
  stretchy(previewLabel);
  add(l, previewLabel, 1);
  if (pill) {
    l->addSpacing(8);
    auto* p = new InlineCodePillView(*pill, true, 0, true, 9.5);
    p->setObjectName("lines");
    add(l, p);
  }
}

void bangCell(PrefTableCell* cell, const WebBangRecord& b) {
  auto* l = cell->row(12, 14);
  add(l, slot(new InlineCodePillView("!" + QString::fromStdString(b.trigger), false, 80, false, 11), 92));
  auto* name = label(QString::fromStdString(b.name), systemFont(12, Weight::medium), Ink::label, Truncation::tail);
  name->setFixedWidth(124);
  add(l, name);
  l->addSpacing(10);
  std::vector<InkRun> runs;
  for (const TemplateRun& r : webTemplateRuns(QString::fromStdString(b.urlTemplate))) {
    switch (r.part) {
      case TemplatePart::plain: runs.push_back({r.text, monospacedFont(11), Ink::tertiary}); break;
      case TemplatePart::host: runs.push_back({r.text, monospacedFont(11, Weight::medium), Ink::secondary}); break;
      case TemplatePart::query: runs.push_back({r.text, monospacedFont(11, Weight::semibold), Ink::accent}); break;
    }
  }
  auto* tpl = new InkLabel(std::move(runs), Truncation::middle);
  stretchy(tpl);
  add(l, tpl, 1);
}

void aliasCell(PrefTableCell* cell, const UserAliasRecord& a, bool english) {
  auto* l = cell->row(12, 14);
  add(l, slot(new InlineCodePillView(QString::fromStdString(a.alias), false, 88, false, 11), 100));
  add(l, new InkSymbol("arrow.right", Ink::tertiary, 12));
  l->addSpacing(6);
  auto* target = label(QString::fromStdString(a.targetItemId), monospacedFont(11.5), Ink::secondary, Truncation::middle);
  stretchy(target);
  add(l, target, 1);
  l->addSpacing(10);
  auto* kind = label(aliasKindText(a.targetItemId, english), systemFont(11), Ink::tertiary, Truncation::clip,
                     Qt::AlignRight);
  hug(kind);
  add(l, kind);
}

void layoutCell(PrefTableCell* cell, const WindowLayoutPresetRecord& layout, bool english) {
  auto* l = cell->row(12, 12);
  add(l, new InkSymbol("rectangle.3.group", Ink::accent, 16));
  l->addSpacing(8);
  auto* name = label(QString::fromStdString(layout.name), systemFont(12, Weight::medium), Ink::label, Truncation::tail);
  name->setFixedWidth(130);
  add(l, name);
  l->addSpacing(10);
  auto* apps = label(layoutAppsText(layout), systemFont(11.5), Ink::secondary, Truncation::tail);
  stretchy(apps);
  add(l, apps, 1);
  l->addSpacing(10);
  add(l, new InlineCodePillView(layoutCountText(layout.slots.size(), english), true, 0, true, 10));
}

void excludedAppCell(PrefTableCell* cell, const std::string& id, const PrefTableData& data) {
  auto* l = cell->row(12, 14);
  std::optional<platform::DesktopApp> app;
  if (data.findApp) {
    std::string bare = id;
    if (bare.ends_with(".desktop")) bare.resize(bare.size() - 8);
    app = data.findApp(bare);
  }
  QIcon icon;
  if (app && data.icons) {
    if (auto entry = platform::readDesktopEntry(app->path); entry && !entry->icon.empty())
      icon = data.icons->themed(entry->icon);
  }
  if (!icon.isNull()) {
    auto* image = new QLabel;
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setFixedSize(18, 18);
    image->setPixmap(icon.pixmap(18, 18));
    add(l, image);
  } else {
    add(l, new InkSymbol("app.dashed", Ink::secondary, 18));
  }
  l->addSpacing(8);
  auto* name = label(QString::fromStdString(appDisplayName(id, data.findApp)), systemFont(12, Weight::medium),
                     Ink::label, Truncation::tail);
  name->setFixedWidth(140);
  add(l, name);
  l->addSpacing(10);
  auto* idLabel = label(QString::fromStdString(id), monospacedFont(11), Ink::tertiary, Truncation::middle);
  stretchy(idLabel);
  add(l, idLabel, 1);
}

template <class T>
const T* entry(const std::vector<T>* list, int row) {
  if (!list || row < 0 || row >= static_cast<int>(list->size())) return nullptr;
  return &(*list)[static_cast<std::size_t>(row)];
}

}  // namespace

int prefTableRowCount(PrefTable table, const PrefTableData& d) {
  switch (table) {
    case PrefTable::folders: return d.prefs ? static_cast<int>(listedFolders(*d.prefs, d.home).size()) : 0;
    case PrefTable::snippets: return d.snippets ? static_cast<int>(d.snippets->size()) : 0;
    case PrefTable::webShortcuts: return d.bangs ? static_cast<int>(d.bangs->size()) : 0;
    case PrefTable::aliases: return d.aliases ? static_cast<int>(d.aliases->size()) : 0;
    case PrefTable::layouts: return d.prefs ? static_cast<int>(d.prefs->windowLayouts.size()) : 0;
    case PrefTable::excludedApps: return d.prefs ? static_cast<int>(d.prefs->mouseScrollExcludedApps.size()) : 0;
  }
  return 0;
}

QWidget* makePrefTableCell(PrefTable table, int row, const PrefTableData& d) {
  auto* cell = new PrefTableCell(row > 0);
  switch (table) {
    case PrefTable::folders:
      if (d.prefs) {
        const std::vector<ListedFolder> listed = listedFolders(*d.prefs, d.home);
        if (auto* f = entry(&listed, row)) {
          // Those the engine left out of the settings file are marked for the reason it gave.
          if (f->leftOut) folderCell(cell, f->path, d.home, d.english, leftOutFolderProblem(*f->leftOut, d.home).kind);
          else folderCell(cell, f->path, d.home, d.english);
        }
      }
      break;
    case PrefTable::snippets:
      if (auto* s = entry(d.snippets, row)) snippetCell(cell, *s, d.english);
      break;
    case PrefTable::webShortcuts:
      if (auto* b = entry(d.bangs, row)) bangCell(cell, *b);
      break;
    case PrefTable::aliases:
      if (auto* a = entry(d.aliases, row)) aliasCell(cell, *a, d.english);
      break;
    case PrefTable::layouts:
      if (auto* l = entry(d.prefs ? &d.prefs->windowLayouts : nullptr, row)) layoutCell(cell, *l, d.english);
      break;
    case PrefTable::excludedApps:
      if (auto* id = entry(d.prefs ? &d.prefs->mouseScrollExcludedApps : nullptr, row)) excludedAppCell(cell, *id, d);
      break;
  }
  return cell;
}

// ---- table view --------------------------------------------------------------------------

PrefTableView::PrefTableView(PrefTable table, int rowHeight, int visibleRows, QWidget* parent)
    : QWidget(parent), table_(table), rowHeight_(rowHeight), visibleRows_(visibleRows) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PrefTableView::setDataSource(std::function<int()> rowCount, std::function<QWidget*(int)> makeCell) {
  count_ = std::move(rowCount);
  makeCell_ = std::move(makeCell);
}

void PrefTableView::reloadData() {
  for (QWidget* c : cells_) delete c;
  cells_.clear();
  const int n = count_ ? std::max(0, count_()) : 0;
  for (int row = 0; row < n; ++row) {
    QWidget* cell = makeCell_ ? makeCell_(row) : nullptr;
    if (!cell) cell = new QWidget;
    cell->setParent(this);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    cell->show();
    cells_.push_back(cell);
  }
  setMinimumHeight(n * rowHeight_);
  updateGeometry();
  if (selected_ >= n) {
    selected_ = -1;
    if (onSelectionChanged) onSelectionChanged();
  }
  sizeToFit();
  update();
}

void PrefTableView::setSelectedRow(int row) {
  const int next = row >= 0 && row < rowCount() ? row : -1;
  if (next == selected_) return;
  selected_ = next;
  update();
  if (onSelectionChanged) onSelectionChanged();
}

QWidget* PrefTableView::cellAt(int row) const {
  return row >= 0 && row < rowCount() ? cells_[static_cast<std::size_t>(row)] : nullptr;
}

void PrefTableView::sizeToFit() {
  for (std::size_t i = 0; i < cells_.size(); ++i)
    cells_[i]->setGeometry(0, static_cast<int>(i) * rowHeight_, width(), rowHeight_);
}

QSize PrefTableView::sizeHint() const { return {560, std::max(rowCount(), 1) * rowHeight_}; }

void PrefTableView::resizeEvent(QResizeEvent* e) {
  sizeToFit();
  QWidget::resizeEvent(e);
}

void PrefTableView::paintEvent(QPaintEvent*) {
  if (selected_ < 0) return;
  QPainter p(this);
  const bool dark = isDarkAppearance(this);
  paintSelectionPlate(p, QRectF(0, selected_ * rowHeight_, width(), rowHeight_), dark,
                      SystemColors::forAppearance(dark), std::nullopt, 5, 2);
}

int PrefTableView::rowAt(int y) const {
  if (y < 0) return -1;
  const int row = y / rowHeight_;
  return row < rowCount() ? row : -1;
}

void PrefTableView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  setSelectedRow(rowAt(static_cast<int>(e->position().y())));
}

void PrefTableView::mouseDoubleClickEvent(QMouseEvent* e) {
  const int row = rowAt(static_cast<int>(e->position().y()));
  setSelectedRow(row);
  if (row >= 0 && onDoubleClick) onDoubleClick(row);
}

void PrefTableView::keyPressEvent(QKeyEvent* e) {
  if (rowCount() == 0) return QWidget::keyPressEvent(e);
  if (e->key() == Qt::Key_Down) setSelectedRow(selected_ < 0 ? 0 : std::min(selected_ + 1, rowCount() - 1));
  else if (e->key() == Qt::Key_Up) setSelectedRow(selected_ < 0 ? 0 : std::max(selected_ - 1, 0));
  else return QWidget::keyPressEvent(e);
}

}  // namespace tessarin
