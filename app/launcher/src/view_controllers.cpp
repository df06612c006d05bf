// The action panel's controller: its view's place in the panel and its own
// state. (The previews and the window dock have files of their own.)
#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/launcher/launcher_controller.h"

namespace tessarin {

// ---- action panel ---------------------------------------------------------------------

ActionPanelController::ActionPanelController(LauncherController& launcher, EngineAccessor engine)
    : launcher_(launcher), engine_(std::move(engine)) {}

void ActionPanelController::build(QWidget* content) {
  view_ = new QWidget(content);
  view_->hide();
}

void ActionPanelController::layout(const launcher::PanelLayout& L) {
  if (view_ && L.actionPanel) setFrame(view_, *L.actionPanel);
}

void ActionPanelController::hide() {
  if (view_) view_->hide();
}

}  // namespace tessarin
