#pragma once
// The action panel over the results: its place in the layout and whether it
// shows. Owned by the launcher controller; the panel's view and its key
// handling arrive with the actions.
#include <QPointer>
#include <QWidget>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class LauncherController;

class ActionPanelController {
 public:
  ActionPanelController(LauncherController& launcher, EngineAccessor engine);

  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);
  bool isVisible() const { return view_ && !view_->isHidden(); }
  void hide();
  bool handleKeyAction(const SearchTextView::KeyAction&) { return false; }

  QWidget* view() const { return view_; }

 private:
  LauncherController& launcher_;
  EngineAccessor engine_;
  QPointer<QWidget> view_;
};

}  // namespace tessarin
