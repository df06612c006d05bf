#include "tessarin/windows/tiling_manager.h"

#include <QGuiApplication>
#include <QScreen>

namespace tessarin::windows {
namespace {
// The window manager finishes its move before the snap moves the window.
constexpr platform::Millis kSnapDelayMs = 20;
}  // namespace

DesktopWindowTilingManager::DesktopWindowTilingManager(TilingManagerDeps deps)
    : deps_(std::move(deps)),
      snapTimer_(deps_.dispatcher.createTimer()),
      settleTimer_(deps_.dispatcher.createTimer()) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // A screen change ends a drag in progress.
    auto reset = [this](auto&&...) { resetDrag(); };
    screenWatch_.push_back(QObject::connect(app, &QGuiApplication::screenAdded, reset));
    screenWatch_.push_back(QObject::connect(app, &QGuiApplication::screenRemoved, reset));
    screenWatch_.push_back(QObject::connect(app, &QGuiApplication::primaryScreenChanged, reset));
  }
}

DesktopWindowTilingManager::~DesktopWindowTilingManager() {
  for (auto& c : screenWatch_) QObject::disconnect(c);
  unregisterHotkeys();
  removeDragTap();
}

void DesktopWindowTilingManager::apply(const TilingPlan& plan) {
  deps_.tiler.setCycleSizes(plan.cycleSizes);
  deps_.tiler.setGap(plan.gapPx);
  switch (plan.hotkeys) {
    case TilingPlan::Hotkeys::keep: break;
    case TilingPlan::Hotkeys::reregister:
      unregisterHotkeys();
      registerHotkeys(plan.specs);
      break;
    case TilingPlan::Hotkeys::unregister: unregisterHotkeys(); break;
  }
  dragSnapEnabled_ = plan.dragSnapEnabled;
  if (plan.wantDragTap) installDragTap();
  else removeDragTap();
}

void DesktopWindowTilingManager::registerHotkeys(const std::vector<TilingShortcutSpec>& specs) {
  if (registered_) return;
  registered_ = true;
  idToCmd_.clear();
  conflicted_.clear();
  // Where Ctrl+Alt+BackSpace ends the X server, that key is left alone.
  const bool serverKillKey = platform::xkbOptionsTerminateServer(deps_.geometry.xkbOptions());
  for (const auto& spec : specs) {
    if (serverKillKey && platform::isServerTerminateCombination(spec.keyCode, spec.carbonMods)) {
      conflicted_.insert(spec.cmdId);
      continue;
    }
    const auto r = deps_.hotkeys.registerHotkey(platform::HotkeyOwner::tiling, spec.id, spec.keyCode, spec.carbonMods,
                                                [this, cmd = spec.cmdId] { runHotkey(cmd); });
    if (r.ok) idToCmd_[spec.id] = spec.cmdId;
    else conflicted_.insert(spec.cmdId);
  }
  appliedSpecs_ = specs;
  deps_.log.info("WindowTilingManager registered " + std::to_string(idToCmd_.size()) + "/" +
                 std::to_string(specs.size()) + " tiling hotkeys");
}

bool DesktopWindowTilingManager::retryConflictedHotkeys() {
  if (!registered_ || conflicted_.empty()) return false;
  const bool serverKillKey = platform::xkbOptionsTerminateServer(deps_.geometry.xkbOptions());
  bool got = false;
  for (const auto& spec : appliedSpecs_) {
    if (!conflicted_.count(spec.cmdId) || idToCmd_.count(spec.id)) continue;
    if (serverKillKey && platform::isServerTerminateCombination(spec.keyCode, spec.carbonMods)) continue;
    const auto r = deps_.hotkeys.registerHotkey(platform::HotkeyOwner::tiling, spec.id, spec.keyCode, spec.carbonMods,
                                                [this, cmd = spec.cmdId] { runHotkey(cmd); });
    if (!r.ok) continue;
    idToCmd_[spec.id] = spec.cmdId;
    conflicted_.erase(spec.cmdId);
    got = true;
  }
  if (got)
    deps_.log.info("WindowTilingManager registered " + std::to_string(idToCmd_.size()) + "/" +
                   std::to_string(appliedSpecs_.size()) + " tiling hotkeys");
  return got;
}

void DesktopWindowTilingManager::unregisterHotkeys() {
  for (const auto& [id, cmd] : idToCmd_) deps_.hotkeys.unregisterHotkey(platform::HotkeyOwner::tiling, id);
  idToCmd_.clear();
  appliedSpecs_.clear();
  conflicted_.clear();
  registered_ = false;
}

void DesktopWindowTilingManager::runHotkey(const std::string& cmdId) {
  // The hot-key path shows nothing: the outcome is dropped.
  deps_.tiler.executeWindowCommand(cmdId);
}

void DesktopWindowTilingManager::installDragTap() {
  if (pointerRunning_) return;
  pointerRunning_ = deps_.pointer.start([this](const platform::PointerEvent& e) { handlePointer(e); });
}

void DesktopWindowTilingManager::removeDragTap() {
  resetDrag();
  settleTimer_->stop();
  snapTimer_->stop();
  pendingSnap_.reset();
  if (!pointerRunning_) return;
  deps_.pointer.stop();
  pointerRunning_ = false;
}

void DesktopWindowTilingManager::resetDrag() {
  perform(dragStep(drag_, {DragEvent::Kind::reset, {}, 0, std::nullopt}, context_));
}

