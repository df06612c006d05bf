#include "tessarin/windows/drag_snap.h"

#include <cmath>

namespace tessarin::windows {
namespace {

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The window's top-left corner: what moves when the window is dragged.
Point corner(const Frame& f) { return {f.x, f.maxY()}; }

void clearActive(DragState& s, DragEffects& fx) {
  if (!s.activeCmd) return;
  s.activeCmd.reset();
  s.activeDisplay.reset();
  fx.hidePreview = true;
}

void resetState(DragState& s, DragEffects& fx) {
  clearActive(s, fx);
  s = DragState{};
}

struct Zone {
  std::string cmd;
  std::size_t display = 0;
  Frame target;
  std::string title;
};

std::optional<Zone> zoneAt(const Point& mouse, const DragContext& ctx) {
  if (ctx.displays.empty()) return std::nullopt;
  const std::size_t display = displayUnderMouse(ctx.displays, mouse).value_or(0);
  const auto cmd = snapZoneCommand(ctx.displays[display].frame, mouse);
  if (!cmd) return std::nullopt;
  const auto target = tilingTargetRect(*cmd, std::nullopt, 0, ctx.displays[display].visibleFrame, ctx.gap, ctx.english);
  if (!target) return std::nullopt;
  return Zone{*cmd, display, target->rect, target->title};
}

void evaluateZone(DragState& s, const Point& mouse, const DragContext& ctx, DragEffects& fx) {
  const auto zone = zoneAt(mouse, ctx);
  if (!zone) return clearActive(s, fx);
  if (s.activeCmd == zone->cmd && s.activeDisplay == zone->display) return;
  s.activeCmd = zone->cmd;
  s.activeDisplay = zone->display;
  fx.showPreview = SnapPreviewRequest{zone->target, zone->cmd, zone->title, zone->display};
}

bool inside(const Point& p, double x0, double y0, double x1, double y1) {
  return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}
// Below the title (y grows upwards): where a press selects text, not moves the window.
bool inContent(const Point& p, const SnapWindow& w) {
  return inside(p, w.frame.x, w.frame.y, w.frame.maxX(), w.frame.maxY() - w.titleHeight);
}
bool onTitle(const Point& p, const SnapWindow& w) {
  return w.titleHeight > 0 && inside(p, w.frame.x, w.frame.maxY() - w.titleHeight, w.frame.maxX(), w.frame.maxY());
}

enum class Seen : std::uint8_t { gone, resized, moved, still };

Seen compare(const SnapWindow& was, const std::optional<SnapWindow>& now) {
  if (!now || now->key != was.key) return Seen::gone;
  if (std::abs(now->frame.w - was.frame.w) > kResizeThreshold || std::abs(now->frame.h - was.frame.h) > kResizeThreshold)
    return Seen::resized;
  if (distance(corner(now->frame), corner(was.frame)) >= kWindowMoveThreshold) return Seen::moved;
  return Seen::still;
}

void track(DragState& s, const SnapWindow& w, platform::Millis now) {
  s.tracked = w;
  s.pressInContent = inContent(s.start, w);
  s.lastProbe = now;
}

// A look at the window while the button is held.
void judgeHeld(DragState& s, const DragEvent& e, const DragContext& ctx, DragEffects& fx) {
  switch (compare(*s.tracked, e.window)) {
    case Seen::gone:
    case Seen::resized: s.rejected = true; break;
    case Seen::moved:
      s.confirmed = true;
      evaluateZone(s, e.mouse, ctx, fx);
      break;
    case Seen::still:
      // Only a press in the content is written off: a title bar's window
      // may still be moved late.
      if (s.pressInContent && distance(s.start, e.mouse) > kContentDragTravel) s.rejected = true;
      break;
  }
}

// A look at the window after an undecided release in a zone.
void judgeReleased(DragState& s, const DragEvent& e, DragEffects& fx) {
  const SnapWindow was = *s.tracked;
  std::optional<Frame> preDrag;
  switch (compare(was, e.window)) {
    case Seen::gone:
    case Seen::resized: break;
    case Seen::moved: preDrag = was.frame; break;
    case Seen::still:
      // First read once the window manager had already moved it: the
      // window holds the pointer on its title where the drag ended, and
      // the press was not in its content. It stood where the drag began.
      if (onTitle(s.end, *e.window) && !inContent(s.start, *e.window)) {
        Frame f = e.window->frame;
        f.x += s.start.x - s.end.x;
        f.y += s.start.y - s.end.y;
        preDrag = f;
      } else if (e.now - s.releasedAt < kReleaseSettleMs) {
        fx.readWindowAfter = kProbeIntervalMs;
        return;
      }
      break;
  }
  const DragState before = s;
  s = DragState{};
  if (preDrag && before.tracked->key.windowId != 0)
    fx.snap = SnapRequest{before.tracked->key, before.dropCmd, before.dropDisplay, *preDrag};
}

}  // namespace

DragEffects dragStep(DragState& s, const DragEvent& e, const DragContext& ctx) {
  DragEffects fx;
  using Kind = DragEvent::Kind;
  switch (e.kind) {
    case Kind::buttonDown:
      resetState(s, fx);
      s.mouseDown = true;
      s.start = e.mouse;
      // The window as it stands before the window manager moves it.
      fx.readTarget = true;
      break;

    case Kind::reset:
      resetState(s, fx);
      break;

    case Kind::buttonUp: {
      if (!s.mouseDown) break;
      const DragState before = s;
      resetState(s, fx);
      if (before.confirmed) {
        if (before.activeCmd && before.activeDisplay && before.tracked && before.tracked->key.windowId != 0)
          fx.snap = SnapRequest{before.tracked->key, *before.activeCmd, *before.activeDisplay, before.tracked->frame};
        break;
      }
      if (before.rejected || !before.tracked) break;
      if (!before.dragRead && distance(before.start, e.mouse) < kDragStartTravel) break;  // a click
      const auto zone = zoneAt(e.mouse, ctx);
      if (!zone) break;
      s.start = before.start;
      s.tracked = before.tracked;
      s.released = true;
      s.releasedAt = e.now;
      s.end = e.mouse;
      s.dropCmd = zone->cmd;
      s.dropDisplay = zone->display;
      fx.readWindow = true;
      break;
    }

    case Kind::drag: {
      if (!s.mouseDown || s.rejected) break;
      if (s.confirmed) {
        evaluateZone(s, e.mouse, ctx, fx);
        break;
      }
      if (distance(s.start, e.mouse) < kDragStartTravel) break;
      if (!s.dragRead) {
        // A press on another window's title activates it only now.
        fx.readTarget = true;
      } else if (s.tracked && e.now - s.lastProbe >= kProbeIntervalMs) {
        s.lastProbe = e.now;
        fx.readWindow = true;
      }
      break;
    }

    case Kind::targetRead:
      if (!s.mouseDown || s.rejected || s.confirmed) break;
      if (!s.pressRead) {
        s.pressRead = true;
        if (e.window) track(s, *e.window, e.now);
        break;
      }
      if (s.dragRead) break;
      s.dragRead = true;
      if (distance(s.start, e.mouse) > kLatePressTravel) s.pressInContent = false;
      if (!e.window) {
        s.rejected = true;
      } else if (!s.tracked || s.tracked->key != e.window->key) {
        // Not where the press was read: whether it was in the content is unknown.
        track(s, *e.window, e.now);
        s.pressInContent = false;
      } else {
        s.lastProbe = e.now;
        judgeHeld(s, e, ctx, fx);
      }
      break;

    case Kind::windowRead:
      if (s.released && s.tracked) {
        judgeReleased(s, e, fx);
        break;
      }
      if (!s.mouseDown || s.rejected || s.confirmed || !s.tracked) break;
      judgeHeld(s, e, ctx, fx);
      break;
  }
  return fx;
}

}  // namespace tessarin::windows
