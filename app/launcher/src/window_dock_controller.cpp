#include "tessarin/launcher/window_dock_controller.h"

#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/platform/platform.h"
#include "tessarin/platform/settings_store.h"
#include "tessarin/base/l10n.h"

namespace tessarin {

namespace {

// The tiles' icons through an icon pipeline of their own: a tile shows its
// icon at 44 points where a result row shows 28, so its pipeline draws them
// that large rather than the rows' being stretched.
class PipelineDockIcons final : public DockIconSource {
 public:
  PipelineDockIcons(platform::MainDispatcher& dispatcher, double screenScale)
      : pipeline_(makeDesktopIconSourceWithOwnIcon(), dispatcher, screenScale * 44.0 / IconPipeline::kIconPoints) {}
  Cached cachedIcon(const IconKey& key) override {
    const CachedIcon c = pipeline_.cachedIcon(key, false);
    return {c.image, c.needsLoad};
  }
  Cancel loadIcon(const IconKey& key, std::function<void(const QImage&)> completion) override {
    IconLoadHandle op = pipeline_.loadIcon(key, false, std::move(completion));
    return [op] {
      if (op) op->cancel();
    };
  }

 private:
  IconPipeline pipeline_;
};

}  // namespace

WindowDockController::WindowDockController(LauncherController& launcher, EngineAccessor engine)
    : launcher_(launcher), engine_(std::move(engine)) {}

WindowDockController::~WindowDockController() { lifetime_.end(); }

void WindowDockController::build(QWidget* content) {
  auto& c = launcher_;
  view_ = new LauncherWindowDockView([l10n = &c.l10n()] { return l10n->isEnglish(); }, content);
  view_->hide();
  // A click on another tile selects it; on the selected one, or a double click, activates.
  view_->onSelectIndex = lifetime_.guard([this](int i) {
    auto& c = launcher_;
    if (i < 0 || i >= int(c.currentHits.size())) return;
    c.selectedRow = i;
    c.pendingDestructiveHitId.reset();
    c.syncSelection(i, true);
    c.updateFooter();
    c.updateDiagnosticsBar();
  });
  view_->onCommitIndex = lifetime_.guard([this](int i) {
    if (launcher_.onActivateHit) launcher_.onActivateHit(i);
  });
  if (auto* dispatcher = c.platform().dispatcher.get()) {
    const auto primary = c.platform().screens ? c.platform().screens->primaryScreen() : std::nullopt;
    icons_ = std::make_shared<PipelineDockIcons>(*dispatcher, primary ? primary->scale : 1.0);
  }
}

void WindowDockController::layout(const launcher::PanelLayout& L) {
  if (!view_) return;
  view_->setVisible(L.showDock);
  if (L.showDock) setFrame(view_, L.dock);
}

void WindowDockController::applyTheme() {
  if (view_) view_->applyAppearance();
}

void WindowDockController::loadMode(const platform::SettingsStore* defaults) {
  if (defaults && defaults->contains(kWindowTabUseDockKey)) useDock_ = defaults->value(kWindowTabUseDockKey).toBool();
}

void WindowDockController::toggleMode(platform::SettingsStore* defaults) {
  auto& c = launcher_;
  if (c.currentScope != SearchScope::window) return;
  if (c.previews) c.previews->setSplitPreviewEnabled(false);
  useDock_ = !useDock_;
  if (defaults) {
    defaults->setValue(kWindowTabUseDockKey, useDock_);
    defaults->sync();
  }
  c.resizePanelToContent([&c](double w, double h) {
    c.layoutPanelContent(w, h);
    c.redisplayResults(true);
  });
  c.updateFooter();
}

void WindowDockController::showHits() {
  if (view_) view_->update(launcher_.currentHits, launcher_.selectedRow, icons_);
}

void WindowDockController::select(int hitIndex) {
  if (!view_) return;
  view_->setSelectedIndex(hitIndex);
  if (launcher_.previews) launcher_.previews->selectionChanged();
}

}  // namespace tessarin
