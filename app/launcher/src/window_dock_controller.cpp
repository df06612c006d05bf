#include "tessarin/launcher/window_dock_controller.h"

#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/defaults_file.h"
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

WindowDockController::WindowDockController(WindowDockHost& host, platform::MainDispatcher* dispatcher,
                                           double screenScale, const L10n& l10n)
    : host_(host), dispatcher_(dispatcher), screenScale_(screenScale), l10n_(l10n) {}

WindowDockController::~WindowDockController() { lifetime_.end(); }

void WindowDockController::build(QWidget* content) {
  view_ = new LauncherWindowDockView([l10n = &l10n_] { return l10n->isEnglish(); }, content);
  view_->hide();
  // A click on another tile selects it; on the selected one, or a double click, activates.
  view_->onSelectIndex = lifetime_.guard([this](int i) { host_.selectHit(i); });
  view_->onCommitIndex = lifetime_.guard([this](int i) { host_.activateHit(i); });
  if (dispatcher_) icons_ = std::make_shared<PipelineDockIcons>(*dispatcher_, screenScale_);
}

void WindowDockController::layout(const launcher::PanelLayout& L) {
  if (!view_) return;
  view_->setVisible(L.showDock);
  if (L.showDock) setFrame(view_, L.dock);
}

void WindowDockController::applyTheme() {
  if (view_) view_->applyAppearance();
}

void WindowDockController::loadMode(const platform::DefaultsFile* defaults) {
  if (defaults && defaults->contains(kWindowTabUseDockKey)) useDock_ = defaults->value(kWindowTabUseDockKey).toBool();
}

void WindowDockController::toggleMode(platform::DefaultsFile* defaults) {
  if (!host_.inWindowScope()) return;
  host_.closeSplitPreview();
  useDock_ = !useDock_;
  if (defaults) {
    defaults->setValue(kWindowTabUseDockKey, useDock_);
    defaults->sync();
  }
  host_.refitPanelAndList(true);
  host_.updateFooter();
}

void WindowDockController::showHits() {
  if (view_) view_->update(host_.hits(), host_.selectedIndex(), icons_);
}

void WindowDockController::select(int hitIndex) {
  if (!view_) return;
  view_->setSelectedIndex(hitIndex);
  host_.previewsFollowSelection();
}

}  // namespace tessarin
