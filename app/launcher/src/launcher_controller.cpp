#include "tessarin/launcher/launcher_controller.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/launcher/launcher_actions.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/launcher/window_dock_controller.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/platform.h"
#include "tessarin/base/l10n.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

using launcher::DisplayRow;
using Kind = SearchTextView::KeyAction::Kind;

namespace {

// The icon a desktop entry names, read once per entry.
QString desktopEntryIconName(const std::string& path) {
  const auto entry = platform::readDesktopEntry(path);
  return entry ? QString::fromStdString(entry->icon) : QString();
}

// Icons from the desktop until the icon pipeline takes this over: theme icons
// for applications, the desktop's file icons, thumbnails for clipboard images.
launcher::IconResolver desktopIconResolver(platform::IconProvider* provider) {
  auto cache = std::make_shared<std::map<std::string, QIcon>>();
  return [provider, cache](const SearchHit& h) -> launcher::RowIcon {
    std::string key;
    QIcon icon;
    if (const auto* a = h.iconKey.getIf<IconKey::AppBundle>()) {
      key = "app:" + a->path;
      if (auto it = cache->find(key); it != cache->end()) icon = it->second;
      else {
        const QString name = desktopEntryIconName(a->path);
        if (!name.isEmpty()) {
          if (name.startsWith('/')) icon = QIcon(name);
          else if (provider) icon = provider->themed(name.toStdString());
        }
        (*cache)[key] = icon;
      }
      if (icon.isNull()) return {"app", {}};
    } else if (const auto* f = h.iconKey.getIf<IconKey::FilePath>()) {
      key = "file:" + f->path;
      if (auto it = cache->find(key); it != cache->end()) icon = it->second;
      else if (provider && !h.isDatalessIcloud) (*cache)[key] = icon = provider->forPath(f->path);
      if (icon.isNull()) return {h.kind == HitKind::directory ? "folder" : "doc", {}};
    } else if (const auto* c = h.iconKey.getIf<IconKey::ClipboardImage>()) {
      icon = QIcon(QString::fromStdString(c->path));
      if (icon.isNull()) return {"doc.on.clipboard", {}};
    } else if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) {
      return {QString::fromStdString(s->name), {}};
    }
    if (cache->size() > 512) cache->clear();
    return {{}, icon};
  };
}

Frame toFrame(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The height of the primary screen's frame: the flip between Qt's top-left
// origin and the panel geometry's bottom-left one.
double primaryHeight(const platform::Screens* screens) {
  if (!screens) return 0;
  const auto p = screens->primaryScreen();
  return p ? p->frame.height() : 0;
}

}  // namespace

LauncherController::LauncherController(LauncherDeps deps) : deps_(std::move(deps)) {
  icons = desktopIconResolver(platform().icons.get());
  previews = std::make_unique<PreviewController>(*this, engine());
  actionPanel = std::make_unique<ActionPanelController>(*this, engine());
  dock = std::make_unique<WindowDockController>(*this, engine());
  actions = std::make_unique<LauncherActions>(*this);
}

LauncherController::~LauncherController() {
  lifetime_.end();
  actions.reset();
}

void LauncherController::loadScreenPositions() {
  actions->loadScreenPositions();
  dock->loadMode(platform().defaults.get());
}

void LauncherController::setupActionExecutor() { actions->setupActionExecutor(); }

std::unique_ptr<LauncherPart> makeLauncherController(LauncherDeps deps) {
  return std::make_unique<LauncherController>(std::move(deps));
}

bool LauncherController::english() const { return l10n().isEnglish(); }

void LauncherController::applyPreferences(const UserPreferences& prefs) {
  const launcher::PanelMetrics m = launcher::panelMetrics(prefs);
  userPreferredWidth = m.preferredWidth;
  maxVisibleRows = m.maxVisibleRows;
  applyDensity(prefs.panelDensity);
}

