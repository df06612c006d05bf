#include "tessarin/launcher/panel_layout.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace tessarin::launcher {

namespace {
bool trimmedEmpty(const std::string& t) { return QString::fromStdString(t).trimmed().isEmpty(); }
}  // namespace

bool isWindowDockMode(const PanelState& s) {
  return s.currentScope == SearchScope::window && s.windowTabUseDock && s.hitCount > 0 && !s.splitPreviewEnabled;
}

bool shouldShowEmptyState(const PanelState& s) {
  if (s.hitCount > 0) return false;
  return !trimmedEmpty(s.searchText) || s.currentScope != SearchScope::default_;
}

bool isFolderAccessBannerDue(const PanelState& s) {
  return !s.foldersReadable && (s.currentScope == SearchScope::file || s.currentScope == SearchScope::path);
}

double panelHeight(const PanelState& s, const std::vector<DisplayRow>& rows, const std::vector<SearchHit>& hits,
                   double rowHeight, int maxVisibleRows, bool showCalcHeroCard) {
  double content = 0;
  if (isWindowDockMode(s)) {
    content = kWindowDockHeight;
  } else if (!rows.empty()) {
    double sum = 0;
    int k = 0;
    for (const auto& r : rows) {
      if (k >= maxVisibleRows) break;
      if (r.kind == DisplayRow::Kind::sectionHeader) {
        sum += kSectionHeaderHeight;
        continue;
      }
      const bool hero = r.hitIndex >= 0 && r.hitIndex < int(hits.size()) &&
                        isCalculatorHero(hits[static_cast<std::size_t>(r.hitIndex)], showCalcHeroCard);
      sum += hero ? kCalcHeroRowHeight : rowHeight;
      ++k;
    }
    content = sum > 0 ? sum + 10 : 0;
  } else {
    content = shouldShowEmptyState(s) ? 128 : 0;
  }
  double minimum = 0;
  if (s.splitPreviewEnabled) minimum = 410;
  else if (s.actionPanelVisible) minimum = 340;
  else if (s.diagnosticsEnabled && s.scoreBreakdownVisible) minimum = 240;
  const double D = s.diagnosticsEnabled ? kDiagHeight : 0;
  const double B = isFolderAccessBannerDue(s) ? kFolderAccessBannerHeight : 0;
  return std::min(D + B + std::max(content, minimum) + kHeaderHeight + kFooterHeight, kMaxPanelHeight);
}

PanelLayout layoutPanel(const PanelState& s, double w, double h, bool dotHidden) {
  PanelLayout L;
  const double D = s.diagnosticsEnabled ? kDiagHeight : 0;
  const bool bannerDue = isFolderAccessBannerDue(s);
  const double B = bannerDue ? kFolderAccessBannerHeight : 0;
  const double half = std::floor(w / 2);
  L.header = {0, h - 56, w, 56};
  L.searchIcon = {18, 18.5, 19, 19};
  L.footerDivider = {0, D + 34, w, 1};
  L.footerStatusDot = {18, D + 14, 6, 6};
  const double lx = dotHidden ? 18 : 30;
  L.footerLeftLabel = {lx, D + 9, std::max(half - lx - 6, 80.0), 16};
  L.footerHintsBar = {half, D, std::max(w - half - 16, 100.0), 34};
  L.diagVisible = s.diagnosticsEnabled;
  L.diagDot = {16, 11, 6, 6};
  L.diagLabel = {28, 6, w - 44, 16};
  L.bannerVisible = bannerDue;
  L.banner = {0, D + 35, w, 36};
  L.bottom = D + 35 + B;
  L.top = h - 56;
  L.avail = L.top - L.bottom;
  const double H = std::max(L.avail, 0.0);
  L.contentHeight = H;
  const double W = s.splitPreviewEnabled ? w - 361 : w;
  L.contentWidth = W;
  L.showDock = isWindowDockMode(s) && H >= 80;
  L.showEmpty = shouldShowEmptyState(s) && H >= 70 && !L.showDock;
  L.dock = {0, L.top - 148, W, 148};
  L.emptyState = {0, L.bottom, W, H};
  L.scroll = {0, L.bottom, W, H};
  L.scrollHidden = L.showDock || L.showEmpty || H < 10;
  L.splitVisible = s.splitPreviewEnabled && H >= 10;
  L.splitDivider = {W, L.bottom, 1, H};
  L.splitPane = {W + 1, L.bottom, 360, H};
  if (s.actionPanelVisible)
    L.actionPanel = Frame{w - 338, L.bottom + 10, 324, std::min(std::max(L.avail - 14, 160.0), 340.0)};
  L.scoreCardVisible = s.diagnosticsEnabled && s.scoreBreakdownVisible;
  L.scoreCard = {16, L.bottom + 10, 344, 210};
  return L;
}

