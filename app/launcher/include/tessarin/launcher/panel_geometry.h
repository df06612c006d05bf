#pragma once
// Where the panel goes on each screen and what the user's moves and resizes
// leave behind, as pure functions in bottom-left coordinates (points, y up).
// Positions are remembered per screen as the panel's top-left corner.
#include <QVariant>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/views/style.h"

namespace tessarin::launcher {

struct TopLeft {
  double x = 0, top = 0;
  friend bool operator==(const TopLeft&, const TopLeft&) = default;
};
using ScreenPositions = std::map<std::uint32_t, TopLeft>;

inline constexpr const char* kSavedTopLeftByScreenKey = "com.tessarin.savedTopLeftByScreen";

// Halves away from zero.
double rnd(double v);

// The limits of the panel's width and visible rows, wherever they come from
// (settings, the user's resizing).
inline constexpr double kMinPanelWidth = 560;
inline constexpr double kMaxPanelWidth = 1180;
inline constexpr int kMinVisibleRows = 4;
inline constexpr int kMaxVisibleRows = 16;

// A result row's height: 42 for "compact", 56 for "comfortable", else 48.
double rowHeightForDensity(std::string_view panelDensity);

// The panel's width, visible rows and row height the settings ask for.
struct PanelMetrics {
  double preferredWidth = 680;
  int maxVisibleRows = 9;
  double rowHeight = 48;
  friend bool operator==(const PanelMetrics&, const PanelMetrics&) = default;
};
PanelMetrics panelMetrics(const UserPreferences& prefs);

struct ScreenGeometry {
  std::uint32_t number = 0;
  Frame frame;
  Frame visible;
};

// The screen under the mouse (the first whose frame holds it), else the main
// one, else the first; none without screens.
std::optional<ScreenGeometry> screenUnderMouse(const std::vector<ScreenGeometry>& screens, double mouseX,
                                               double mouseY, std::optional<std::uint32_t> mainScreen);

// The panel's frame on a screen: back at its saved corner (kept 8 points
// inside the visible frame), else centred with its top at 78 % of the
// visible height.
Frame panelFrameOnScreen(const ScreenGeometry& screen, const ScreenPositions& saved, double w, double h);

// What a user's resize leaves: the preferred width and, when rows changed,
// the row count.
struct UserResize {
  double preferredWidth = 680;
  std::optional<int> maxVisibleRows;
};
UserResize userResizeOutcome(double w, double h, bool rowsChanged, bool haveHits, bool splitPreview,
                             bool bannerDue, bool diagnostics, double rowHeight);

// The settings fields written 0.45 s after the last change.
std::uint32_t persistedPanelWidth(double preferredWidth);
std::uint32_t persistedPanelRows(int maxVisibleRows);

// The stored form: screen number in decimal -> [x, top].
QVariantMap encodeScreenPositions(const ScreenPositions& positions);
// Reads the stored form; none when the value is missing or any entry is not
// a list of numbers (the whole value is then ignored); single bad keys and
// lists of another length are skipped.
std::optional<ScreenPositions> decodeScreenPositions(const QVariant& stored);

}  // namespace tessarin::launcher
