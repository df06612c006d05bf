#include "tessarin/windows/ewmh_tiling_desktop.h"

#include <chrono>
#include <thread>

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

constexpr int kUnmaximizeChecks = 40;
constexpr int kDecorationChecks = 10;
constexpr int kUnmaximizeCheckMs = 5;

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
  constexpr std::uint32_t maximized = wstate::maximizedVert | wstate::maximizedHorz;
  if (w->states & maximized) {
    // A maximised window ignores moves, and its decoration is not the one it
    // gets back: un-maximise it and size it by the restored decoration, once
    // the manager has done it (a short, bounded wait).
    deps_.server.changeStates(w->id, false, maximized);
    const platform::FrameExtents maximizedExtents = w->extents;
    for (int i = 0; i < kUnmaximizeChecks && w && (w->states & maximized); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kUnmaximizeCheckMs));
      w = deps_.server.readWindow(key.windowId);
    }
    // The manager may restore the decoration a moment after the state; a
    // manager that keeps the same decoration costs this short wait only.
    for (int i = 0; i < kDecorationChecks && w && w->extents == maximizedExtents; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kUnmaximizeCheckMs));
      w = deps_.server.readWindow(key.windowId);
    }
    if (!w) return false;
  }
  const FrameWrite fw =
      frameWriteFor(outer, w->extents.left, w->extents.right, w->extents.top, w->extents.bottom, false);
  return deps_.server.moveResize(w->id, fw.x, fw.y, fw.clientWidth, fw.clientHeight);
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