void LauncherController::runQuery(const std::string& text) {
  // A new query drops a pending Enter-twice confirmation.
  pendingDestructiveHitId.reset();
  ++currentQueryId;
  // The call returns at once; the answer comes back through the callback.
  if (auto e = engine().get()) e->submitQuery(QueryRequest(currentQueryId, text, currentScope, 50, diagnosticsEnabled));
}

// The field's text as shown, with what an input method is still composing:
// sections, footer and empty state describe the query that was run.
std::string LauncherController::searchText() const {
  return searchView ? searchView->fullText().toStdString() : std::string();
}

bool LauncherController::autoPasteAvailable() const {
  auto& caps = platform().capabilities;
  const UserPreferences* prefs = preferences();
  return prefs && prefs->autoPasteEnabled && caps && caps->trustedForInput();
}

launcher::PanelState LauncherController::panelState() const {
  launcher::PanelState s;
  s.currentScope = currentScope;
  s.searchText = searchText();
  s.hitCount = currentHits.size();
  s.lastTotalMatched = lastTotalMatched;
  s.diagnosticsEnabled = diagnosticsEnabled;
  s.scoreBreakdownVisible = scoreBreakdownVisible;
  s.splitPreviewEnabled = previews->splitPreviewEnabled();
  s.windowTabUseDock = dock->useDock();
  s.hasFullDiskAccess = host().indexState().hasFullDiskAccess;
  s.actionPanelVisible = actionPanel->isVisible();
  return s;
}

// ---- building ----------------------------------------------------------------------

