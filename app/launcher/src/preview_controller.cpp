#include "tessarin/launcher/preview_controller.h"

#include <algorithm>

#include "tessarin/launcher/launcher_actions.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/platform.h"
#include "tessarin/base/l10n.h"

namespace tessarin {

using Kind = SearchTextView::KeyAction::Kind;

double splitPreviewPanelWidth(double preferredWidth, bool splitPreviewEnabled) {
  return splitPreviewEnabled ? std::max(preferredWidth + launcher::kSplitPreviewPaneWidth, 940.0) : preferredWidth;
}

bool opensFloatingPreview(const SearchHit* hit) { return hit && previewablePath(*hit).has_value(); }

PreviewController::PreviewController(LauncherController& launcher, EngineAccessor engine)
    : launcher_(launcher), engine_(std::move(engine)) {}

PreviewController::~PreviewController() {
  lifetime_.end();
  quickLook_.reset();
}

void PreviewController::build(QWidget* content) {
  auto& c = launcher_;
  platform::MainDispatcher* dispatcher = c.platform().dispatcher.get();
  divider_ = new SeparatorView(content);
  divider_->hide();
  if (!dispatcher) return;
  auto english = [l10n = &c.l10n()] { return l10n->isEnglish(); };
  pane_ = new SplitPreviewContainerView(*dispatcher, english, c.platform().paths.home, content);
  pane_->hide();
  // The buttons act on the hit selected when they are pressed.
  pane_->onPrimaryAction = lifetime_.guard([this] {
    if (launcher_.onActivateHit) launcher_.onActivateHit(launcher_.selectedRow);
  });
  pane_->onSecondaryAction = lifetime_.guard([this] {
    if (launcher_.actions) launcher_.actions->revealHit(launcher_.selectedRow);
  });
  pane_->onCopyAction = lifetime_.guard([this] { copySelected(); });

  quickLook_ = std::make_unique<QuickLookHost>(*dispatcher, english, &c.theme());
  quickLook_->onToast = lifetime_.onMain(*dispatcher, [this](const std::string& m) { launcher_.showFooterMessage(m); });
  quickLook_->onFloatingClosed = lifetime_.onMain(*dispatcher, [this] { activateLauncherPanel(); });
  // Asked for with the time of the key that opened it, so the window
  // manager hands the keyboard over.
  quickLook_->activateWindow = [this](QWidget* w) {
    w->activateWindow();
    auto& focus = launcher_.platform().focus;
    if (focus && focus->isAvailable() && launcher_.searchView)
      focus->activate(std::uint32_t(w->winId()), launcher_.searchView->lastKeyTime());
  };
  // Another program took the keyboard from the previewer: both go, as the
  // panel goes when it loses the keyboard itself.
  quickLook_->onWindowDeactivated = lifetime_.onMain(*dispatcher, [this] {
    auto& c = launcher_;
    QuickLookWindow* w = quickLook_->window();
    if (!keepsPanelUp() || !c.isPanelVisible() || c.isDraggingOut) return;
    if ((w && w->isActiveWindow()) || c.panel->isActiveWindow()) return;
    c.hidePanel();
  });
}

void PreviewController::layout(const launcher::PanelLayout& L) {
  if (!divider_) return;
  divider_->setVisible(L.splitVisible);
  if (pane_) pane_->setVisible(L.splitVisible);
  if (!L.splitVisible) return;
  setFrame(divider_, L.splitDivider);
  if (pane_) setFrame(pane_, L.splitPane);
}

void PreviewController::applyTheme() {
  if (pane_) pane_->applyTheme();
  if (quickLook_ && quickLook_->window()) quickLook_->window()->applyTheme();
}

void PreviewController::setSplitPreviewEnabled(bool on) {
  if (!on && splitPreviewEnabled_ && pane_) pane_->cancelPreview();
  splitPreviewEnabled_ = on;
}

void PreviewController::toggleSplitPreview() {
  auto& c = launcher_;
  setSplitPreviewEnabled(!splitPreviewEnabled_);
  // The panel widens or narrows by the pane, keeping its top edge; the list
  // (or the window dock, which the pane replaces) is shown again.
  c.resizePanelToContent([&c](double w, double h) {
    c.layoutPanelContent(w, h);
    c.redisplayResults(false);
  });
  if (splitPreviewEnabled_ && pane_) pane_->scheduleUpdate(c.selectedHit());
  c.updateFooter();
}

void PreviewController::splitToggleButtonClicked() {
  toggleSplitPreview();
  if (launcher_.searchView) launcher_.searchView->setFocus();
}

void PreviewController::selectionChanged() {
  const SearchHit* hit = launcher_.selectedHit();
  if (splitPreviewEnabled_ && pane_) pane_->scheduleUpdate(hit);
  if (quickLook_ && quickLook_->isShown()) quickLook_->refresh(hit);
}

void PreviewController::panelWillHide() {
  if (quickLook_) quickLook_->close();
  if (pane_) pane_->cancelPreview();
}

bool PreviewController::closeFloatingPreview() {
  if (!keepsPanelUp()) return false;
  quickLook_->close();
  return true;
}

bool PreviewController::handleKeyAction(const SearchTextView::KeyAction& a) {
  switch (a.kind) {
    case Kind::toggleFloatingQuickLook:
    case Kind::shortShiftPreview: {
      if (!quickLook_) return true;
      // A shown previewer closes on the same key, whatever is selected;
      // otherwise only a file, a folder or a saved picture opens it.
      const SearchHit* hit = launcher_.selectedHit();
      if (keepsPanelUp()) quickLook_->close();
      else if (opensFloatingPreview(hit)) quickLook_->toggleFloating(*hit, launcher_.panel.get());
      return true;
    }
    case Kind::toggleSplitPreview:
      toggleSplitPreview();
      return true;
    default:
      return false;
  }
}

void PreviewController::copySelected() {
  const SearchHit* hit = launcher_.selectedHit();
  if (!hit || !launcher_.actions) return;
  // A saved picture is copied as the picture, not as its "img:" text.
  if (launcher::isClipboardImage(*hit)) {
    if (auto file = launcher::hitFile(*hit)) launcher_.actions->executor().execute("act:copy_image", *file);
    return;
  }
  launcher_.actions->executor().execute("act:copy_text", hit->primaryTarget);
}

void PreviewController::activateLauncherPanel() {
  auto& c = launcher_;
  if (!c.isPanelVisible()) return;
  c.panel->raise();
  c.panel->activateWindow();
  auto& focus = c.platform().focus;
  if (focus && focus->isAvailable()) focus->activate(std::uint32_t(c.panel->winId()), 0);
  if (c.searchView) c.searchView->setFocus();
}

}  // namespace tessarin
