#include "tessarin/launcher/presentation.h"

#include "tessarin/base/l10n.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace tessarin::launcher {

namespace {

const char* pick(bool english, const char* en, const char* zh) { return english ? en : zh; }

QString q(const std::string& s) { return QString::fromStdString(s); }

bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QStringList splitParts(const std::string& subtitle) {
  return q(subtitle).split(QString::fromUtf8(" · "));
}

}  // namespace

// ---- sections and rows ---------------------------------------------------------------

std::string sectionTitle(HitKind kind, SearchScope scope, bool searchTextEmpty, bool en) {
  if (scope == SearchScope::default_ && searchTextEmpty) return pick(en, "Recent", "最近常用");
  switch (kind) {
    case HitKind::app: return pick(en, "Applications", "应用程序");
    case HitKind::file:
    case HitKind::directory:
    case HitKind::fallbackToFile: return pick(en, "Files", "文件");
    case HitKind::calculator: return pick(en, "Calculator", "计算");
    case HitKind::systemCommand:
    case HitKind::shortcut:
    case HitKind::settingsPane: return pick(en, "Commands", "命令");
    case HitKind::clipboardItem: return pick(en, "Clipboard", "剪贴板");
    case HitKind::contentMatch: return pick(en, "Content", "文件内容");
    case HitKind::browserBookmark:
    case HitKind::browserTab: return pick(en, "Browser", "浏览器");
    case HitKind::webBang: return pick(en, "Web Search", "网页搜索");
    case HitKind::snippet: return pick(en, "Snippets", "文本片段");
    case HitKind::openWindow: return pick(en, "Windows", "窗口");
    case HitKind::ideProject: return pick(en, "Projects", "开发项目");
  }
  return {};
}

void rebuildDisplayRows(const std::vector<SearchHit>& hits, SearchScope scope, bool searchTextEmpty, bool english,
                        bool showSectionHeaders, std::vector<DisplayRow>& rows, std::map<int, int>& hitToRow) {
  rows.clear();
  hitToRow.clear();
  std::optional<std::string> previous;
  for (int i = 0; i < int(hits.size()); ++i) {
    if (showSectionHeaders) {
      std::string t = sectionTitle(hits[static_cast<std::size_t>(i)].kind, scope, searchTextEmpty, english);
      if (!previous || t != *previous) {
        rows.push_back(DisplayRow::header(t));
        previous = std::move(t);
      }
    }
    hitToRow[i] = static_cast<int>(rows.size());
    rows.push_back(DisplayRow::hit(i));
  }
}

bool isCalculatorHero(const SearchHit& hit, bool showCalcHeroCard) {
  return showCalcHeroCard && hit.kind == HitKind::calculator;
}

double displayRowHeight(const std::vector<DisplayRow>& rows, int row, const std::vector<SearchHit>& hits,
                        double rowHeight, bool showCalcHeroCard) {
  if (row < 0 || row >= int(rows.size())) return rowHeight;
  const auto& r = rows[static_cast<std::size_t>(row)];
  if (r.kind == DisplayRow::Kind::sectionHeader) return 24;
  if (r.hitIndex >= 0 && r.hitIndex < int(hits.size()) &&
      isCalculatorHero(hits[static_cast<std::size_t>(r.hitIndex)], showCalcHeroCard))
    return 76;
  return rowHeight;
}

// ---- cells ------------------------------------------------------------------------------

bool isSingleLineKind(HitKind k) {
  switch (k) {
    case HitKind::app:
    case HitKind::systemCommand:
    case HitKind::shortcut:
    case HitKind::settingsPane:
    case HitKind::webBang:
    case HitKind::openWindow: return true;
    default: return false;
  }
}

bool isClipboardImage(const SearchHit& h) {
  return h.kind == HitKind::clipboardItem && h.primaryTarget.rfind("img:", 0) == 0;
}