void LauncherController::buildPanel() {
  const bool en = english();
  ThemeManager* theme = &deps_.theme;
  panel = std::make_unique<LauncherPanel>(theme);
  panel->resize(int(launcher::kPanelWidth), 90);
  visualView = new GlassContentView(nullptr, theme);
  panel->setContentView(visualView);
  theme->applyAppearance(panel.get());
  visualView->applyTheme();
  panel->onUserResized = lifetime_.guard([this](bool, const Frame& f) { layoutPanelContent(f.w, f.h); });
  // The theme's change restyles the panel; the connection ends with it.
  QObject::connect(theme, &ThemeManager::themeDidChange, panel.get(), [this] { applyAppearancePrefs(); });

  headerContainer = new QWidget(visualView);
  headerContainer->setAttribute(Qt::WA_TranslucentBackground);
  headerContainer->setGeometry(0, 0, int(launcher::kPanelWidth), 56);
  searchIcon = new DraggableImageView(headerContainer);
  searchIcon->setSymbol("magnifyingglass");
  scopeChip = new ScopeChipView(headerContainer);
  scopeChip->hide();
  searchView = new SearchTextView(headerContainer);
  searchView->setEnglish(en);
  searchView->onQueryChanged = lifetime_.guard([this](const std::string& text, bool) { runQuery(text); });
  searchView->onKeyAction = lifetime_.guard([this](const SearchTextView::KeyAction& a) { handleKeyAction(a); });
  // A Shift tap that switched the keyboard layout, or the input method's
  // language, is a switch, not a preview request.
  searchView->currentInputSourceId = [this, imLanguage = searchView->currentInputSourceId]()
      -> std::optional<std::string> {
    std::optional<std::string> layout;
    auto* sources = platform().inputSources.get();
    if (sources && sources->isAvailable()) {
      std::string id = sources->currentSourceId();
      if (!id.empty()) layout = std::move(id);
    }
    const std::optional<std::string> im = imLanguage ? imLanguage() : std::nullopt;
    if (!layout && !im) return std::nullopt;
    return layout.value_or("") + "|" + im.value_or("");
  };
  matchCountPill = new TypePillView(QString(), std::nullopt, 10.5, headerContainer);
  matchCountPill->hide();
  splitToggleBtn = new QPushButton(QString::fromUtf8(en ? "Hide Preview" : "收起预览"), headerContainer);
  splitToggleBtn->setFocusPolicy(Qt::NoFocus);
  splitToggleBtn->hide();
  QObject::connect(splitToggleBtn, &QPushButton::clicked, splitToggleBtn,
                   lifetime_.guard([this](bool) { previews->splitToggleButtonClicked(); }));
  divider = new SeparatorView(headerContainer);

  emptyStateView = new SearchEmptyStateView(visualView);
  emptyStateView->hide();
  dock->build(visualView);
  tableView = new ResultTableView(visualView);
  tableView->resultModel()->fileForRow = [this](int row) -> std::optional<std::string> {
    if (row < 0 || row >= int(displayRows.size())) return std::nullopt;
    const auto& r = displayRows[static_cast<std::size_t>(row)];
    if (r.kind != DisplayRow::Kind::hit || r.hitIndex >= int(currentHits.size())) return std::nullopt;
    return launcher::hitFile(currentHits[static_cast<std::size_t>(r.hitIndex)]);
  };
  // The table dies with the panel, which this controller owns.
  tableView->onSelectionChanged = [this](int row) { tableSelectionDidChange(row); };
  tableView->onDoubleClicked = [this](int row) {
    if (row < 0 || row >= int(displayRows.size())) return;
    const auto& r = displayRows[static_cast<std::size_t>(row)];
    if (r.kind == DisplayRow::Kind::hit && onActivateHit) onActivateHit(r.hitIndex);
  };
  tableView->onDragBegan = [this] {
    isDraggingOut = true;
    panel->setWindowOpacity(0.35);
  };
  tableView->onDragEnded = [this](bool accepted) {
    isDraggingOut = false;
    panel->setWindowOpacity(1);
    if (accepted || !panel->isActiveWindow()) hidePanel();
  };
  previews->build(visualView);
  fdaBannerView = new FdaBannerView(en, visualView);
  fdaBannerView->hide();
  fdaBannerView->onAction = lifetime_.guard([this] { openFdaSettings(); });
  footerDivider = new SeparatorView(visualView);
  footerStatusDot = new DotView(visualView);
  footerLeftLabel = new DraggableLabel(visualView);
  footerLeftLabel->setText("Tessarin");
  footerLeftLabel->setLabelFont(systemFont(11.5, Weight::medium));
  footerHintsBar = new KeycapFooterBar(visualView, theme);
  footerHintsBar->hints = {{"↵", en ? "Open" : "打开"}, {"Ctrl+K", en ? "Actions" : "操作"}};
  footerHintsBar->rebuildHints();
  diagBarDot = new DotView(visualView);
  diagBarDot->hide();
  diagBarLabel = new DraggableLabel(visualView);
  diagBarLabel->setLabelFont(monospacedFont(10.5, Weight::medium));
  // Cut in the middle when too long: the end holds the selected hit's score.
  diagBarLabel->setTruncation(Truncation::middle);
  diagBarLabel->hide();
  scoreBreakdownCard = new ScoreBreakdownCardView(visualView);
  scoreBreakdownCard->setEnglish(en);
  scoreBreakdownCard->hide();
  actionPanel->build(visualView);
  restyle();
  layoutPanelContent(launcher::kPanelWidth, 90);
}

void LauncherController::restyle() {
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(visualView));
  footerStatusDot->setColor(c.accent);
  diagBarDot->setColor(c.green);
  footerLeftLabel->setColor(c.secondaryLabel);
  diagBarLabel->setColor(c.secondaryLabel);
  searchView->refreshPlaceholder();
  emptyStateView->applyAppearance();
  scopeChip->applyAppearance();
  fdaBannerView->applyAppearance();
  scoreBreakdownCard->applyTheme();
  matchCountPill->applyAppearance();
  footerHintsBar->applyAppearance();
  actionPanel->applyTheme();
  previews->applyTheme();
  dock->applyTheme();
}

// ---- layout ----------------------------------------------------------------------------

