#pragma once
// The launcher panel's controller: builds the panel and its views, lays them
// out for the panel's size, submits queries through the application delegate,
// applies the newest answer (rows, sections, cells, footer, diagnostics) and
// answers the search field's key actions.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/launcher/panel_layout.h"
#include "tessarin/launcher/presentation.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/values.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/header_views.h"
#include "tessarin/views/result_rows.h"
#include "tessarin/views/search_text_view.h"

class QPushButton;

namespace tessarin {

class AppDelegate;
class LauncherActions;

class LauncherController final : public LauncherPart {
 public:
  enum class IndexMenuPhase { preparing, scanning, rebuilding, ready, degraded };

  explicit LauncherController(AppDelegate& delegate);
  ~LauncherController() override;

  // ---- LauncherPart
  void loadScreenPositions() override;
  void buildPanel() override;
  void setupActionExecutor() override;
  void showPanel(bool keepAutoPasteTarget) override;
  void hidePanel() override;
  bool isPanelVisible() const override;
  void toggleScopePanel(SearchScope scope) override;
  void queryWillRun() override;
  void showFooterNotice(const std::string& text) override;
  void onResults(const SearchResultBatch& batch) override { applyResults(batch); }
  void onIndexStatus(const IndexStatus& status) override { applyIndexStatus(status); }

  // ---- construction and layout
  void layoutPanelContent(double w, double h);
  void updateHeader(double w);
  void layoutFooter();
  double panelHeight() const;
  double contentWidth() const;
  // Resizes the panel to its content, keeping its top edge; then the completion.
  void resizePanelToContent(const std::function<void(double w, double h)>& completion);
  void setPanelFrame(double w, double h, const std::function<void(double w, double h)>& completion);
  void applyAppearancePrefs();
  void applyDensity(const std::string& panelDensity);
  void showFooterMessage(const std::string& text);
  launcher::PanelState panelState() const;

  // ---- results
  void applyResults(const SearchResultBatch& batch);
  void applyIndexStatus(const IndexStatus& status);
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
  // Activating and revealing hits arrive with the action layer; until then
  // the owner may plug them in here.
  std::function<void(int hitIndex)> onActivateHit;

  std::string searchText() const;
  bool english() const;

  // ---- launcher state (main thread only)
  std::vector<SearchHit> currentHits;
  std::vector<launcher::DisplayRow> displayRows;
  std::map<int, int> hitIndexToDisplayRow;
  int selectedRow = 0;
  int lastSelectedDisplayRow = -1;
  bool scoreBreakdownVisible = false;
  std::uint32_t indexedFileCount = 0;
  bool isIndexScanning = false;
  IndexMenuPhase indexMenuPhase = IndexMenuPhase::preparing;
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
  QWidget* windowDockView = nullptr;  // the window dock's place until the dock arrives
  ResultTableView* tableView = nullptr;
  SeparatorView* splitDivider = nullptr;
  QWidget* splitPreviewView = nullptr;  // the split preview's place
  FdaBannerView* fdaBannerView = nullptr;
  SeparatorView* footerDivider = nullptr;
  DotView* footerStatusDot = nullptr;
  DraggableLabel* footerLeftLabel = nullptr;
  KeycapFooterBar* footerHintsBar = nullptr;
  DotView* diagBarDot = nullptr;
  DraggableLabel* diagBarLabel = nullptr;
  ScoreBreakdownCardView* scoreBreakdownCard = nullptr;
  QWidget* actionPanelView = nullptr;  // the action panel's place

  // How a hit's icon is drawn; the default asks the desktop's icon theme.
  launcher::IconResolver icons;
  // Activation, key commands on hits, placement and focus (launcher_actions.h).
  std::unique_ptr<LauncherActions> actions;

 private:
  template <class Fn>
  auto weakly(Fn fn);
  bool autoPasteAvailable() const;
  void restyle();

  AppDelegate& d_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The launcher part the application uses.
std::unique_ptr<LauncherPart> makeLauncherController(AppDelegate& delegate);

}  // namespace tessarin
