#pragma once
// The action panel over the results: Ctrl+K opens it with the actions the
// engine lists for the selected hit and closes it again; a chosen action is
// recorded for the hit its list was fetched for and run. Owned by the
// launcher controller, which it reaches for the panel's size, footer and
// search field.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/values.h"
#include "tessarin/views/action_panel_view.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class LauncherController;

// Actions after which the launcher stays open.
bool actionKeepsLauncherOpen(const std::string& actionId);

class ActionPanelController {
 public:
  ActionPanelController(LauncherController& launcher, EngineAccessor engine);

  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);
  bool isVisible() const { return view_ && !view_->isHidden(); }
  // Opens the panel for the selected hit; nothing when there is none or the
  // engine lists no action for it.
  void open();
  // Closes it (when open) and gives the keyboard back to the search field.
  void hide();
  // Runs an action the panel's view chose.
  void executeActionItem(const ActionItem& item);
  // Ctrl+K; true when handled.
  bool handleKeyAction(const SearchTextView::KeyAction& action);
  void applyTheme();

  ActionPanelView* view() const { return view_; }
  // The hit the shown list belongs to.
  const std::optional<SearchHit>& hitForActions() const { return hit_; }

 private:
  void resizePanel();

  LauncherController& launcher_;
  EngineAccessor engine_;
  QPointer<ActionPanelView> view_;
  std::optional<SearchHit> hit_;
};

}  // namespace tessarin