void LauncherController::layoutPanelContent(double w, double h) {
  if (!panel) return;
  if (visualView->size() != QSize(int(w), int(h))) visualView->setGeometry(0, 0, int(w), int(h));
  const launcher::PanelState s = panelState();
  const launcher::PanelLayout L = launcher::layoutPanel(s, w, h, footerStatusDot->isHidden());
  setFrame(headerContainer, L.header);
  setFrame(searchIcon, L.searchIcon);
  setFrame(divider, Frame{0, 0, w, 1});
  updateHeader(w);
  setFrame(footerDivider, L.footerDivider);
  setFrame(footerStatusDot, L.footerStatusDot);
  setFrame(footerHintsBar, L.footerHintsBar);
  setFrame(footerLeftLabel, L.footerLeftLabel);
  layoutFooter();  // the label takes what the hints leave
  diagBarDot->setVisible(L.diagVisible);
  diagBarLabel->setVisible(L.diagVisible);
  if (L.diagVisible) {
    setFrame(diagBarDot, L.diagDot);
    setFrame(diagBarLabel, L.diagLabel);
  }
  fdaBannerView->setVisible(L.bannerVisible);
  if (L.bannerVisible) setFrame(fdaBannerView, L.banner);
  dock->layout(L);
  emptyStateView->setVisible(L.showEmpty);
  if (L.showEmpty) {
    const auto [title, hint] = launcher::emptyStateTexts(currentScope, english());
    emptyStateView->configure(QString::fromStdString(title), QString::fromStdString(hint));
    setFrame(emptyStateView, L.emptyState);
  }
  tableView->setVisible(!L.scrollHidden);
  setFrame(tableView, L.scroll);
  previews->layout(L);
  actionPanel->layout(L);
  scoreBreakdownCard->setVisible(L.scoreCardVisible);
  if (L.scoreCardVisible) {
    setFrame(scoreBreakdownCard, L.scoreCard);
    scoreBreakdownCard->raise();
  }
}

void LauncherController::updateHeader(double w) {
  const launcher::PanelState s = panelState();
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(visualView));
  if (auto spec = launcher::scopeChipSpec(currentScope)) {
    const std::string text = l10n().text(spec->l10nKey, english() ? spec->english : spec->chinese);
    scopeChip->configure(QString::fromStdString(text), spec->symbol, c.accent);
  }
  double pillWidth = 0;
  if (s.splitPreviewEnabled && s.lastTotalMatched != 0) {
    matchCountPill->label()->setText(QString::number(s.lastTotalMatched) +
                                     QString::fromUtf8(english() ? " results" : " 项结果"));
    matchCountPill->tintColor.reset();
    matchCountPill->applyAppearance();
    pillWidth = matchCountPill->label()->fittingWidth();
  }
  const launcher::HeaderLayout L = launcher::layoutHeader(s, w, scopeChip->label->fittingWidth(), pillWidth);
  scopeChip->setVisible(L.chipVisible);
  searchIcon->setTint(!searchText().empty() || s.currentScope != SearchScope::default_ ? c.accent
                                                                                        : c.secondaryLabel);
  setFrame(scopeChip, L.chip);
  splitToggleBtn->setVisible(L.splitToggleVisible);
  matchCountPill->setVisible(L.pillVisible);
  if (L.splitToggleVisible) setFrame(splitToggleBtn, L.splitToggle);
  if (L.pillVisible) setFrame(matchCountPill, L.pill);
  setFrame(searchView, L.search);
}

void LauncherController::layoutFooter() {
  if (!panel) return;
  const double w = visualView->width();
  const bool dotHidden = footerStatusDot->isHidden();
  // The hints as they fit the bar's own place; the label's text may then take some of it.
  const double barWidth = launcher::footerFrames(w, dotHidden, diagnosticsEnabled, 0, 0).hintsBar.w;
  const auto f = launcher::footerFrames(w, dotHidden, diagnosticsEnabled, footerHintsBar->usedWidth(barWidth),
                                        footerLeftLabel->fittingWidth());
  setFrame(footerHintsBar, f.hintsBar);
  setFrame(footerLeftLabel, f.label);
}

