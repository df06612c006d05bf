// Wheel bursts and touchpad gestures between a page and its tables: a burst
// that starts inside a table stays there even when the table hits its end;
// one that starts at the table's edge, going past it, moves the page.
#include "tessarin/preferences/nested_scroll_router.h"

#include <cmath>

namespace tessarin {
namespace {

constexpr double kDeadDelta = 0.01;

double directionOf(double dy) {
  if (dy > kDeadDelta) return 1;
  if (dy < -kDeadDelta) return -1;
  return 0;
}

bool isPhased(const ScrollSample& s) {
  return s.phase != scroll_phase::kNone || s.momentumPhase != scroll_phase::kNone;
}

// The gesture is over: momentum stopped, or the touch was cancelled with
// no momentum. An ended phase alone keeps the owner, momentum may follow.
bool endsGesture(const ScrollSample& s) {
  return (s.momentumPhase & (scroll_phase::kEnded | scroll_phase::kCancelled)) != 0 ||
         ((s.phase & scroll_phase::kCancelled) != 0 && s.momentumPhase == scroll_phase::kNone);
}

void dropStaleGesture(NestedScrollRouter& r, const ScrollSample& s) {
  if (r.lastEventTime > 0 && s.time - r.lastEventTime > NestedScrollRouter::kGestureStale) {
    r.owner = NestedScrollRouter::Owner::none;
    r.isTrackpadGestureActive = false;
  }
}

void endBurst(NestedScrollRouter& r) {
  r.owner = NestedScrollRouter::Owner::none;
  r.lastMouseDir = 0;
}

void claim(NestedScrollRouter& r, NestedScrollRouter::Owner owner, const void* inner) {
  r.owner = owner;
  r.innerId = owner == NestedScrollRouter::Owner::inner ? inner : nullptr;
}

}  // namespace

bool NestedScrollRouter::routeForOuter(const ScrollSample& s, bool pageCanScroll) {
  if (!pageCanScroll) return false;
  if (s.phase & (scroll_phase::kBegan | scroll_phase::kMayBegin)) {
    claim(*this, Owner::outer, nullptr);
    isTrackpadGestureActive = true;
    lastEventTime = s.time;
    anchorX = s.x;
    anchorY = s.y;
    return true;
  }
  if (isPhased(s)) {
    dropStaleGesture(*this, s);
    lastEventTime = s.time;
    bool scrolls = false;
    if (owner != Owner::inner) {
      claim(*this, Owner::outer, nullptr);
      isTrackpadGestureActive = true;
      scrolls = true;
    }
    if (endsGesture(s)) {
      claim(*this, Owner::none, nullptr);
      isTrackpadGestureActive = false;
    }
    return scrolls;
  }
  expireWheelBurst(s);
  lastEventTime = s.time;
  if (owner == Owner::inner) return false;
  const double dir = directionOf(s.deltaY);
  if (owner == Owner::none && dir != 0) {
    claim(*this, Owner::outer, nullptr);
    anchorX = s.x;
    anchorY = s.y;
  }
  if (dir != 0) lastMouseDir = dir;
  return true;
}

void NestedScrollRouter::expireWheelBurst(const ScrollSample& s) {
  if (isTrackpadGestureActive) {
    owner = Owner::none;
    innerId = nullptr;
    isTrackpadGestureActive = false;
    lastMouseDir = 0;
    return;
  }
  if (owner == Owner::none) return;
  const double gap = s.time - lastEventTime;
  if (gap >= kWheelQuiet || gap < 0) {
    endBurst(*this);
    return;
  }
  const bool flipped = (s.deltaY > kDeadDelta && lastMouseDir == -1) || (s.deltaY < -kDeadDelta && lastMouseDir == 1);
  const double distance = std::hypot(s.x - anchorX, s.y - anchorY);
  if ((gap < kWheelPause && !flipped) || distance <= kAnchorSlop) return;
  endBurst(*this);
}

InnerScrollDecision routeForInner(NestedScrollRouter& r, const void* inner, const ScrollSample& s,
                                  const InnerScrollState& st) {
  using Owner = NestedScrollRouter::Owner;
  if (!st.outerCanScroll) {
    claim(r, Owner::inner, inner);
    r.lastEventTime = s.time;
    r.anchorX = s.x;
    r.anchorY = s.y;
    return InnerScrollDecision::scrollInner;
  }
  const bool mainlyHorizontal = std::abs(s.deltaY) < std::abs(s.deltaX);
  // Past the table's edge in the direction of travel: the page takes it.
  const bool pastEdge = !st.innerCanScroll || (s.deltaY > 0 && st.atTop) || (s.deltaY < 0 && st.atBottom);

  if (isPhased(s)) {
    const bool began = s.phase & scroll_phase::kBegan;
    if (began || (s.phase & scroll_phase::kMayBegin)) {
      claim(r, Owner::none, nullptr);
      r.isTrackpadGestureActive = true;
      r.anchorX = s.x;
      r.anchorY = s.y;
      if (!began) {
        r.lastEventTime = s.time;
        return InnerScrollDecision::drop;
      }
    } else {
      dropStaleGesture(r, s);
    }
    const bool ends = endsGesture(s);
    r.lastEventTime = s.time;
    auto decide = [&] {
      if (r.owner == Owner::outer) return InnerScrollDecision::scrollOuter;
      if (r.owner == Owner::inner)
        return r.innerId == inner ? InnerScrollDecision::scrollInner : InnerScrollDecision::drop;
      if (std::abs(s.deltaY) <= kDeadDelta && std::abs(s.deltaX) <= kDeadDelta) return InnerScrollDecision::drop;
      r.isTrackpadGestureActive = true;
      if (s.momentumPhase != scroll_phase::kNone) {
        claim(r, Owner::outer, nullptr);
        return InnerScrollDecision::scrollOuter;
      }
      if (mainlyHorizontal && !st.hasHorizontalScroller) return InnerScrollDecision::drop;
      if (pastEdge) {
        claim(r, Owner::outer, nullptr);
        return InnerScrollDecision::scrollOuter;
      }
      claim(r, Owner::inner, inner);
      return InnerScrollDecision::scrollInner;
    };
    const InnerScrollDecision d = decide();
    if (ends) {
      claim(r, Owner::none, nullptr);
      r.isTrackpadGestureActive = false;
    }
    return d;
  }

  r.expireWheelBurst(s);
  r.lastEventTime = s.time;
  const double dir = directionOf(s.deltaY);
  if (dir != 0) r.lastMouseDir = dir;
  switch (r.owner) {
    case Owner::inner: return r.innerId == inner ? InnerScrollDecision::scrollInner : InnerScrollDecision::drop;
    case Owner::outer: return InnerScrollDecision::scrollOuter;
    case Owner::none: break;
  }
  if ((mainlyHorizontal && !st.hasHorizontalScroller) || std::abs(s.deltaY) <= kDeadDelta)
    return InnerScrollDecision::drop;
  r.anchorX = s.x;
  r.anchorY = s.y;
  if (pastEdge) {
    claim(r, Owner::outer, nullptr);
    return InnerScrollDecision::scrollOuter;
  }
  claim(r, Owner::inner, inner);
  return InnerScrollDecision::scrollInner;
}

ScrollEdges scrollEdges(double visibleMinY, double visibleMaxY, double docMinY, double docMaxY, double topInset,
                        double bottomInset) {
  return {visibleMinY <= docMinY - topInset + 0.5, visibleMaxY >= docMaxY + bottomInset - 0.5};
}

}  // namespace tessarin
