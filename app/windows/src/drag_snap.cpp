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

void evaluateZone(DragState& s, const Point& mouse, const DragContext& ctx, DragEffects& fx) {
  if (ctx.displays.empty()) return clearActive(s, fx);
  const std::size_t display = displayUnderMouse(ctx.displays, mouse).value_or(0);
  const auto cmd = snapZoneCommand(ctx.displays[display].frame, mouse);
  if (!cmd) return clearActive(s, fx);
  const auto target = tilingTargetRect(*cmd, std::nullopt, 0, ctx.displays[display].visibleFrame, ctx.gap, ctx.english);
  if (!target) return clearActive(s, fx);
  if (s.activeCmd == *cmd && s.activeDisplay == display) return;
  s.activeCmd = *cmd;
  s.activeDisplay = display;
  fx.showPreview = SnapPreviewRequest{target->rect, *cmd, target->title, display};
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
      break;

    case Kind::reset:
      resetState(s, fx);
      break;

    case Kind::buttonUp: {
      const DragState before = s;
      resetState(s, fx);
      if (before.confirmed && before.activeCmd && before.activeDisplay && before.tracked &&
          before.tracked->key.windowId != 0)
        fx.snap = SnapRequest{before.tracked->key, *before.activeCmd, *before.activeDisplay, before.tracked->frame};
      break;
    }

    case Kind::drag: {
      if (!s.mouseDown || s.rejected) break;
      if (s.confirmed) {
        evaluateZone(s, e.mouse, ctx, fx);
        break;
      }
      if (distance(s.start, e.mouse) < kDragStartTravel) break;
      if (!s.tracked) {
        fx.readTarget = true;
      } else if (e.now - s.lastProbe >= kProbeIntervalMs) {
        s.lastProbe = e.now;
        fx.readWindow = true;
      }
      break;
    }

    case Kind::targetRead:
      if (!s.mouseDown || s.rejected || s.tracked || s.confirmed) break;
      if (!e.window) {
        s.rejected = true;
        break;
      }
      s.tracked = e.window;
      s.lastProbe = e.now;
      break;

    case Kind::windowRead: {
      if (!s.mouseDown || s.rejected || s.confirmed || !s.tracked) break;
      if (!e.window) {
        s.rejected = true;
        break;
      }
      const Frame& was = s.tracked->frame;
      const Frame& now = e.window->frame;
      if (std::abs(now.w - was.w) > kResizeThreshold || std::abs(now.h - was.h) > kResizeThreshold) {
        s.rejected = true;  // a resize
      } else if (distance(corner(now), corner(was)) >= kWindowMoveThreshold) {
        s.confirmed = true;
        evaluateZone(s, e.mouse, ctx, fx);
      } else if (distance(s.start, e.mouse) > kContentDragTravel) {
        s.rejected = true;  // the mouse moved, the window did not
      }
      break;
    }
  }
  return fx;
}

}  // namespace tessarin::windows