double LauncherController::panelHeight() const {
  return launcher::panelHeight(panelState(), displayRows, currentHits, rowHeight, maxVisibleRows,
                               theme().showCalcHeroCard);
}

double LauncherController::contentWidth() const {
  return splitPreviewPanelWidth(userPreferredWidth, previews->splitPreviewEnabled());
}

void LauncherController::setPanelFrame(double w, double h, const std::function<void(double, double)>& completion) {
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
  isProgrammaticResize = true;
  setPanelFrame(contentWidth(), panelHeight(), completion);
  isProgrammaticResize = false;
}

// After every change of the shared theme.
void LauncherController::applyAppearancePrefs() {
  if (!panel) return;
  panel->applyTheme();
  restyle();
  rebuildDisplayRows();
  reloadTable();
  syncSelection(selectedRow, false);
  updateFooter();
  if (isPanelVisible()) resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
}

void LauncherController::applyDensity(const std::string& density) {
  const double next = launcher::rowHeightForDensity(density);
  if (std::fabs(next - rowHeight) <= 0.5) return;
  rowHeight = next;
  reloadTable();
  if (isPanelVisible()) resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
}

void LauncherController::showFooterMessage(const std::string& text) {
  if (!footerLeftLabel) return;
  footerLeftLabel->setText(QString::fromStdString(text));
  layoutFooter();
}

// There is no access to grant on this desktop: files are read with the
// user's own rights. The footer says so, and the panel stays to show it.
void LauncherController::openFdaSettings() {
  showFooterMessage(english() ? "Nothing to grant: Tessarin reads your files with your own permissions"
                              : "无需授权：Tessarin 以您自己的权限读取文件");
}

void LauncherController::pastePlainText() { actions->pastePlainText(); }

void LauncherController::requeryScope(SearchScope scope) {
  if (!isPanelVisible() || currentScope != scope) return;
  // The window list is read again and handed to the engine before the query.
  if (scope == SearchScope::window) actions->pushWindows();
  else runQuery(searchText());
}

void LauncherController::showFooterNotice(const std::string& text) {
  footerNotice = text;
  updateFooter();
}

// ---- query road ---------------------------------------------------------------------------

void LauncherController::applyResults(const SearchResultBatch& batch) {
  // Only the answer to the newest query is applied, whatever order they come in.
  if (batch.queryId != currentQueryId) return;
  // Icons of the rows being replaced are no longer wanted.
  if (actions) actions->cancelIconLoads();
  currentHits = batch.hits;
  lastElapsedUs = batch.elapsedUs;
  lastTotalMatched = batch.totalMatched;
  selectedRow = 0;
  lastSelectedDisplayRow = -1;
  rebuildDisplayRows();
  if (panel) {
    resizePanelToContent([this](double w, double h) {
      layoutPanelContent(w, h);
      redisplayResults(false);
    });
  }
  updateFooter();
  updateDiagnosticsBar();
  previews->selectionChanged();
}

void LauncherController::redisplayResults(bool scrollToSelection) {
  if (launcher::isWindowDockMode(panelState())) {
    dock->showHits();
    return;
  }
  reloadTable();
  syncSelection(selectedRow, scrollToSelection);
}

// The shell keeps the index state; a visible panel follows it.
void LauncherController::indexStateChanged(const IndexState&) {
  if (!isPanelVisible()) return;
  resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
  if (currentScope == SearchScope::file && searchText().empty()) runQuery("");
  updateDiagnosticsBar();
}

// ---- rows and cells -------------------------------------------------------------------------

std::string LauncherController::sectionTitle(HitKind kind) const {
  return launcher::sectionTitle(kind, currentScope, searchText().empty(), english());
}

