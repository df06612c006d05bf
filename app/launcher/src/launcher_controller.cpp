#include "tessarin/launcher/launcher_controller.h"

#include <QElapsedTimer>
#include <cmath>

#include "tessarin/base/app_info.h"
#include "tessarin/base/l10n.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/platform.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

using launcher::DisplayRow;
using Kind = SearchTextView::KeyAction::Kind;

namespace {

Frame toFrame(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The height of the primary screen's frame: the flip between Qt's top-left
// origin and the panel geometry's bottom-left one.
double primaryHeight(const platform::Screens* screens) {
  if (!screens) return 0;
  const auto p = screens->primaryScreen();
  return p ? p->frame.height() : 0;
}

double primaryScale(const platform::Screens* screens) {
  const auto p = screens ? screens->primaryScreen() : std::nullopt;
  return p ? p->scale : 1.0;
}

}  // namespace

LauncherController::LauncherController(LauncherDeps deps) : deps_(std::move(deps)), views_(deps_.theme, deps_.l10n) {
  platform::Platform& plat = platform();
  const double scale = primaryScale(plat.screens.get());
  const std::string ownEntry =
      platform::findDesktopFile("com.tessarin.app", platform::applicationDirs(plat.paths));
  icons_ = std::make_unique<RowIcons>(RowIcons::Deps{
      .dispatcher = plat.dispatcher.get(),
      .desktopIcons = plat.icons.get(),
      .screenScale = scale,
      .ownDesktopEntry = ownEntry,
      .ownIcon = AppInfo::shared().appIcon().pixmap(QSize(56, 56)).toImage(),
      .refreshRows = [this] {
        if (!isPanelVisible()) return;
        reloadTable();
        syncSelection(query_.selected(), false);
      }});
  previews_ = std::make_unique<PreviewController>(PreviewDeps{.host = *this,
                                                              .dispatcher = plat.dispatcher.get(),
                                                              .focus = plat.focus.get(),
                                                              .l10n = deps_.l10n,
                                                              .theme = deps_.theme,
                                                              .home = plat.paths.home});
  actionPanel_ = std::make_unique<ActionPanelController>(static_cast<ActionPanelHost&>(*this), deps_.engine, deps_.l10n, deps_.theme);
  dock_ = std::make_unique<WindowDockController>(static_cast<WindowDockHost&>(*this), plat.dispatcher.get(), scale, deps_.l10n);
  activation_ = std::make_unique<HitActivation>(HitActivation::Deps{.host = *this,
                                                                    .platform = plat,
                                                                    .l10n = deps_.l10n,
                                                                    .logger = deps_.logger,
                                                                    .engine = deps_.engine,
                                                                    .launcherHost = deps_.host,
                                                                    .requests = deps_.requests});
  placement_ = std::make_unique<PanelPlacement>(PanelPlacement::Deps{
      .host = *this,
      .launcherHost = deps_.host,
      .screens = plat.screens.get(),
      .defaults = plat.defaults.get(),
      .dispatcher = plat.dispatcher.get(),
      .english = [l10n = &deps_.l10n] { return l10n->isEnglish(); }});
  focus_ = std::make_unique<FocusHandoff>(static_cast<FocusHandoffHost&>(*this), plat.focus.get(),
                                          plat.inputSources.get(), plat.dispatcher.get(), plat.hotkeys.get());
  // Results come straight from the engine's events; only the newest query's are applied.
  results_ = deps_.events.listenToResults(lifetime_.guard([this](const SearchResultBatch& b) { applyResults(b); }));
}

LauncherController::~LauncherController() { lifetime_.end(); }

std::unique_ptr<LauncherPart> makeLauncherController(LauncherDeps deps) {
  return std::make_unique<LauncherController>(std::move(deps));
}

bool LauncherController::english() const { return deps_.l10n.isEnglish(); }

void LauncherController::applyPreferences(const UserPreferences& prefs) {
  placement_->applyMetrics(launcher::panelMetrics(prefs));
  applyDensity(prefs.panelDensity);
}

void LauncherController::start() {
  if (views_.isBuilt()) return;
  placement_->loadCorners();
  dock_->loadMode(platform().defaults.get());
  buildPanel();
}

void LauncherController::runQuery(const std::string& text) {
  const std::uint64_t id = query_.nextQuery();
  // The call returns at once; the answer comes back through the engine's events.
  if (auto e = deps_.engine.get()) e->submitQuery(QueryRequest(id, text, query_.scope(), 50, diagnostics_));
}

std::string LauncherController::searchText() const {
  return views_.searchField() ? views_.searchField()->fullText().toStdString() : std::string();
}

bool LauncherController::autoPasteAvailable() const {
  auto& caps = platform().capabilities;
  const UserPreferences* prefs = preferences();
  return prefs && prefs->autoPasteEnabled && caps && caps->trustedForInput();
}

launcher::PanelState LauncherController::panelState() const {
  launcher::PanelState s;
  s.currentScope = query_.scope();
  s.searchText = searchText();
  s.hitCount = query_.hits().size();
  s.lastTotalMatched = query_.totalMatched();
  s.diagnosticsEnabled = diagnostics_;
  s.scoreBreakdownVisible = scoreBreakdownVisible_;
  s.splitPreviewEnabled = previews_->splitPreviewEnabled();
  s.windowTabUseDock = dock_->useDock();
  s.foldersReadable = deps_.host.indexState().foldersReadable;
  s.actionPanelVisible = actionPanel_->isVisible();
  if (launcher::isFolderAccessBannerDue(s)) {
    const UserPreferences* prefs = preferences();
    const std::string& home = platform().paths.home;
    s.folderAccessText = folderAccessSummary(
        prefs ? folderProblems(*prefs, home) : std::vector<FolderProblem>{}, false, home, english());
  }
  return s;
}

// ---- building ----------------------------------------------------------------------

void LauncherController::buildPanel() {
  LauncherPanelView::Events events;
  events.queryChanged = lifetime_.guard([this](const std::string& text) { runQuery(text); });
  events.keyAction = lifetime_.guard([this](const SearchTextView::KeyAction& a) { handleKeyAction(a); });
  events.keyboardLayout = [this]() -> std::optional<std::string> {
    auto* sources = platform().inputSources.get();
    if (!sources || !sources->isAvailable()) return std::nullopt;
    std::string id = sources->currentSourceId();
    if (id.empty()) return std::nullopt;
    return id;
  };
  events.splitToggleClicked = lifetime_.guard([this] { previews_->splitToggleButtonClicked(); });
  events.folderAccessAction = lifetime_.guard([this] { openFolderAccessSettings(); });
  events.themeChanged = [this] { applyAppearance(); };
  events.fileForRow = [this](int row) -> std::optional<std::string> {
    const auto index = query_.hitOfRow(row);
    if (!index) return std::nullopt;
    return launcher::hitFile(*query_.hit(*index));
  };
  // The views die with the panel, which this controller owns.
  events.rowSelected = [this](int row) { tableSelectionDidChange(row); };
  events.rowActivated = [this](int row) {
    if (const auto index = query_.hitOfRow(row)) activation_->activate(*index);
  };
  events.dragBegan = [this] {
    draggingOut_ = true;
    views_.window()->setWindowOpacity(0.35);
  };
  events.dragEnded = [this](bool accepted) {
    draggingOut_ = false;
    views_.window()->setWindowOpacity(1);
    if (accepted || !views_.window()->isActiveWindow()) hidePanel();
  };
  events.buildUnderList = [this](QWidget* content) { dock_->build(content); };
  events.buildOverList = [this](QWidget* content) { previews_->build(content); };
  events.buildOnTop = [this](QWidget* content) { actionPanel_->build(content); };
  views_.build(std::move(events));
  LauncherPanel* panel = views_.window();
  GlassContentView* content = views_.content();
  panel->onUserResized = lifetime_.guard([this](bool rows, const Frame& f) { placement_->userResized(rows, f, rowHeight_); });
  content->onUserMoved = lifetime_.guard([this] { placement_->userMoved(); });
  focus_->attach(*panel);
  restyle();
  layoutPanelContent(launcher::kPanelWidth, 90);
}

void LauncherController::restyle() {
  views_.restyle();
  actionPanel_->applyTheme();
  previews_->applyTheme();
  dock_->applyTheme();
}

// ---- layout ----------------------------------------------------------------------------

void LauncherController::layoutPanelContent(double w, double h) {
  if (!views_.isBuilt()) return;
  const launcher::PanelLayout L = views_.layout(panelState(), w, h);
  dock_->layout(L);
  previews_->layout(L);
  actionPanel_->layout(L);
  if (L.scoreCardVisible) views_.scoreCard()->raise();
}

double LauncherController::contentHeight() const {
  return launcher::panelHeight(panelState(), query_.rows(), query_.hits(), rowHeight_, placement_->maxVisibleRows(),
                               deps_.theme.showCalcHeroCard);
}

double LauncherController::contentWidth() const {
  return splitPreviewPanelWidth(placement_->preferredWidth(), previews_->splitPreviewEnabled());
}

void LauncherController::setPanelFrame(double w, double h, const std::function<void(double, double)>& completion) {
  LauncherPanel* panel = views_.window();
  const platform::Screens* screens = platform().screens.get();
  const double ph = primaryHeight(screens);
  const Frame current = toFrame(platform::toBottomLeft(QRectF(panel->geometry()), ph));
  std::optional<Frame> visible;
  if (screens)
    if (auto s = screens->screenAt(panel->geometry().center()))
      visible = toFrame(platform::toBottomLeft(QRectF(s->visibleFrame), ph));
  const Frame next = launcher::resizedPanelFrame(current, w, h, visible);
  if (next == current) {
    if (completion) completion(w, h);
    return;
  }
  panel->setGeometry(flippedRect(next, ph));
  if (completion) completion(next.w, next.h);
}

void LauncherController::resizePanelToContent(const std::function<void(double, double)>& completion) {
  placement_->setMovingItself(true);
  setPanelFrame(contentWidth(), contentHeight(), completion);
  placement_->setMovingItself(false);
}

void LauncherController::refitPanel() {
  resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
}

void LauncherController::refitPanelAndList(bool scrollToSelection) {
  resizePanelToContent([this, scrollToSelection](double w, double h) {
    layoutPanelContent(w, h);
    redisplayResults(scrollToSelection);
  });
}

// After every change of the shared theme.
void LauncherController::applyAppearance() {
  if (!views_.isBuilt()) return;
  views_.window()->applyTheme();
  restyle();
  rebuildRows();
  reloadTable();
  syncSelection(query_.selected(), false);
  updateFooter();
  if (isPanelVisible()) refitPanel();
}

void LauncherController::applyDensity(const std::string& density) {
  const double next = launcher::rowHeightForDensity(density);
  if (std::fabs(next - rowHeight_) <= 0.5) return;
  rowHeight_ = next;
  reloadTable();
  if (isPanelVisible()) refitPanel();
}

void LauncherController::showFooterMessage(const std::string& text) {
  if (views_.isBuilt()) views_.setFooterText(text, diagnostics_);
}

void LauncherController::showFooter(const std::string& left, std::vector<KeyHint> hints) {
  if (views_.isBuilt()) views_.setFooter(left, std::move(hints), diagnostics_);
}

void LauncherController::tell(const std::string& text, bool warning) {
  // A later message supersedes an earlier one still waiting for its turn's end.
  const std::uint64_t told = ++told_;
  auto toast = [this, warning](const std::string& t) { warning ? deps_.requests.warn(t) : deps_.requests.toast(t); };
  if (!isPanelVisible()) return toast(text);
  showFooterMessage(text);
  if (auto* dispatcher = platform().dispatcher.get())
    dispatcher->post(lifetime_.guard([this, told, text, toast] {
      if (told == told_ && !isPanelVisible()) toast(text);
    }));
}

bool LauncherController::runAction(const std::string& actionId, const std::string& target) {
  return activation_->executor().execute(actionId, target);
}

void LauncherController::awaitConfirmation(const std::string& hitId, const std::string& message) {
  query_.awaitConfirmation(hitId);
  showFooterMessage(message);
}

QWidget* LauncherController::searchField() const { return views_.searchField(); }

void LauncherController::focusSearchField() {
  if (auto* field = views_.searchField()) field->setFocus();
}

std::uint32_t LauncherController::lastKeyTime() const {
  return views_.searchField() ? views_.searchField()->lastKeyTime() : 0;
}

std::uint32_t LauncherController::lastHotkeyTime() const { return deps_.host.lastHotkeyTime(); }

bool LauncherController::isUserMovingOrResizing() const {
  LauncherPanel* panel = views_.window();
  return panel && (panel->isInteractiveResizing || (views_.content() && views_.content()->isMoving()));
}

void LauncherController::toggleWindowLayout() { dock_->toggleMode(platform().defaults.get()); }

// Nothing can be granted on this desktop: files are read with the user's
// own rights. The folders are mended on the page that lists them.
void LauncherController::openFolderAccessSettings() {
  hidePanel();
  deps_.host.openFileSearchPreferences();
}

void LauncherController::requeryScope(SearchScope scope) {
  if (!isPanelVisible() || query_.scope() != scope) return;
  // The window list is read again and handed to the engine before the query.
  if (scope == SearchScope::window) refreshScopeItems(scope);
  else runQuery(searchText());
}

void LauncherController::refreshScopeItems(SearchScope scope) {
  // The query runs again once the items are in, while the scope still shows.
  auto synced = lifetime_.guard([this, scope] {
    if (query_.scope() == scope) runQuery(searchText());
  });
  if (scope == SearchScope::browser) deps_.host.refreshBrowserEntries(synced);
  else if (scope == SearchScope::workspace) deps_.host.refreshWorkspaces(synced);
  else if (scope == SearchScope::window) deps_.host.refreshWindows(synced);
}

void LauncherController::showFooterNotice(const std::string& text) {
  footerNotice_ = text;
  updateFooter();
}

// ---- query road ---------------------------------------------------------------------------

void LauncherController::applyResults(const SearchResultBatch& batch) {
  // Only the answer to the newest query is applied, whatever order they come in.
  if (!query_.accept(batch)) return;
  // Icons of the rows being replaced are no longer wanted.
  icons_->cancelLoads();
  rebuildRows();
  if (views_.isBuilt()) refitPanelAndList(false);
  updateFooter();
  updateDiagnosticsBar();
  previews_->selectionChanged();
}

void LauncherController::redisplayResults(bool scrollToSelection) {
  if (launcher::isWindowDockMode(panelState())) {
    dock_->showHits();
    return;
  }
  reloadTable();
  syncSelection(query_.selected(), scrollToSelection);
}

// The shell keeps the index state; a visible panel follows it.
void LauncherController::indexStateChanged(const IndexState&) {
  if (!isPanelVisible()) return;
  refitPanel();
  if (query_.scope() == SearchScope::file && searchText().empty()) runQuery("");
  updateFooter();
  updateDiagnosticsBar();
}

// ---- rows and cells -------------------------------------------------------------------------

void LauncherController::rebuildRows() {
  query_.rebuildRows(searchText().empty(), english(), deps_.theme.showSectionHeaders);
}

void LauncherController::reloadTable() {
  if (!views_.isBuilt()) return;
  const bool en = english();
  const bool autoPaste = autoPasteAvailable();
  const bool hero = deps_.theme.showCalcHeroCard;
  const std::string text = searchText();
  const auto& rows = query_.rows();
  const auto& hits = query_.hits();
  std::vector<ResultRowItem> items;
  items.reserve(rows.size());
  for (int r = 0; r < int(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    ResultRowItem item;
    item.height = launcher::displayRowHeight(rows, r, hits, rowHeight_, hero);
    if (row.kind == DisplayRow::Kind::sectionHeader) {
      item.type = ResultRowItem::Type::sectionHeader;
      item.headerTitle = QString::fromStdString(row.title);
    } else {
      const SearchHit& h = hits[static_cast<std::size_t>(row.hitIndex)];
      if (launcher::isCalculatorHero(h, hero)) {
        item.type = ResultRowItem::Type::calcHero;
        item.hero = launcher::makeCalculatorHero(h, text, en);
      } else {
        item.type = ResultRowItem::Type::hit;
        item.cell = launcher::configureHitCell(h, row.hitIndex, row.hitIndex == query_.selected(), rowHeight_, en,
                                               autoPaste, icons_->resolver());
      }
    }
    items.push_back(std::move(item));
  }
  views_.setRows(std::move(items));
}

void LauncherController::syncSelection(int hitIndex, bool scroll) {
  if (!views_.isBuilt()) return;
  if (launcher::isWindowDockMode(panelState())) {
    dock_->select(hitIndex);
    return;
  }
  views_.selectRow(query_.rowOfHit(hitIndex).value_or(-1), scroll);
}

void LauncherController::tableSelectionDidChange(int row) {
  views_.markSelectedRow(row >= 0 && row < int(query_.rows().size()) ? row : -1);
  if (!query_.selectRow(row)) return;
  updateFooter();
  updateDiagnosticsBar();
  previews_->selectionChanged();
}

void LauncherController::selectHit(int index) {
  if (!query_.select(index)) return;
  syncSelection(index, true);
  updateFooter();
  updateDiagnosticsBar();
}

// ---- footer and diagnostics -------------------------------------------------------------------

void LauncherController::updateFooter() {
  if (!views_.isBuilt() || query_.awaitsConfirmation()) return;
  const auto content = launcher::footerContent(query_.selectedHit(), query_.hits().size(), query_.scope(),
                                               searchText().empty(), english(), previews_->splitPreviewEnabled(),
                                               dock_->useDock());
  std::string left = content.left;
  if (query_.scope() == SearchScope::file)
    left = launcher::withUnwatchedFolders(std::move(left), deps_.host.indexState().unwatchedFolders, english());
  views_.setFooter(footerNotice_.value_or(left), content.hints, diagnostics_);
}

void LauncherController::updateDiagnosticsBar() {
  const auto e = deps_.engine.get();
  if (!views_.isBuilt() || !diagnostics_ || !e) return;
  RuntimeMetrics m = e->getRuntimeMetrics();
  // The engine's access answer is not the whole story: folders of the root
  // set that cannot be read are not read, whatever it says.
  m.hasFda = m.hasFda && deps_.host.indexState().foldersReadable;
  const SearchHit* hit = query_.selectedHit();
  if (hit && hit->debugScore) views_.scoreCard()->update(hit->title, hit->debugScore);
  else views_.scoreCard()->update(std::nullopt, std::nullopt);
  DraggableLabel* bar = views_.diagnosticsLabel();
  bar->setText(QString::fromStdString(
      launcher::diagnosticsText(lastWakeMs_, query_.elapsedUs(), query_.totalMatched(), m, hit)));
  // A narrow bar drops whole fields rather than cutting into one.
  QStringList shorter;
  for (const std::string& t :
       launcher::diagnosticsShorterTexts(lastWakeMs_, query_.elapsedUs(), query_.totalMatched(), m, hit))
    shorter << QString::fromStdString(t);
  bar->setShorterTexts(std::move(shorter));
}

// ---- showing and hiding -------------------------------------------------------------------------

bool LauncherController::isPanelVisible() const { return views_.isVisible(); }

void LauncherController::skipFocusHandBack() { focus_->skipHandBack(); }

std::vector<std::uint32_t> LauncherController::hotkeysHidingPanel() const {
  // The main key toggles the panel; a scope key hides it only in its scope.
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; const auto slot = globalHotkeySlotFromHotKeyId(id); ++id)
    if (*slot == GlobalHotkeySlot::mainLauncher || scopeForSlot(*slot) == query_.scope()) ids.push_back(id);
  return ids;
}

void LauncherController::showPanel() {
  if (!views_.isBuilt()) return;
  LauncherPanel* panel = views_.window();
  SearchTextView* field = views_.searchField();
  // The auto-paste target arrives with its own part; the shell re-arms the
  // companions whose taps went missing.
  deps_.host.rearmCompanions();
  activation_->panelWillShow();
  icons_->panelWillShow();
  focus_->panelWillShow();
  query_.dropConfirmation();
  draggingOut_ = false;
  focus_->stopFade();
  panel->setWindowOpacity(1);
  // A language chosen since the panel was built (in the first-run guide,
  // say) is the whole panel's from this showing on.
  if (views_.followLanguage()) {
    actionPanel_->applyLanguage();
    rebuildRows();
    reloadTable();
    updateFooter();
  }
  if (auto e = deps_.engine.get()) {
    e->notifyPanelShown();
    deps_.host.setFoldersReadable(e->hasFullDiskAccess());
  }
  if (const UserPreferences* prefs = preferences(); prefs && prefs->autoSwitchAbcIme) focus_->selectAsciiInputSource();
  QElapsedTimer t0;
  t0.start();
  const double w = contentWidth(), h = contentHeight();
  placement_->setMovingItself(true);
  placement_->place(w, h);
  placement_->setMovingItself(false);
  // Before the keys typed since the hot key come in: they replace it.
  if (!field->text().isEmpty()) field->selectAll();
  focus_->fadeIn();
  field->setFocus();
  layoutPanelContent(panel->width(), panel->height());
  lastWakeMs_ = double(t0.nsecsElapsed()) / 1e6;
  field->resetEmitted();
  runQuery(searchText());
  // A panel shown again in the window scope lists the windows of now, not
  // those of its last showing.
  if (query_.scope() == SearchScope::window) refreshScopeItems(SearchScope::window);
}

void LauncherController::hidePanel() {
  if (!views_.isBuilt()) return;
  LauncherPanel* panel = views_.window();
  actionPanel_->hide();
  previews_->panelWillHide();
  query_.dropConfirmation();
  footerNotice_.reset();
  draggingOut_ = false;
  focus_->stopFade();
  panel->setWindowOpacity(1);
  icons_->cancelLoads();
  focus_->panelWillHide();
  panel->hide();
  if (auto e = deps_.engine.get()) e->notifyPanelHidden();
  icons_->panelDidHide();
  focus_->panelDidHide();
  deps_.host.panelDidHide();
}

void LauncherController::toggleScopePanel(SearchScope scope) {
  if (isPanelVisible() && query_.scope() == scope) {
    hidePanel();
    return;
  }
  SearchTextView* field = views_.searchField();
  query_.setScope(scope);
  if (field) {
    field->currentScope = scope;
    field->refreshPlaceholder();
    field->setTextSilently(QString());
    field->resetEmitted();
  }
  showPanel();
  if (scope == SearchScope::workspace) refreshScopeItems(scope);
}

void LauncherController::openScope(SearchScope scope) {
  showPanel();
  switchScope(scope, false);
}

void LauncherController::resetPanelLayout() { placement_->reset(); }

void LauncherController::setDiagnosticsBarOn(bool on) {
  if (on == diagnostics_) return;
  diagnostics_ = on;
  if (!on) scoreBreakdownVisible_ = false;
  // Hidden: the bar shows the next time the panel opens.
  if (!isPanelVisible()) return;
  refitPanel();
  updateDiagnosticsBar();
}

void LauncherController::switchScope(SearchScope scope, bool keepText, const std::optional<std::string>& text) {
  SearchTextView* field = views_.searchField();
  query_.setScope(scope);
  field->currentScope = scope;
  field->refreshPlaceholder();
  if (text) {
    field->setTextSilently(QString::fromStdString(*text));
    field->setCursorPosition(int(field->text().size()));
  } else if (!keepText) {
    field->setTextSilently(QString());
  }
  field->resetEmitted();
  focus_->shareHidingKeys();
  refitPanel();
  runQuery(searchText());
}

void LauncherController::moveSelection(int step) {
  if (!query_.move(step)) return;
  syncSelection(query_.selected(), true);
  updateFooter();
  updateDiagnosticsBar();
}

void LauncherController::handleKeyAction(const SearchTextView::KeyAction& a) {
  auto refreshDiagnostics = [this] {
    refitPanel();
    runQuery(searchText());
    updateDiagnosticsBar();
  };
  auto enter = [this](SearchScope scope) {
    switchScope(scope, false);
    refreshScopeItems(scope);
  };
  switch (a.kind) {
    case Kind::enterPathScope: switchScope(SearchScope::path, false, a.text); break;
    case Kind::enterFileScopeEmptySpace: switchScope(SearchScope::file, false); break;
    case Kind::enterCommandScopePrefix: switchScope(SearchScope::command, false); break;
    case Kind::enterClipboardScope: switchScope(SearchScope::clipboard, false); break;
    case Kind::enterContentScope: switchScope(SearchScope::content, false); break;
    case Kind::enterBrowserScope: enter(SearchScope::browser); break;
    case Kind::enterSnippetScope: switchScope(SearchScope::snippet, false); break;
    case Kind::enterWindowScope: enter(SearchScope::window); break;
    case Kind::enterWorkspaceScope: enter(SearchScope::workspace); break;
    case Kind::promoteToFileScope:
      if (query_.scope() != SearchScope::file) switchScope(SearchScope::file, true);
      break;
    case Kind::exitScopeBackspace: switchScope(SearchScope::default_, false); break;
    case Kind::escapePressed:
      // A shown previewer closes first, and that is all Escape does then.
      if (previews_->closeFloatingPreview()) break;
      if (actionPanel_->isVisible()) {
        actionPanel_->hide();
      } else if (query_.awaitsConfirmation()) {
        query_.dropConfirmation();
        updateFooter();
      } else if (preferences() && preferences()->escClearsFirst &&
                 (!searchText().empty() || query_.scope() != SearchScope::default_)) {
        switchScope(SearchScope::default_, false);
      } else {
        hidePanel();
      }
      break;
    case Kind::quickSelect:
      if (a.index < int(query_.hits().size())) activation_->activate(a.index);
      break;
    case Kind::enterPressed:
      if (query_.selectedHit()) activation_->activate(query_.selected());
      break;
    case Kind::toggleDiagnostics:
      if (diagnostics_) scoreBreakdownVisible_ = false;
      diagnostics_ = !diagnostics_;
      refreshDiagnostics();
      break;
    case Kind::toggleScoreBreakdown:
      if (diagnostics_) {
        scoreBreakdownVisible_ = !scoreBreakdownVisible_;
      } else {
        diagnostics_ = true;
        scoreBreakdownVisible_ = true;
      }
      refreshDiagnostics();
      break;
    case Kind::moveUp: moveSelection(-1); break;
    case Kind::moveDown: moveSelection(+1); break;
    default:
      if (actionPanel_->handleKeyAction(a) || previews_->handleKeyAction(a)) break;
      activation_->handleKeyAction(a);
      break;
  }
}

}  // namespace tessarin