InlineTexts inlineRowTexts(const SearchHit& h, bool en) {
  InlineTexts out;
  const QString title = q(h.title);
  switch (h.kind) {
    case HitKind::app: {
      const QString first = splitParts(h.subtitle).value(0);
      if (!first.isEmpty() && !first.startsWith('/') && !first.startsWith('~') && first != QString::fromUtf8("运行中") &&
          first != "Running" && !sameIgnoringCase(first, title))
        out.secondary = first.toStdString();
      break;
    }
    case HitKind::systemCommand:
    case HitKind::shortcut:
    case HitKind::settingsPane:
    case HitKind::webBang: {
      static const char* kPrefixes[] = {"窗口控制 · ", "系统命令 · ", "系统动作 · ", "鼠标控制 · ", "维护命令 · ",
                                        "Window · ",   "System · ",   "Mouse · ",   "Maintenance · ", "Shortcuts · "};
      QString rest = q(h.subtitle).trimmed();
      for (const char* p : kPrefixes) {
        const QString prefix = QString::fromUtf8(p);
        if (rest.startsWith(prefix)) {
          rest = rest.mid(prefix.size());
          break;
        }
      }
      if (!rest.isEmpty() && !sameIgnoringCase(rest, title)) out.secondary = rest.toStdString();
      break;
    }
    case HitKind::openWindow: {
      static const QStringList kStateWords = {QString::fromUtf8("当前"), QString::fromUtf8("当前窗口"),
                                              QString::fromUtf8("已最小化"), QString::fromUtf8("已隐藏"),
                                              QString::fromUtf8("全屏"), "Current", "Minimized", "Hidden",
                                              "Full Screen"};
      QStringList others;
      bool badgeTaken = false;
      for (QString part : splitParts(h.subtitle)) {
        part = part.trimmed();
        if (part.isEmpty() || part == QString::fromUtf8("回车切至此窗口") || part == "Press Enter to switch") continue;
        if (kStateWords.contains(part)) {
          if (badgeTaken) continue;
          badgeTaken = true;
          out.badge = part == QString::fromUtf8("当前窗口") ? pick(en, "Current", "当前") : part.toStdString();
          continue;
        }
        if (!sameIgnoringCase(part, title)) others << part;
      }
      out.secondary = others.join(QString::fromUtf8(" · ")).toStdString();
      break;
    }
    default: break;
  }
  return out;
}

std::string primaryActionHint(const SearchHit& h, bool en, bool autoPaste) {
  switch (h.kind) {
    case HitKind::app:
    case HitKind::file:
    case HitKind::directory:
    case HitKind::browserBookmark:
    case HitKind::browserTab:
    case HitKind::ideProject: return pick(en, "↵ Open", "↵ 打开");
    case HitKind::systemCommand:
    case HitKind::shortcut:
    case HitKind::settingsPane: return pick(en, "↵ Run", "↵ 执行");
    case HitKind::fallbackToFile: return pick(en, "↵ Files", "↵ 搜文件");
    case HitKind::calculator: return pick(en, "↵ Copy", "↵ 复制");
    case HitKind::contentMatch: return pick(en, "↵ Jump", "↵ 定位");
    case HitKind::openWindow: return pick(en, "↵ Switch", "↵ 切换");
    case HitKind::webBang: return pick(en, "↵ Search", "↵ 搜索");
    case HitKind::clipboardItem:
      if (isClipboardImage(h)) return autoPaste ? pick(en, "↵ Paste", "↵ 粘贴图") : pick(en, "↵ Copy", "↵ 复制图");
      return autoPaste ? pick(en, "↵ Paste", "↵ 粘贴") : pick(en, "↵ Copy", "↵ 复制");
    case HitKind::snippet: return autoPaste ? pick(en, "↵ Paste", "↵ 展开粘贴") : pick(en, "↵ Copy", "↵ 复制");
  }
  return {};
}

std::string quickSelectShortcut(int i) {
  if (i < 0 || i > 8) return {};
  return "Ctrl+" + std::to_string(i + 1);
}