void LauncherController::rebuildDisplayRows() {
  launcher::rebuildDisplayRows(currentHits, currentScope, searchText().empty(), english(),
                               theme().showSectionHeaders, displayRows, hitIndexToDisplayRow);
}

void LauncherController::reloadTable() {
  if (!tableView) return;
  const bool en = english();
  const bool autoPaste = autoPasteAvailable();
  const bool hero = theme().showCalcHeroCard;
  const std::string text = searchText();
  std::vector<ResultRowItem> items;
  items.reserve(displayRows.size());
  for (int r = 0; r < int(displayRows.size()); ++r) {
    const auto& row = displayRows[static_cast<std::size_t>(r)];
    ResultRowItem item;
    item.height = launcher::displayRowHeight(displayRows, r, currentHits, rowHeight, hero);
    if (row.kind == DisplayRow::Kind::sectionHeader) {
      item.type = ResultRowItem::Type::sectionHeader;
      item.headerTitle = QString::fromStdString(row.title);
    } else {
      const SearchHit& h = currentHits[static_cast<std::size_t>(row.hitIndex)];
      if (launcher::isCalculatorHero(h, hero)) {
        item.type = ResultRowItem::Type::calcHero;
        item.hero = launcher::makeCalculatorHero(h, text, en);
      } else {
        item.type = ResultRowItem::Type::hit;
        item.cell = launcher::configureHitCell(h, row.hitIndex, row.hitIndex == selectedRow, rowHeight, en,
                                               autoPaste, icons);
      }
    }
    items.push_back(std::move(item));
  }
  lastSelectedDisplayRow = -1;
  tableView->resultModel()->setRows(std::move(items));
}

void LauncherController::syncSelection(int hitIndex, bool scroll) {
  if (!tableView) return;
  if (launcher::isWindowDockMode(panelState())) {
    dock->select(hitIndex);
    return;
  }
  const auto it = hitIndexToDisplayRow.find(hitIndex);
  if (it != hitIndexToDisplayRow.end() && it->second < int(displayRows.size())) {
    tableView->selectRow(it->second);
    updateSelectedCellState(it->second);
    if (scroll) tableView->scrollRowVisible(it->second);
  } else {
    updateSelectedCellState(-1);
    tableView->selectRow(-1);
  }
}

void LauncherController::updateSelectedCellState(int r) {
  auto* model = tableView->resultModel();
  const int count = model->rowCount();
  if (lastSelectedDisplayRow >= 0 && lastSelectedDisplayRow != r && lastSelectedDisplayRow < count)
    model->setCellSelected(lastSelectedDisplayRow, false);
  // Rows whose cell was configured as selected before the table selected anything.
  for (int i = 0; i < count; ++i)
    if (i != r && model->rows()[static_cast<std::size_t>(i)].cell.isRowSelected) model->setCellSelected(i, false);
  if (r >= 0 && r < count) model->setCellSelected(r, true);
  lastSelectedDisplayRow = r;
}

void LauncherController::tableSelectionDidChange(int r) {
  if (r < 0 || r >= int(displayRows.size())) {
    updateSelectedCellState(-1);
    return;
  }
  updateSelectedCellState(r);
  const auto& row = displayRows[static_cast<std::size_t>(r)];
  if (row.kind == DisplayRow::Kind::hit && row.hitIndex < int(currentHits.size())) {
    selectedRow = row.hitIndex;
    pendingDestructiveHitId.reset();
    updateFooter();
    updateDiagnosticsBar();
    previews->selectionChanged();
  }
}

const SearchHit* LauncherController::selectedHit() const {
  if (selectedRow < 0 || selectedRow >= int(currentHits.size())) return nullptr;
  return &currentHits[static_cast<std::size_t>(selectedRow)];
}

// ---- footer and diagnostics -------------------------------------------------------------------

