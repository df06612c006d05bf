#pragma once
// The action panel over the results: Ctrl+K opens it with the actions the
// engine lists for the selected hit and closes it again; a chosen action is
// recorded for the hit its list was fetched for and run. Owned by the
// launcher controller, which it reaches through ActionPanelHost for the
// panel's size, footer and search field.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/values.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/action_panel_view.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class L10n;
class ThemeManager;

// What the action panel asks of the launcher.
class ActionPanelHost {
 public:
  virtual ~ActionPanelHost() = default;
  virtual const SearchHit* selectedHit() const = 0;
  // The panel takes its content's size.
  virtual void refitPanel() = 0;
  // The footer's text and hints while the action panel shows; updateFooter
  // brings back the usual ones.
  virtual void showFooter(const std::string& left, std::vector<KeyHint> hints) = 0;
  virtual void updateFooter() = 0;
  virtual void focusSearchField() = 0;
  // Reports the choice of a hit to the engine with the query as typed.
  virtual void recordChoice(const SearchHit& hit) = 0;
  // Runs an action on a target; false when it failed and said why.
  virtual bool runAction(const std::string& actionId, const std::string& target) = 0;
  virtual void hidePanel() = 0;
};

// Actions after which the launcher stays open.
bool actionKeepsLauncherOpen(const std::string& actionId);

class ActionPanelController {
 public:
  ActionPanelController(ActionPanelHost& host, EngineAccessor engine, const L10n& l10n, ThemeManager& theme);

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
  // Its fixed texts again, in the language now in force.
  void applyLanguage();

  ActionPanelView* view() const { return view_; }

 private:
  void resizePanel();

  ActionPanelHost& host_;
  EngineAccessor engine_;
  const L10n& l10n_;
  ThemeManager& theme_;
  QPointer<ActionPanelView> view_;
  std::optional<SearchHit> hit_;
};

}  // namespace tessarin