HeaderLayout layoutHeader(const PanelState& s, double w, double chipLabelWidth, double pillLabelWidth) {
  HeaderLayout L;
  double chipW = 58;
  L.searchX = 46;
  if (s.currentScope != SearchScope::default_) {
    L.chipVisible = true;
    chipW = std::max(std::ceil(chipLabelWidth) + 34, 56.0);
    L.searchX = 46 + chipW + 8;
  }
  L.chip = {46, 15, chipW, 25};
  L.splitToggleVisible = s.splitPreviewEnabled;
  L.pillVisible = s.splitPreviewEnabled && s.lastTotalMatched != 0;
  double right = 18;
  if (s.splitPreviewEnabled) {
    L.splitToggle = {w - 98, 16, 84, 24};
    right = 108;
    if (s.lastTotalMatched != 0) {
      const double pillW = pillLabelWidth + 10;
      L.pill = {L.splitToggle.x - pillW - 8, 18.5, pillW, 19};
      right = pillW + 118;
    }
  }
  L.search = {L.searchX, 12.5, std::max(w - L.searchX - right, 120.0), 30};
  return L;
}

FooterFrames footerFrames(double w, bool dotHidden, bool diagnostics, double hintsUsedWidth, double labelTextWidth) {
  const double x = dotHidden ? 18 : 31;
  const double D = diagnostics ? kDiagHeight : 0;
  const double half = std::floor(w / 2);
  FooterFrames f;
  f.hintsBar = {half, D, std::max(w - half - 16, 100.0), 34};
  // The label stops 12 short of the first hint.
  const double hintsEnd = f.hintsBar.maxX();
  const double roomLeft = hintsEnd - std::max(hintsUsedWidth, 0.0) - 12 - x;
  f.label = {x, D + 9, std::max({half - x - 6, roomLeft, 80.0}), 16};
  const double needed = std::ceil(labelTextWidth);
  if (needed > f.label.w) {
    f.label.w = std::max(std::min(needed, hintsEnd - x), f.label.w);
    const double barX = std::min(x + f.label.w + 12, hintsEnd);
    f.hintsBar = {barX, D, hintsEnd - barX, 34};
  }
  return f;
}

std::optional<ScopeChipSpec> scopeChipSpec(SearchScope scope) {
  switch (scope) {
    case SearchScope::default_: return std::nullopt;
    case SearchScope::file: return ScopeChipSpec{"scope.file", "Files", "文件", "doc.text.magnifyingglass"};
    case SearchScope::path: return ScopeChipSpec{"scope.path", "Path", "路径", "folder"};
    case SearchScope::command: return ScopeChipSpec{"scope.command", "Commands", "命令", "terminal"};
    case SearchScope::clipboard: return ScopeChipSpec{"scope.clipboard", "Clipboard", "剪贴板", "doc.on.clipboard"};
    case SearchScope::content: return ScopeChipSpec{"scope.content", "Content", "全文", "text.magnifyingglass"};
    case SearchScope::browser: return ScopeChipSpec{"scope.browser", "Browser", "浏览器", "safari"};
    case SearchScope::snippet: return ScopeChipSpec{"scope.snippet", "Snippets", "片段", "curlybraces"};
    case SearchScope::window: return ScopeChipSpec{"scope.window", "Windows", "窗口", "macwindow"};
    case SearchScope::workspace: return ScopeChipSpec{"scope.workspace", "Projects", "项目", "folder.badge.gearshape"};
  }
  return std::nullopt;
}

std::string matchCountText(std::uint32_t count, bool english) {
  return std::to_string(count) + (english ? (count == 1 ? " result" : " results") : " 项结果");
}

std::pair<std::string, std::string> emptyStateTexts(SearchScope scope, bool queried, bool en) {
  std::string title, hint;
  switch (scope) {
    case SearchScope::window: title = en ? "No matching windows" : "没有匹配的窗口"; break;
    case SearchScope::snippet:
      if (queried) title = en ? "No matching snippets" : "没有匹配的片段";
      else title = en ? "No snippets found" : "暂无文本片段";
      break;
    case SearchScope::clipboard:
      if (queried) title = en ? "No matching clipboard items" : "没有匹配的剪贴板记录";
      else title = en ? "No clipboard history yet" : "暂无剪贴板记录";
      break;
    default: title = en ? "No results found" : "未找到匹配结果"; break;
  }
  if (scope == SearchScope::default_)
    hint = en ? "Press Space to search files, or Esc to clear" : "按空格搜索本地文件，或按 Esc 清空";
  else if (queried)  // Backspace erases a letter of the query first
    hint = en ? "Clear the query, then press Backspace to return" : "清空输入后按 Backspace 返回全部搜索";
  else
    hint = en ? "Press Backspace to return" : "按 Backspace 返回全部搜索";
  return {title, hint};
}

Frame resizedPanelFrame(const Frame& cur, double w, double h, const std::optional<Frame>& V) {
  if (std::fabs(cur.h - h) <= 0.5 && std::fabs(cur.w - w) <= 0.5) return cur;
  const double top = cur.y + cur.h;
  double y = top - h;
  double x = roundHalfAway(cur.x + cur.w / 2 - w / 2);
  if (V) {
    x = std::max(V->x + 12, std::min(V->maxX() - w - 12, x));
    y = std::max(y, V->y + 8);
  }
  return {x, y, w, h};
}

}  // namespace tessarin::launcher