void LauncherController::updateFooter() {
  if (!panel || pendingDestructiveHitId) return;
  footerStatusDot->hide();
  const auto content = launcher::footerContent(selectedHit(), currentHits.size(), currentScope,
                                               searchText().empty(), english(), previews->splitPreviewEnabled(),
                                               dock->useDock());
  footerLeftLabel->setText(QString::fromStdString(footerNotice.value_or(content.left)));
  footerHintsBar->hints = content.hints;
  footerHintsBar->rebuildHints();
  layoutFooter();
}

void LauncherController::updateDiagnosticsBar() {
  const auto e = engine().get();
  if (!panel || !diagnosticsEnabled || !e) return;
  const RuntimeMetrics m = e->getRuntimeMetrics();
  const SearchHit* hit = selectedHit();
  if (hit && hit->debugScore) scoreBreakdownCard->update(hit->title, hit->debugScore);
  else scoreBreakdownCard->update(std::nullopt, std::nullopt);
  diagBarLabel->setText(
      QString::fromStdString(launcher::diagnosticsText(lastWakeMs, lastElapsedUs, lastTotalMatched, m, hit)));
}

// ---- showing and hiding -------------------------------------------------------------------------

bool LauncherController::isPanelVisible() const { return panel && panel->isVisible(); }

void LauncherController::showPanel(bool) {
  if (!panel) return;
  // The auto-paste target arrives with its own part; the shell re-arms the
  // companions whose taps went missing.
  host().rearmCompanions();
  actions->panelWillShow();
  pendingDestructiveHitId.reset();
  isDraggingOut = false;
  actions->stopFade();
  panel->setWindowOpacity(1);
  if (auto e = engine().get()) {
    e->notifyPanelShown();
    host().setHasFullDiskAccess(e->hasFullDiskAccess());
  }
  if (const UserPreferences* prefs = preferences(); prefs && prefs->autoSwitchAbcIme) actions->selectAsciiInputSource();
  QElapsedTimer t0;
  t0.start();
  const double w = contentWidth(), h = panelHeight();
  isProgrammaticResize = true;
  actions->placePanel(w, h);
  isProgrammaticResize = false;
  actions->fadeInPanel();
  searchView->setFocus();
  layoutPanelContent(panel->width(), panel->height());
  lastWakeMs = double(t0.nsecsElapsed()) / 1e6;
  if (!searchView->text().isEmpty()) searchView->selectAll();
  searchView->resetEmitted();
  runQuery(searchText());
  // A panel shown again in the window scope lists the windows of now, not
  // those of its last showing.
  if (currentScope == SearchScope::window) actions->pushWindows();
}

void LauncherController::hidePanel() {
  if (!panel) return;
  actionPanel->hide();
  previews->panelWillHide();
  pendingDestructiveHitId.reset();
  footerNotice.reset();
  isDraggingOut = false;
  actions->stopFade();
  panel->setWindowOpacity(1);
  actions->panelWillHide();
  panel->hide();
  if (auto e = engine().get()) e->notifyPanelHidden();
  actions->panelDidHide();
}

void LauncherController::toggleScopePanel(SearchScope scope) {
  if (isPanelVisible() && currentScope == scope) {
    hidePanel();
    return;
  }
  currentScope = scope;
  searchView->currentScope = scope;
  searchView->refreshPlaceholder();
  searchView->setTextSilently(QString());
  searchView->resetEmitted();
  showPanel(true);
  if (scope == SearchScope::workspace) actions->pushWorkspaces();
}

void LauncherController::openScope(SearchScope scope) {
  showPanel(false);
  switchScope(scope, false);
}

void LauncherController::resetPanelLayout() { actions->resetPanelLayout(); }

void LauncherController::setDiagnosticsBarOn(bool on) {
  if (on == diagnosticsEnabled) return;
  diagnosticsEnabled = on;
  if (!on) scoreBreakdownVisible = false;
  // Hidden: the bar shows the next time the panel opens.
  if (!isPanelVisible()) return;
  resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
  updateDiagnosticsBar();
}

