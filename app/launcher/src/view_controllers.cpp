// The controllers of the split preview and the window dock: each owns its
// view's place in the panel and its own state. (The action panel's has a
// file of its own.)
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/launcher/window_dock_controller.h"
#include "tessarin/platform/settings_store.h"

namespace tessarin {

// ---- split preview ------------------------------------------------------------------

PreviewController::PreviewController(LauncherController& launcher, EngineAccessor engine)
    : launcher_(launcher), engine_(std::move(engine)) {}

void PreviewController::build(QWidget* content) {
  divider_ = new SeparatorView(content);
  divider_->hide();
  pane_ = new QWidget(content);
  pane_->hide();
}

void PreviewController::layout(const launcher::PanelLayout& L) {
  if (!pane_) return;
  divider_->setVisible(L.splitVisible);
  pane_->setVisible(L.splitVisible);
  if (!L.splitVisible) return;
  setFrame(divider_, L.splitDivider);
  setFrame(pane_, L.splitPane);
}

void PreviewController::toggleSplitPreview() {
  splitPreviewEnabled_ = !splitPreviewEnabled_;
  launcher_.resizePanelToContent([this](double w, double h) { launcher_.layoutPanelContent(w, h); });
  launcher_.updateFooter();
  launcher_.searchView->setFocus();
}

// ---- window dock ----------------------------------------------------------------------

WindowDockController::WindowDockController(LauncherController& launcher, EngineAccessor engine)
    : launcher_(launcher), engine_(std::move(engine)) {}

void WindowDockController::build(QWidget* content) {
  view_ = new QWidget(content);
  view_->hide();
}

void WindowDockController::layout(const launcher::PanelLayout& L) {
  if (!view_) return;
  view_->setVisible(L.showDock);
  if (L.showDock) setFrame(view_, L.dock);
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
    if (!launcher::isWindowDockMode(c.panelState())) {
      c.reloadTable();
      c.syncSelection(c.selectedRow, true);
    }
  });
  c.updateFooter();
}

}  // namespace tessarin