namespace {
std::vector<TextRange> ranges(const std::vector<MatchRange>& in) {
  std::vector<TextRange> out;
  out.reserve(in.size());
  for (const auto& r : in) out.push_back({static_cast<int>(r.startUtf16), static_cast<int>(r.lenUtf16)});
  return out;
}
}  // namespace

ResultRowCell configureHitCell(const SearchHit& h, int hitIndex, bool selected, double rowHeight, bool en,
                               bool autoPaste, const IconResolver& icons) {
  ResultRowCell c;
  const bool compact = rowHeight <= 42;
  c.useSingleLine = isSingleLineKind(h.kind);
  if (c.useSingleLine) {
    c.iconSize = compact ? 24 : 28;
    c.titleFontSize = compact ? 13.5 : 14;
  } else {
    c.iconSize = compact ? 26 : 28;
    c.titleFontSize = compact ? 13 : 13.5;
    c.subtitleFontSize = compact ? 11 : 11.5;
  }
  const bool clipboard = h.kind == HitKind::clipboardItem;
  c.showRunningDot = h.isRunning && !clipboard;
  RowIcon icon = icons ? icons(h) : RowIcon{};
  if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) {
    c.usesSymbolBadge = true;
    c.symbolName = q(s->name);
  } else if (!icon.symbol.isEmpty()) {
    // No image could be found: a neutral symbol stands in.
    c.usesSymbolBadge = true;
    c.symbolName = icon.symbol;
  } else {
    c.bitmap = icon.image;
    c.isClipboardThumb = h.iconKey.caseOf() == IconKey::Case::clipboardImage;
  }
  c.title = q(h.title);
  c.titleHighlights = ranges(h.titleHighlights);
  if (c.useSingleLine) {
    const InlineTexts t = inlineRowTexts(h, en);
    c.inlineBadge = q(t.badge);
    c.hasInlineBadge = !t.badge.empty();
    c.inlineSecondary = q(t.secondary);
    c.hasInlineSecondary = !t.secondary.empty();
    c.secondaryFontSize = std::max(c.titleFontSize - 1.5, 11.5);
    c.subtitleShown = false;
  } else {
    c.subtitle = q(h.subtitle);
    c.subtitleHighlights = ranges(h.subtitleHighlights);
    c.subtitleShown = !h.subtitle.empty();
    // The engine's guide rows list their hints.
    c.subtitleIsList = h.kind == HitKind::fallbackToFile;
  }
  c.hasPinIcon = clipboard && h.isRunning;
  c.hasCloudLabel = h.isDatalessIcloud;
  c.primaryActionText = q(primaryActionHint(h, en, autoPaste));
  c.shortcut = q(quickSelectShortcut(hitIndex));
  c.hasShortcut = !c.shortcut.isEmpty();
  c.isRowSelected = selected;
  return c;
}

