#include "tessarin/windows/ewmh_tiling_desktop.h"

namespace tessarin::windows {
namespace wstate = platform::window_state;

std::optional<QRect> outerFrame(const platform::ClientWindow& w) {
  if (!w.hasGeometry) return std::nullopt;
  const platform::WindowRect f = w.frame();
  return QRect(f.x, f.y, f.width, f.height);
}

LayoutWindow::Role layoutRole(platform::WindowType type) {
  switch (type) {
    case platform::WindowType::normal: return LayoutWindow::Role::standard;
    case platform::WindowType::dialog: return LayoutWindow::Role::dialog;
    default: return LayoutWindow::Role::other;
  }
}

namespace {

constexpr std::uint32_t kMaximized = wstate::maximizedVert | wstate::maximizedHorz;

// Docks, desktops, menus and the like are never placed.
bool placeable(const platform::ClientWindow& w) {
  return w.type == platform::WindowType::normal || w.type == platform::WindowType::dialog ||
         w.type == platform::WindowType::utility;
}

bool onDesktop(std::uint32_t desktop, std::uint32_t current) {
  return desktop == current || desktop == platform::kAllDesktops || desktop == platform::kUnknownDesktop;
}

}  // namespace

EwmhTilingDesktop::EwmhTilingDesktop(EwmhTilingDesktopDeps deps) : deps_(std::move(deps)) {}

EwmhTilingDesktop::~EwmhTilingDesktop() {
  if (observerId_) deps_.server.removeObserver(observerId_);
}

bool EwmhTilingDesktop::trusted() { return deps_.server.isAvailable() && (!deps_.trusted || deps_.trusted()); }

std::vector<platform::Monitor> EwmhTilingDesktop::monitors() { return deps_.geometry.monitors(); }

EwmhTilingDesktop::Identity EwmhTilingDesktop::identify(
    const platform::ClientWindow& w, const std::shared_ptr<const platform::DesktopAppIndex::Table>& table) const {
  if (table)
    if (const platform::DesktopApp* a = table->find(w.wmInstance, w.wmClass)) return {a->name, a->id};
  // A program without a desktop entry goes by its window class.
  return {w.wmClass, w.wmClass};
}

std::optional<TilingWindow> EwmhTilingDesktop::tilingWindow(const platform::ClientWindow& w) const {
  if (!placeable(w)) return std::nullopt;
  const auto table = deps_.apps ? deps_.apps->table() : nullptr;
  TilingWindow t;
  t.key = {w.pid, w.id};
  t.appName = identify(w, table).appName;
  t.frame = outerFrame(w);
  t.fullscreen = (w.states & wstate::fullscreen) != 0;
  t.titleHeight = w.extents.top;
  return t;
}

std::optional<TilingWindow> EwmhTilingDesktop::targetWindow(bool orLastExternal) {
  const auto desk = deps_.server.readDesktopState();
  if (desk.activeWindow)
    if (const auto w = deps_.server.readWindow(desk.activeWindow); w && w->pid != deps_.selfPid)
      return tilingWindow(*w);
  // One of ours is active (or none is): the program that was active before.
  if (!orLastExternal || !deps_.lastExternal) return std::nullopt;
  const auto last = deps_.lastExternal();
  if (!last || !last->windowId) return std::nullopt;
  const auto w = deps_.server.readWindow(last->windowId);
  if (!w || w->pid == deps_.selfPid) return std::nullopt;
  return tilingWindow(*w);
}

std::optional<TilingWindow> EwmhTilingDesktop::window(const WindowKey& key) {
  const auto w = deps_.server.readWindow(key.windowId);
  if (!w || (key.pid && w->pid != key.pid)) return std::nullopt;
  return tilingWindow(*w);
}

bool EwmhTilingDesktop::setFrame(const WindowKey& key, const QRect& outer) {
  auto w = deps_.server.readWindow(key.windowId);
  if (!w || (key.pid && w->pid != key.pid)) return false;
  pending_.erase(w->id);  // the newer frame wins
  if (!(w->states & kMaximized)) return place(*w, outer);
  // A maximised window ignores moves, and its decoration is not the one it
  // gets back: un-maximise it and size it by the restored decoration, once
  // the manager has done it. The state's change event goes on from there;
  // the timer bounds the wait for a manager that never sends it.
  const platform::FrameExtents maximizedExtents = w->extents;
  if (!deps_.server.changeStates(w->id, false, kMaximized)) return false;
  if (!deps_.dispatcher) {
    w = deps_.server.readWindow(key.windowId);
    return w && place(*w, outer);
  }
  if (!observerId_)
    observerId_ = deps_.server.observe([this](const platform::WindowServerEvent& e) {
      if (e.kind == platform::WindowServerEvent::Kind::stateChanged) stateChanged(e.window);
    });
  Pending p{key, outer, maximizedExtents, deps_.dispatcher->createTimer()};
  const platform::WindowId id = w->id;
  p.timer->start(kUnmaximizeBoundMs, false, [this, id] { finish(id); });
  pending_.emplace(id, std::move(p));
  // A manager that answered already needs no event.
  stateChanged(id);
  return true;
}

void EwmhTilingDesktop::stateChanged(platform::WindowId window) {
  const auto it = pending_.find(window);
  if (it == pending_.end()) return;
  const auto w = deps_.server.readWindow(window);
  if (!w) {
    pending_.erase(it);
    return;
  }
  if (w->states & kMaximized) return;
  // The manager may restore the decoration a moment after the state.
  if (w->extents == it->second.maximizedExtents)
    it->second.timer->start(kDecorationWaitMs, false, [this, window] { finish(window); });
  else
    finish(window);
}

void EwmhTilingDesktop::finish(platform::WindowId window) {
  const auto it = pending_.find(window);
  if (it == pending_.end()) return;
  Pending p = std::move(it->second);
  pending_.erase(it);
  // This may run inside the timer's own callback: it goes later.
  deps_.dispatcher->post([t = std::shared_ptr<platform::Timer>(std::move(p.timer))] {});
  const auto w = deps_.server.readWindow(window);
  if (w && (!p.key.pid || w->pid == p.key.pid)) place(*w, p.outer);
}

bool EwmhTilingDesktop::place(const platform::ClientWindow& w, const QRect& outer) {
  const FrameWrite fw = frameWriteFor(outer, w.extents.left, w.extents.right, w.extents.top, w.extents.bottom, false);
  return deps_.server.moveResize(w.id, fw.x, fw.y, fw.clientWidth, fw.clientHeight);
}

std::vector<LayoutWindow> EwmhTilingDesktop::layoutWindows() {
  const auto clients = deps_.server.readClientWindows();
  std::vector<LayoutWindow> out;
  if (!clients.desktop.ok) return out;
  const auto table = deps_.apps ? deps_.apps->table() : nullptr;
  for (const auto& w : clients.windows) {
    if (w.pid == deps_.selfPid || !w.hasGeometry) continue;
    if (!onDesktop(w.desktop, clients.desktop.currentDesktop)) continue;
    const Identity id = identify(w, table);
    LayoutWindow l;
    l.key = {w.pid, w.id};
    l.bundleId = id.bundleId;
    l.appName = id.appName;
    l.frame = *outerFrame(w);
    l.role = layoutRole(w.type);
    l.minimized = (w.states & wstate::hidden) != 0;
    l.fullscreen = (w.states & wstate::fullscreen) != 0;
    out.push_back(std::move(l));
  }
  return out;
}

bool EwmhTilingDesktop::restoreMinimized(const WindowKey& key) {
  const auto w = deps_.server.readWindow(key.windowId);
  if (!w) return false;
  return deps_.server.activate(w->id, 0);
}

}  // namespace tessarin::windows
