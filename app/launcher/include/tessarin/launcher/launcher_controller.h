#pragma once
// The launcher panel's controller: builds the panel and its views, lays them
// out for the panel's size, runs the query road (numbered queries, only the
// newest answer applied: rows, sections, cells, footer, diagnostics) and
// answers the search field's key actions. It owns the controllers of the
// previews, the action panel and the window dock, and reaches the rest of the
// program only through LauncherHost and ShellRequests.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/launcher/presentation.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/values.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/header_views.h"
#include "tessarin/views/result_rows.h"
#include "tessarin/views/search_text_view.h"

class QPushButton;

namespace tessarin {

class L10n;
class LauncherActions;
class ThemeManager;
class ActionPanelController;
class PreviewController;
class WindowDockController;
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
};

class LauncherController final : public LauncherPart {
 public:
  explicit LauncherController(LauncherDeps deps);
  ~LauncherController() override;

  // ---- LauncherPart
  void loadScreenPositions() override;
  void applyPreferences(const UserPreferences& prefs) override;
  void buildPanel() override;
  void setupActionExecutor() override;
  void showPanel(bool keepAutoPasteTarget) override;
  void hidePanel() override;
  bool isPanelVisible() const override;
  void toggleScopePanel(SearchScope scope) override;
  void openScope(SearchScope scope) override;
  void resetPanelLayout() override;
  bool isDiagnosticsBarOn() const override { return diagnosticsEnabled; }
  void setDiagnosticsBarOn(bool on) override;
  void showActionStatus(const std::string& text) override { showFooterMessage(text); }
  void fillQuery(const std::string& text) override { switchScope(currentScope, false, text); }
  void showFooterNotice(const std::string& text) override;
  void pastePlainText() override;
  void requeryScope(SearchScope scope) override;
  void onResults(const SearchResultBatch& batch) override { applyResults(batch); }
  void indexStateChanged(const IndexState& state) override;

  // ---- what it was built with
  platform::Platform& platform() const { return deps_.platform; }
  const L10n& l10n() const { return deps_.l10n; }
  ThemeManager& theme() const { return deps_.theme; }
  const platform::Logger& logger() const { return deps_.logger; }
  const EngineAccessor& engine() const { return deps_.engine; }
  LauncherHost& host() const { return deps_.host; }
  ShellRequests& requests() const { return deps_.requests; }
  // The running settings; null until start-up has read them.
  const UserPreferences* preferences() const { return deps_.host.preferences(); }

  // ---- the query road: every change of the query text, every scope switch
  // and a few other events submit a query numbered by currentQueryId; only
  // the answer to the newest one is applied.
  void runQuery(const std::string& text);
  std::uint64_t currentQueryId = 0;
  SearchScope currentScope = SearchScope::default_;
  bool diagnosticsEnabled = false;  // queries then ask for score breakdowns

  // ---- construction and layout
  void layoutPanelContent(double w, double h);
  void updateHeader(double w);
  void layoutFooter();
  double panelHeight() const;
  double contentWidth() const;
  // Resizes the panel to its content, keeping its top edge; then the completion.
  void resizePanelToContent(const std::function<void(double w, double h)>& completion);
  void setPanelFrame(double w, double h, const std::function<void(double w, double h)>& completion);
  // After every change of the shared theme: the panel restyles.
  void applyAppearancePrefs();
  void applyDensity(const std::string& panelDensity);
  void showFooterMessage(const std::string& text);
  // The Full Disk Access banner's action.
  void openFdaSettings();
  launcher::PanelState panelState() const;

  // ---- results
  void applyResults(const SearchResultBatch& batch);
  // After a resize: the list (or, in dock mode, the window dock) shown again
  // with the selected hit.
  void redisplayResults(bool scrollToSelection);
  void rebuildDisplayRows();
  std::string sectionTitle(HitKind kind) const;
  void reloadTable();
  void syncSelection(int hitIndex, bool scroll);
  void updateSelectedCellState(int displayRow);
  void tableSelectionDidChange(int displayRow);
  void updateFooter();
  void updateDiagnosticsBar();
  const SearchHit* selectedHit() const;

  // ---- keys and scopes
  void handleKeyAction(const SearchTextView::KeyAction& action);
  void switchScope(SearchScope scope, bool keepText, const std::optional<std::string>& text = std::nullopt);
  void moveSelection(int step);
  // Activating a hit; the action layer (launcher_actions.h) plugs itself in.
  std::function<void(int hitIndex)> onActivateHit;

  std::string searchText() const;
  bool english() const;

  // ---- panel geometry from the settings and the user's resizing
  double rowHeight = 48;
  int maxVisibleRows = 9;
  double userPreferredWidth = 680;

  // ---- launcher state (main thread only)
  std::vector<SearchHit> currentHits;
  std::vector<launcher::DisplayRow> displayRows;
  std::map<int, int> hitIndexToDisplayRow;
  int selectedRow = 0;
  int lastSelectedDisplayRow = -1;
  bool scoreBreakdownVisible = false;
  bool isDraggingOut = false;
  std::uint32_t lastElapsedUs = 0;
  std::uint32_t lastTotalMatched = 0;
  std::optional<std::string> pendingDestructiveHitId;
  std::optional<std::string> footerNotice;  // kept in the footer until the panel hides
  double lastWakeMs = 0;
  bool isProgrammaticResize = false;

  // ---- views (children of the panel, which this controller owns)
  std::unique_ptr<LauncherPanel> panel;
  GlassContentView* visualView = nullptr;
  QWidget* headerContainer = nullptr;
  DraggableImageView* searchIcon = nullptr;
  ScopeChipView* scopeChip = nullptr;
  SearchTextView* searchView = nullptr;
  TypePillView* matchCountPill = nullptr;
  QPushButton* splitToggleBtn = nullptr;
  SeparatorView* divider = nullptr;
  SearchEmptyStateView* emptyStateView = nullptr;
  ResultTableView* tableView = nullptr;
  FdaBannerView* fdaBannerView = nullptr;
  SeparatorView* footerDivider = nullptr;
  DotView* footerStatusDot = nullptr;
  DraggableLabel* footerLeftLabel = nullptr;
  KeycapFooterBar* footerHintsBar = nullptr;
  DotView* diagBarDot = nullptr;
  DraggableLabel* diagBarLabel = nullptr;
  ScoreBreakdownCardView* scoreBreakdownCard = nullptr;

  // How a hit's icon is drawn; the default asks the desktop's icon theme.
  launcher::IconResolver icons;
  // Activation, key commands on hits, placement and focus (launcher_actions.h).
  std::unique_ptr<LauncherActions> actions;
  // The split preview and the previewer, the action panel, the window dock.
  std::unique_ptr<PreviewController> previews;
  std::unique_ptr<ActionPanelController> actionPanel;
  std::unique_ptr<WindowDockController> dock;

 private:
  bool autoPasteAvailable() const;
  void restyle();

  LauncherDeps deps_;
  platform::Lifetime lifetime_;
};

// The launcher part the program uses.
std::unique_ptr<LauncherPart> makeLauncherController(LauncherDeps deps);

}  // namespace tessarin