std::optional<SnapWindow> DesktopWindowTilingManager::snapWindow(const std::optional<TilingWindow>& w) const {
  if (!w || w->fullscreen || !w->frame) return std::nullopt;
  return SnapWindow{w->key, appKitFrame(*w->frame, primaryMaxY_), static_cast<double>(w->titleHeight)};
}

void DesktopWindowTilingManager::handlePointer(const platform::PointerEvent& e) {
  if (!dragSnapEnabled_) return;
  using PK = platform::PointerEvent::Kind;
  if (e.kind == PK::buttonDown) {
    // The displays as the drag begins serve the whole drag.
    const auto monitors = deps_.desktop.monitors();
    primaryMaxY_ = primaryMaxY(monitors);
    context_.displays = tilingDisplays(monitors, primaryMaxY_);
  }
  context_.gap = deps_.tiler.gap();
  context_.english = deps_.english ? deps_.english() : true;
  const Point mouse = appKitPoint(e.position, primaryMaxY_);
  const platform::Millis now = deps_.dispatcher.clock().nowMs();
  const DragEvent::Kind kind = e.kind == PK::buttonDown ? DragEvent::Kind::buttonDown
                               : e.kind == PK::buttonUp ? DragEvent::Kind::buttonUp
                                                        : DragEvent::Kind::drag;
  DragEffects fx = dragStep(drag_, {kind, mouse, now, std::nullopt}, context_);
  perform(fx);
  if (fx.readTarget) {
    const auto target = deps_.desktop.trusted() ? snapWindow(deps_.desktop.targetWindow(false)) : std::nullopt;
    perform(dragStep(drag_, {DragEvent::Kind::targetRead, mouse, now, target}, context_));
  }
  if (fx.readWindow) readTracked(mouse);
}

void DesktopWindowTilingManager::readTracked(const Point& mouse) {
  if (!drag_.tracked) return;
  const auto current = snapWindow(deps_.desktop.window(drag_.tracked->key));
  perform(dragStep(drag_, {DragEvent::Kind::windowRead, mouse, deps_.dispatcher.clock().nowMs(), current}, context_));
}

void DesktopWindowTilingManager::perform(const DragEffects& fx) {
  if (fx.readWindowAfter) {
    // A released drag waits for the window manager to move the window.
    settleTimer_->start(*fx.readWindowAfter, false, [this] {
      if (drag_.released) readTracked(drag_.end);
    });
  }
  if (fx.hidePreview) deps_.preview.hide();
  if (fx.showPreview) deps_.preview.show(xFrame(fx.showPreview->target, primaryMaxY_), fx.showPreview->cmdId,
                                         fx.showPreview->title);
  if (fx.snap && fx.snap->display < context_.displays.size()) {
    pendingSnap_ = fx.snap;
    const TilingDisplay display = context_.displays[fx.snap->display];
    snapTimer_->start(kSnapDelayMs, false, [this, display] {
      if (!pendingSnap_) return;
      const SnapRequest r = *pendingSnap_;
      pendingSnap_.reset();
      deps_.tiler.applySnap(r.key, r.cmdId, display, r.preDragFrame);
    });
  }
}

namespace {

// The manager with the preview it draws.
class OwningTilingManager final : public WindowTilingManager {
 public:
  OwningTilingManager(std::unique_ptr<SnapPreview> preview, TilingManagerDeps deps)
      : preview_(std::move(preview)), manager_(std::move(deps)) {}
  void apply(const TilingPlan& plan) override { manager_.apply(plan); }
  bool hotkeysRegistered() const override { return manager_.hotkeysRegistered(); }
  std::vector<TilingShortcutSpec> appliedSpecs() const override { return manager_.appliedSpecs(); }
  bool dragTapInstalled() const override { return manager_.dragTapInstalled(); }
  std::vector<std::string> conflictedCmdIds() const override { return manager_.conflictedCmdIds(); }
  std::size_t registeredHotkeyCount() const override { return manager_.registeredHotkeyCount(); }
  bool retryConflictedHotkeys() override { return manager_.retryConflictedHotkeys(); }
  void unregisterHotkeys() override { manager_.unregisterHotkeys(); }
  void removeDragTap() override { manager_.removeDragTap(); }

 private:
  std::unique_ptr<SnapPreview> preview_;  // outlives the manager that shows it
  DesktopWindowTilingManager manager_;
};

}  // namespace

std::unique_ptr<WindowTilingManager> makeDesktopTilingManager(DesktopTilingParts parts, WindowControlEngine& engine) {
  WindowTiler* tiler = engine.tiler();
  if (!tiler || !parts.hotkeys || !parts.pointer || !parts.geometry) return std::make_unique<NullWindowTilingManager>();
  auto preview = std::make_unique<SnapPreviewOverlay>(parts.theme, std::move(parts.isCompositing));
  SnapPreview& shown = *preview;
  return std::make_unique<OwningTilingManager>(
      std::move(preview), TilingManagerDeps{.hotkeys = *parts.hotkeys,
                                            .pointer = *parts.pointer,
                                            .geometry = *parts.geometry,
                                            .dispatcher = parts.dispatcher,
                                            .desktop = tiler->desktop(),
                                            .tiler = *tiler,
                                            .preview = shown,
                                            .log = std::move(parts.log),
                                            .english = std::move(parts.english)});
}

}  // namespace tessarin::windows
