#pragma once
// The window switcher panel's rules as pure functions: what a window shows,
// how the selection moves, the panel's size and place, the card grid, the
// list rows and the footer, all in points with the origin at the bottom-left
// (flipped only when applied to widgets), and the panel's texts.
#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"
#include "tessarin/windows/switcher_keys.h"

namespace tessarin::switcher {

// One window as the switcher shows it, in the session's order.
struct SwitcherWindow {
  std::uint32_t windowId = 0;  // 0: an application without a usable window
  std::int32_t pid = 0;
  std::string appName;  // as the window model names it
  std::string appId;    // desktop-file id; empty when no entry names the window
  std::string appPath;  // the desktop entry's file (its icon); empty without one
  std::string title;
  std::string displayTitle;
  std::string displayAppName;
  bool isMinimized = false;
  bool isAppHidden = false;
  bool isFullscreen = false;
  bool isOnCurrentSpace = true;  // on the current workspace
  bool operator==(const SwitcherWindow&) const = default;
};

// The application a window belongs to: its desktop-file id, else its
// process (windows of one program started twice share an id).
std::string appKey(const SwitcherWindow& w);
bool sameApp(const SwitcherWindow& a, const SwitcherWindow& b);
// Shown dimmed: minimised, or its application hidden.
bool isDimmed(const SwitcherWindow& w);
// The application name shows beside the title when it says something more.
bool showsAppName(const SwitcherWindow& w);
// A fresh list that differs from the shown one only in what the panel does
// not show is no change.
bool sameAsShown(const std::vector<SwitcherWindow>& a, const std::vector<SwitcherWindow>& b);

enum class DisplayStyle : std::uint8_t { cards, list };
// "list" gives list; any other stored value cards.
DisplayStyle displayStyleFromSetting(std::string_view value);
const char* displayStyleSetting(DisplayStyle style);

enum class SessionState : std::uint8_t { idle, armedPendingHUD, visibleHUD };

// The selection after a move, for n windows shown in `columns` card columns.
int movedSelection(DisplayStyle style, int n, int selected, int columns, SwitcherMoveDirection direction);
// The session's first selection: the only window, the last one when going
// backwards, else the previously used window.
int initialSelection(int n, bool reverse);

// ---- geometry ----------------------------------------------------------------

inline constexpr double kRowHeight = 48;
inline constexpr int kMaxListRows = 10;
inline constexpr double kHeaderHeight = 40;
inline constexpr double kFooterHeight = 38;
inline constexpr double kCardPad = 14;
inline constexpr double kCardWidth = 126;
inline constexpr double kCardHeight = 102;
inline constexpr double kCardGap = 8;

struct PanelGeometry {
  int columns = 1;       // card columns (cards style)
  Frame frame;           // the panel in screen coordinates (origin bottom-left)
  double contentHeight = 0;  // the list or card area
};
// `visibleFrame` is the screen's usable area, origin bottom-left.
PanelGeometry panelGeometry(DisplayStyle style, int count, const QRectF& visibleFrame);

struct HeaderLayout {
  Frame title, shortcut, toggle, divider, content;
};
HeaderLayout headerLayout(double width, double height, double contentHeight, double titleFitting,
                          double shortcutFitting);

struct CardGrid {
  double height = 0;  // of the grid view inside its scroll view
  std::vector<Frame> tiles;
};
CardGrid cardGrid(int count, int columns, double visibleWidth, double visibleHeight);
// The part of the grid kept visible around a selected tile.
Frame cardVisibleTarget(const Frame& tile);

// Rows of the list view, the first at the top, with 6 points above and below.
Frame listRowFrame(int row, int count, double width);

struct ListRowInput {
  double width = 0;
  int row = 0;
  bool quitWarning = false;
  double warningFitting = 0;
  double titleFitting = 0;
  double badgeFitting = 0;  // 0: no badge
  bool showName = false;
};
struct ListRowLayout {
  Frame icon, close, number, warning, title, badge, badgeText, appName;
  bool showNumber = false, showWarning = false, showBadge = false, showAppName = false;
};
ListRowLayout listRowLayout(const ListRowInput& in);

enum class FooterMode : std::uint8_t { quitWarning, list, cards };
struct FooterInput {
  double width = 0;
  FooterMode mode = FooterMode::list;
  double hintsFitting = 0;
  bool iconShown = false;  // cards style with a selected window
  double titleFitting = 0;
  double appFitting = 0;  // 0: no application label text
};
struct FooterLayout {
  Frame divider, hints, dot, icon, left, app;
  bool showApp = false;
};
FooterLayout footerLayout(const FooterInput& in);

// ---- texts ------------------------------------------------------------------------

// "Alt+Tab", "Super+Tab", or with a grave accent for a same-application session.
std::string shortcutLabel(bool useCmdTab, bool sameAppOnly);
std::string headerTitle(int count, bool sameAppOnly, bool english);
// The badge of a list row: minimised, hidden, full screen, other workspace,
// or "Current" for the first row; none otherwise.
std::optional<std::string> stateBadge(const SwitcherWindow& w, int row, bool english);
std::string quitRowWarning(bool english);

struct FooterContent {
  FooterMode mode = FooterMode::list;
  std::string left;
  std::vector<KeyHint> hints;
};
// `quitWarningForSelected`: a quit waits for its second Q on the selected window.
FooterContent footerContent(DisplayStyle style, const std::string& shortcut, const SwitcherWindow* selected,
                            bool quitWarningForSelected, bool english);

}  // namespace tessarin::switcher
