#pragma once
// Who scrolls: a settings page and the tables inside it share wheel bursts
// and touchpad gestures, and each burst or gesture belongs to exactly one of
// them from start to end. Times are seconds, points are window coordinates
// with y growing downwards; a positive vertical delta scrolls towards the
// top (the wheel turned away from the user).

namespace tessarin {

// Phases as the platform reports them (bits).
namespace scroll_phase {
inline constexpr int kNone = 0;
inline constexpr int kBegan = 1;
inline constexpr int kStationary = 2;
inline constexpr int kChanged = 4;
inline constexpr int kEnded = 8;
inline constexpr int kCancelled = 16;
inline constexpr int kMayBegin = 32;
}  // namespace scroll_phase

struct ScrollSample {
  double time = 0;
  double x = 0, y = 0;
  double deltaY = 0, deltaX = 0;
  int phase = scroll_phase::kNone;
  int momentumPhase = scroll_phase::kNone;
};

// Kept by each page; reset on every page switch.
struct NestedScrollRouter {
  enum class Owner { none, outer, inner };

  Owner owner = Owner::none;
  // The table owning the burst when owner is inner (identity only).
  const void* innerId = nullptr;
  bool isTrackpadGestureActive = false;
  double lastEventTime = 0;
  double anchorX = 0, anchorY = 0;  // where the burst or gesture began
  double lastMouseDir = 0;          // -1, 0 or +1

  static constexpr double kWheelQuiet = 0.22;
  static constexpr double kWheelPause = 0.06;
  static constexpr double kAnchorSlop = 14;
  static constexpr double kGestureStale = 0.6;

  // Whether the page itself scrolls this event (it is not inside a table's burst).
  bool routeForOuter(const ScrollSample& s, bool pageCanScroll);
  // Ends the current wheel burst when the sample starts a new one.
  void expireWheelBurst(const ScrollSample& s);
};

// What a table does with a scroll event that reached it.
enum class InnerScrollDecision { scrollInner, scrollOuter, drop };

// Where the table stands and what can move.
struct InnerScrollState {
  bool atTop = false;
  bool atBottom = false;
  bool innerCanScroll = false;
  bool outerCanScroll = false;
  bool hasHorizontalScroller = false;
};

// Decides, updating the page's router, whether the table `inner` scrolls
// the event, hands it to the page, or drops it. A burst is handed to the
// page only when it starts at the table's edge in its direction of travel.
InnerScrollDecision routeForInner(NestedScrollRouter& r, const void* inner, const ScrollSample& s,
                                  const InnerScrollState& state);

// The table's edges from its visible span and its document's span (y
// growing downwards) and the content insets; half a point of slack.
struct ScrollEdges {
  bool atTop = false;
  bool atBottom = false;
};
ScrollEdges scrollEdges(double visibleMinY, double visibleMaxY, double docMinY, double docMaxY, double topInset,
                        double bottomInset);

}  // namespace tessarin
