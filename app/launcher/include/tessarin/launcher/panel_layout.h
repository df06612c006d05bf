#pragma once
// Where every view of the launcher panel goes and how tall the panel must be,
// as pure functions in the panel's own coordinates (points, origin at the
// bottom-left, y upwards). The controller flips them only when applying.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/launcher/presentation.h"
#include "tessarin/values.h"
#include "tessarin/views/style.h"

namespace tessarin::launcher {

inline constexpr double kPanelWidth = 680;
inline constexpr double kHeaderHeight = 56;
inline constexpr double kSectionHeaderHeight = 24;
inline constexpr double kCalcHeroRowHeight = 76;
inline constexpr double kWindowDockHeight = 148;
inline constexpr double kFolderAccessBannerHeight = 36;
inline constexpr double kFooterHeight = 34;
inline constexpr double kDiagHeight = 28;
inline constexpr double kSplitPreviewPaneWidth = 360;
inline constexpr double kMaxPanelHeight = 720;

// What the layout reads of the launcher's state.
struct PanelState {
  SearchScope currentScope = SearchScope::default_;
  std::string searchText;
  std::size_t hitCount = 0;
  std::uint32_t lastTotalMatched = 0;
  bool diagnosticsEnabled = false;
  bool scoreBreakdownVisible = false;
  bool splitPreviewEnabled = false;
  bool windowTabUseDock = true;
  bool foldersReadable = true;
  // The folder access banner's line, set while the banner is due.
  std::string folderAccessText;
  bool actionPanelVisible = false;
};

bool isWindowDockMode(const PanelState& s);
bool shouldShowEmptyState(const PanelState& s);
bool isFolderAccessBannerDue(const PanelState& s);

// The height the panel needs for its content, at most 720.
double panelHeight(const PanelState& s, const std::vector<DisplayRow>& rows, const std::vector<SearchHit>& hits,
                   double rowHeight, int maxVisibleRows, bool showCalcHeroCard);

struct PanelLayout {
  Frame header, searchIcon;
  Frame footerDivider, footerStatusDot, footerLeftLabel, footerHintsBar;
  bool diagVisible = false;
  Frame diagDot, diagLabel;
  bool bannerVisible = false;
  Frame banner;
  double bottom = 0, top = 0, avail = 0, contentHeight = 0, contentWidth = 0;
  bool showDock = false, showEmpty = false, scrollHidden = true;
  Frame dock, emptyState, scroll;
  bool splitVisible = false;
  Frame splitDivider, splitPane;
  std::optional<Frame> actionPanel;  // when the action panel is shown
  bool scoreCardVisible = false;
  Frame scoreCard;
};
PanelLayout layoutPanel(const PanelState& s, double w, double h, bool statusDotHidden);

struct HeaderLayout {
  bool chipVisible = false;
  Frame chip;
  double searchX = 46;
  Frame search;
  bool splitToggleVisible = false;
  Frame splitToggle;
  bool pillVisible = false;
  Frame pill;
};
// chipLabelWidth and pillLabelWidth are the fitting widths of the two labels.
HeaderLayout layoutHeader(const PanelState& s, double w, double chipLabelWidth, double pillLabelWidth);

// The footer's left label and key-hint bar as the footer update places them.
// The label gets at least its half of the footer and reaches as far right as
// the hints leave room for (`hintsUsedWidth`: how much of the bar, from its
// right end, the hints take). A text longer than that (a confirmation, a
// notice) takes the room it needs from the bar, whose hints that no longer
// fit are left out.
struct FooterFrames {
  Frame label, hintsBar;
};
FooterFrames footerFrames(double w, bool statusDotHidden, bool diagnosticsEnabled, double hintsUsedWidth,
                          double labelTextWidth);

struct ScopeChipSpec {
  const char* l10nKey;
  const char* english;
  const char* chinese;
  const char* symbol;
};
std::optional<ScopeChipSpec> scopeChipSpec(SearchScope scope);
// The split preview's header badge: "1 result", "12 results", "12 项结果".
std::string matchCountText(std::uint32_t count, bool english);
// (title, hint) of the empty state; `queried`: the field holds a query, so
// nothing matched it (a list that is empty is said only without one).
std::pair<std::string, std::string> emptyStateTexts(SearchScope scope, bool queried, bool english);

// Programmatic resizes keep the top edge and the horizontal centre, inside
// the visible frame of the screen (bottom-left coordinates throughout).
Frame resizedPanelFrame(const Frame& current, double w, double h, const std::optional<Frame>& visible);

}  // namespace tessarin::launcher