void LauncherController::switchScope(SearchScope scope, bool keepText, const std::optional<std::string>& text) {
  currentScope = scope;
  searchView->currentScope = scope;
  searchView->refreshPlaceholder();
  if (text) {
    searchView->setTextSilently(QString::fromStdString(*text));
    searchView->setCursorPosition(int(searchView->text().size()));
  } else if (!keepText) {
    searchView->setTextSilently(QString());
  }
  searchView->resetEmitted();
  resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
  runQuery(searchText());
}

void LauncherController::moveSelection(int step) {
  if (currentHits.empty()) return;
  pendingDestructiveHitId.reset();
  const int n = int(currentHits.size());
  selectedRow = ((selectedRow + step) % n + n) % n;
  syncSelection(selectedRow, true);
  updateFooter();
  updateDiagnosticsBar();
}

void LauncherController::handleKeyAction(const SearchTextView::KeyAction& a) {
  auto refreshDiagnostics = [this] {
    resizePanelToContent([this](double w, double h) { layoutPanelContent(w, h); });
    runQuery(searchText());
    updateDiagnosticsBar();
  };
  switch (a.kind) {
    case Kind::enterPathScope: switchScope(SearchScope::path, false, a.text); break;
    case Kind::enterFileScopeEmptySpace: switchScope(SearchScope::file, false); break;
    case Kind::enterCommandScopePrefix: switchScope(SearchScope::command, false); break;
    case Kind::enterClipboardScope: switchScope(SearchScope::clipboard, false); break;
    case Kind::enterContentScope: switchScope(SearchScope::content, false); break;
    case Kind::enterBrowserScope:
      switchScope(SearchScope::browser, false);
      actions->pushBrowserEntries();
      break;
    case Kind::enterSnippetScope: switchScope(SearchScope::snippet, false); break;
    case Kind::enterWindowScope:
      switchScope(SearchScope::window, false);
      actions->pushWindows();
      break;
    case Kind::enterWorkspaceScope:
      switchScope(SearchScope::workspace, false);
      actions->pushWorkspaces();
      break;
    case Kind::promoteToFileScope:
      if (currentScope != SearchScope::file) switchScope(SearchScope::file, true);
      break;
    case Kind::exitScopeBackspace: switchScope(SearchScope::default_, false); break;
    case Kind::escapePressed:
      // A shown previewer closes first, and that is all Escape does then.
      if (previews->closeFloatingPreview()) break;
      if (actionPanel->isVisible()) {
        actionPanel->hide();
      } else if (pendingDestructiveHitId) {
        pendingDestructiveHitId.reset();
        updateFooter();
      } else if (preferences() && preferences()->escClearsFirst &&
                 (!searchText().empty() || currentScope != SearchScope::default_)) {
        switchScope(SearchScope::default_, false);
      } else {
        hidePanel();
      }
      break;
    case Kind::quickSelect:
      if (a.index < int(currentHits.size()) && onActivateHit) onActivateHit(a.index);
      break;
    case Kind::enterPressed:
      if (selectedHit() && onActivateHit) onActivateHit(selectedRow);
      break;
    case Kind::toggleDiagnostics:
      if (diagnosticsEnabled) scoreBreakdownVisible = false;
      diagnosticsEnabled = !diagnosticsEnabled;
      refreshDiagnostics();
      break;
    case Kind::toggleScoreBreakdown:
      if (diagnosticsEnabled) {
        scoreBreakdownVisible = !scoreBreakdownVisible;
      } else {
        diagnosticsEnabled = true;
        scoreBreakdownVisible = true;
      }
      refreshDiagnostics();
      break;
    case Kind::moveUp: moveSelection(-1); break;
    case Kind::moveDown: moveSelection(+1); break;
    default:
      if (actionPanel->handleKeyAction(a) || previews->handleKeyAction(a)) break;
      actions->handleKeyAction(a);
      break;
  }
}

}  // namespace tessarin