std::optional<QColor> heroSwatch(const SearchHit& h, const std::string& searchText) {
  static const QRegularExpression re("#[0-9A-Fa-f]{6}");
  for (const std::string* s : {&h.primaryTarget, &h.title, &searchText}) {
    const auto m = re.match(q(*s));
    if (!m.hasMatch()) continue;
    const uint v = m.captured(0).mid(1).toUInt(nullptr, 16);
    return QColor::fromRgb((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
  }
  return std::nullopt;
}

std::string calculatorHeroHint(const std::string& subtitle, bool en) {
  // The engine's calculator subtitle already tells what Tab does; say it once.
  if (q(subtitle).contains(QLatin1String("Tab"))) return subtitle;
  return subtitle + pick(en, " · Tab to insert", " · Tab 填入续算");
}

CalcHeroContent makeCalculatorHero(const SearchHit& h, const std::string& searchText, bool en) {
  CalcHeroContent c;
  c.result = q(h.title);
  c.expression = q(searchText.empty() ? h.subtitle : searchText);
  c.hint = q(calculatorHeroHint(h.subtitle, en));
  c.pillText = QString::fromUtf8(pick(en, "↵ Copy", "↵ 复制"));
  c.swatch = heroSwatch(h, searchText);
  return c;
}

std::optional<std::string> hitFile(const SearchHit& h) {
  const std::string& t = h.primaryTarget;
  switch (h.kind) {
    case HitKind::app: return t;
    case HitKind::file:
    case HitKind::directory: return diskPath(h);
    case HitKind::clipboardItem:
      if (isClipboardImage(h)) return t.substr(4);
      return std::nullopt;
    case HitKind::contentMatch: {
      // "path:line"
      const auto colon = t.rfind(':');
      if (colon == std::string::npos || colon == 0) return t;
      return t.substr(0, colon);
    }
    case HitKind::ideProject: {
      // "editor|project": the project, else the editor; "|" alone names nothing.
      const auto bar = t.find('|');
      if (bar == std::string::npos) return t;
      if (bar + 1 < t.size()) return t.substr(bar + 1);
      if (bar == 0) return std::nullopt;
      return t.substr(0, bar);
    }
    default: return std::nullopt;
  }
}

CopyRequest copyRequest(const SearchHit& h) {
  if (isClipboardImage(h)) return {"act:copy_image", h.primaryTarget.substr(4)};
  if (!h.originalPath.empty()) return {"act:copy_path", diskPath(h)};
  return {"act:copy_text", h.primaryTarget};
}

// ---- footer ----------------------------------------------------------------------------

std::string withUnwatchedFolders(std::string left, std::uint32_t unwatched, bool en, const QLocale& locale) {
  if (unwatched == 0) return left;
  const std::string n = formatFullCount(unwatched, locale);
  if (!left.empty()) left += " · ";
  return left + (en ? n + (unwatched == 1 ? " folder is" : " folders are") + " not watched for changes"
                    : n + " 个文件夹未监视变化");
}

FooterContent footerContent(const SearchHit* sel, std::size_t n, SearchScope scope, bool searchEmpty, bool en,
                            bool split, bool useDock) {
  // "1 file", "2 files"; Chinese counts take no plural.
  auto count = [n, en](const char* one, const char* many, const char* chinese) {
    return std::to_string(n) + (en ? (n == 1 ? one : many) : chinese);
  };
  const KeyHint open{"↵", pick(en, "Open", "打开")};
  const KeyHint actions{"Ctrl+K", pick(en, "Actions", "操作")};
  if (!sel) return {"Tessarin", {{"Space", pick(en, "Files", "搜文件")}, {"Ctrl+,", pick(en, "Settings", "设置")}}};
  switch (sel->kind) {
    case HitKind::app:
      if (scope == SearchScope::default_ && searchEmpty)
        return {pick(en, "Press Space to search files", "按空格搜索本地文件"), {open, actions}};
      return {count(" result", " results", " 项结果"), {open, actions}};
    case HitKind::file:
      return {std::string(sel->isDatalessIcloud ? "iCloud · " : "") + count(" file", " files", " 个文件"),
              {open, {"Ctrl+P", split ? pick(en, "Hide", "收起") : pick(en, "Preview", "预览")}, actions}};
    case HitKind::directory:
      return {count(" item · Tab to browse", " items · Tab to browse", " 项 · Tab 进入文件夹"),
              {open, {"Tab", pick(en, "Browse", "进入")}, actions}};
    case HitKind::calculator:
      return {pick(en, "Press Tab to continue calculating", "按 Tab 填入结果继续计算"),
              {{"↵", pick(en, "Copy", "复制")}, {"Tab", pick(en, "Insert", "续算")}}};
    case HitKind::systemCommand:
    case HitKind::shortcut:
    case HitKind::settingsPane: return {count(" command", " commands", " 个命令"), {{"↵", pick(en, "Run", "执行")}, actions}};
    case HitKind::fallbackToFile:
      if (scope == SearchScope::file)
        return {pick(en, "Press Backspace to exit", "按 Backspace 返回全部搜索"), {{"↵", pick(en, "Files", "搜文件")}, actions}};
      return {pick(en, "Press Tab or ↵ to search files", "按 Tab 或 ↵ 搜索本地文件"),
              {{"↵", pick(en, "Files", "搜文件")}, actions}};
    case HitKind::clipboardItem:
      if (isClipboardImage(*sel))
        return {count(" item · Ctrl+Y preview", " items · Ctrl+Y preview", " 条记录 · Ctrl+Y 预览"), {{"↵", pick(en, "Paste", "粘贴")}, actions}};
      return {count(" item", " items", " 条记录"), {{"↵", pick(en, "Paste", "粘贴")}, actions}};
    case HitKind::contentMatch: return {count(" match", " matches", " 处匹配"), {{"↵", pick(en, "Jump", "跳转")}, actions}};
    case HitKind::browserBookmark:
    case HitKind::browserTab: return {count(" result", " results", " 项结果"), {open, actions}};
    case HitKind::webBang: return {pick(en, "Web Search", "网页搜索"), {{"↵", pick(en, "Search", "搜索")}, actions}};
    case HitKind::snippet: return {count(" snippet", " snippets", " 个片段"), {{"↵", pick(en, "Paste", "粘贴")}, actions}};
    case HitKind::openWindow:
      return {count(" window", " windows", " 个窗口"),
              {{"↵", pick(en, "Switch", "切换")},
               {"Ctrl+L", useDock ? pick(en, "List", "列表") : pick(en, "Dock", "图块")},
               actions}};
    case HitKind::ideProject: return {count(" project", " projects", " 个项目"), {open, actions}};
  }
  return {};
}

namespace {

// The bar's fields, as the full line writes them.
struct DiagnosticsFields {
  std::string wake, query, hits, files, memory, score;

  DiagnosticsFields(double wakeMs, std::uint32_t elapsedUs, std::uint32_t totalMatched, const RuntimeMetrics& m,
                    const SearchHit* sel) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Wake %.1fms", wakeMs);
    wake = buf;
    std::snprintf(buf, sizeof buf, "Q %.2fms", elapsedUs / 1000.0);
    query = buf;
    std::snprintf(buf, sizeof buf, "Hits %d", static_cast<int>(totalMatched));
    hits = buf;
    std::snprintf(buf, sizeof buf, "Files %d Mmap:%s FDA:%s", static_cast<int>(m.indexedFileCount),
                  m.indexMapped ? "ON" : "OFF", m.hasFda ? "Y" : "N");
    files = buf;
    std::snprintf(buf, sizeof buf, "FP %.1fMB RSS %.1fMB", m.physFootprintBytes / 1048576.0,
                  m.residentSizeBytes / 1048576.0);
    memory = buf;
    if (sel && sel->debugScore) {
      std::snprintf(buf, sizeof buf, "Sc=%.0f", sel->debugScore->total);
      score = buf;
    }
  }

  std::string line(bool withWake, bool withMemory, bool withKey) const {
    std::string out = withWake ? wake + " · " : std::string();
    out += query + " · " + hits + " · " + files;
    if (withMemory) out += " · " + memory;
    if (!score.empty()) out += " · " + score + (withKey ? " (Ctrl+Alt+S)" : "");
    return out;
  }
};

}  // namespace

std::string diagnosticsText(double wakeMs, std::uint32_t elapsedUs, std::uint32_t totalMatched,
                            const RuntimeMetrics& m, const SearchHit* sel) {
  return DiagnosticsFields(wakeMs, elapsedUs, totalMatched, m, sel).line(true, true, true);
}

std::vector<std::string> diagnosticsShorterTexts(double wakeMs, std::uint32_t elapsedUs, std::uint32_t totalMatched,
                                                 const RuntimeMetrics& m, const SearchHit* sel) {
  const DiagnosticsFields f(wakeMs, elapsedUs, totalMatched, m, sel);
  std::vector<std::string> out;
  if (!f.score.empty()) out.push_back(f.line(true, true, false));
  out.push_back(f.line(false, true, false));
  out.push_back(f.line(false, false, false));
  return out;
}

}  // namespace tessarin::launcher
