#pragma once
// The launcher panel's controller: runs the query road (numbered queries,
// only the newest answer applied) on its query state, fills the panel's
// views from it (rows, sections, cells, footer, diagnostics), answers the
// search field's key actions and shows and hides the panel. Its parts each
// see only the small host interface they need: the previews, the action
// panel, the window dock, choosing hits, the panel's placement, the focus
// hand-off and the rows' icons. It reaches the rest of the program only
// through LauncherHost and ShellRequests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessarin/base/engine_events.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/launcher/focus_handoff.h"
#include "tessarin/launcher/hit_activation.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/launcher/panel_placement.h"
#include "tessarin/launcher/panel_view.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/launcher/query_state.h"
#include "tessarin/launcher/row_icons.h"
#include "tessarin/launcher/window_dock_controller.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"

namespace tessarin {

class L10n;
class ThemeManager;
namespace platform {
struct Platform;
}

// What the launcher is built with.
struct LauncherDeps {
  platform::Platform& platform;  // it uses nearly every facility
  const L10n& l10n;
  ThemeManager& theme;
  platform::Logger logger;
  EngineAccessor engine;
  LauncherHost& host;
  ShellRequests& requests;
  EngineEvents& events;  // the engine's results, listened to from construction
};

class LauncherController final : public LauncherPart,
                                 private PreviewHost,
                                 private ActionPanelHost,
                                 private WindowDockHost,
                                 private HitActivationHost,
                                 private FocusHandoffHost,
                                 private PanelPlacementHost {
 public:
  explicit LauncherController(LauncherDeps deps);
  ~LauncherController() override;

  // ---- LauncherPart
  void applyPreferences(const UserPreferences& prefs) override;
  void start() override;
  void showPanel() override;
  void hidePanel() override;
  bool isPanelVisible() const override;
  void toggleScopePanel(SearchScope scope) override;
  void openScope(SearchScope scope) override;
  void resetPanelLayout() override;
  bool isDiagnosticsBarOn() const override { return diagnostics_; }
  void setDiagnosticsBarOn(bool on) override;
  void showFooterNotice(const std::string& text) override;
  void requeryScope(SearchScope scope) override;
  void indexStateChanged(const IndexState& state) override;

  // ---- what the user does in the panel
  void handleKeyAction(const SearchTextView::KeyAction& action);
  // The scope (and the field's text: kept, cleared or `text`), then its query.
  void switchScope(SearchScope scope, bool keepText, const std::optional<std::string>& text = std::nullopt) override;
  // The field's text as shown, with what an input method is still composing.
  std::string searchText() const override;

  // ---- what it shows, for the tools and tests that look
  const launcher::QueryState& query() const override { return query_; }
  const LauncherPanelView& views() const { return views_; }
  const PreviewController& previews() const { return *previews_; }
  const WindowDockController& dock() const { return *dock_; }
  const FocusHandoff& focusHandoff() const { return *focus_; }
  FocusHandoff& focusHandoff() { return *focus_; }
  const PanelPlacement& placement() const { return *placement_; }
  const RowIcons& rowIcons() const { return *icons_; }
  bool isScoreBreakdownVisible() const { return scoreBreakdownVisible_; }
  double rowHeight() const { return rowHeight_; }
  double contentWidth() const override;
  double contentHeight() const override;
  // The parts that tools and tests drive directly.
  ActionPanelController& actionPanel() const { return *actionPanel_; }
  ActionExecutor& executor() const { return activation_->executor(); }

 private:
  // ---- the hosts' side
  const SearchHit* selectedHit() const override { return query_.selectedHit(); }
  void activateSelected() override { activation_->activate(query_.selected()); }
  void revealSelected() override { activation_->reveal(query_.selected()); }
  bool runAction(const std::string& actionId, const std::string& target) override;
  void showFooterMessage(const std::string& text) override;
  bool isDraggingOut() const override { return draggingOut_; }
  LauncherPanel* panelWindow() const override { return views_.window(); }
  QWidget* searchField() const override;
  void focusSearchField() override;
  std::uint32_t lastKeyTime() const override;
  void refitPanel() override;
  void refitPanelAndList(bool scrollToSelection) override;
  void updateFooter() override;
  void showFooter(const std::string& left, std::vector<KeyHint> hints) override;
  void recordChoice(const SearchHit& hit) override { activation_->record(hit); }
  const std::vector<SearchHit>& hits() const override { return query_.hits(); }
  int selectedIndex() const override { return query_.selected(); }
  bool inWindowScope() const override { return query_.scope() == SearchScope::window; }
  void selectHit(int index) override;
  void activateHit(int index) override { activation_->activate(index); }
  void closeSplitPreview() override { previews_->setSplitPreviewEnabled(false); }
  void previewsFollowSelection() override { previews_->selectionChanged(); }
  void awaitConfirmation(const std::string& hitId, const std::string& message) override;
  void dropConfirmation() override { query_.dropConfirmation(); }
  void tell(const std::string& text, bool warning) override;
  std::uint32_t previousWindow() const override { return focus_->previousWindow(); }
  void skipFocusHandBack() override;
  void toggleWindowLayout() override;
  bool isUserMovingOrResizing() const override;
  bool previewerKeepsPanelUp() const override { return previews_->keepsPanelUp(); }
  std::uint32_t lastHotkeyTime() const override;
  std::vector<std::uint32_t> hotkeysHidingPanel() const override;
  void layoutContent(double w, double h) override { layoutPanelContent(w, h); }
  launcher::PanelState panelState() const override;

  // ---- building and layout
  void buildPanel();
  void restyle();
  void layoutPanelContent(double w, double h);
  // Resizes the panel to its content, keeping its top edge; then the completion.
  void resizePanelToContent(const std::function<void(double w, double h)>& completion);
  void setPanelFrame(double w, double h, const std::function<void(double w, double h)>& completion);
  // After every change of the shared theme: the panel restyles.
  void applyAppearance();
  void applyDensity(const std::string& panelDensity);
  // The folder access banner's action: the page of indexed folders.
  void openFolderAccessSettings();

  // ---- the query road and the list
  void runQuery(const std::string& text);
  void applyResults(const SearchResultBatch& batch);
  // After a resize: the list (or, in dock mode, the window dock) shown again
  // with the selected hit.
  void redisplayResults(bool scrollToSelection);
  void rebuildRows();
  void reloadTable();
  void syncSelection(int hitIndex, bool scroll);
  void tableSelectionDidChange(int displayRow);
  void moveSelection(int step);
  void updateDiagnosticsBar();
  // Scope entries that refresh the engine's items first; the query runs
  // again once they are in, while the scope is still shown.
  void refreshScopeItems(SearchScope scope);
  bool autoPasteAvailable() const;
  bool english() const;
  platform::Platform& platform() const { return deps_.platform; }
  const UserPreferences* preferences() const { return deps_.host.preferences(); }

  LauncherDeps deps_;
  launcher::QueryState query_;
  LauncherPanelView views_;
  bool diagnostics_ = false;  // queries then ask for score breakdowns
  bool scoreBreakdownVisible_ = false;
  bool draggingOut_ = false;
  double rowHeight_ = 48;
  double lastWakeMs_ = 0;
  std::optional<std::string> footerNotice_;  // kept in the footer until the panel hides
  std::uint64_t told_ = 0;  // the latest footer message, checked once its turn ends
  std::unique_ptr<RowIcons> icons_;
  std::unique_ptr<PreviewController> previews_;
  std::unique_ptr<ActionPanelController> actionPanel_;
  std::unique_ptr<WindowDockController> dock_;
  std::unique_ptr<HitActivation> activation_;
  std::unique_ptr<PanelPlacement> placement_;
  std::unique_ptr<FocusHandoff> focus_;
  EngineEvents::Subscription results_;
  platform::Lifetime lifetime_;
};

// The launcher part the program uses.
std::unique_ptr<LauncherPart> makeLauncherController(LauncherDeps deps);

}  // namespace tessarin
