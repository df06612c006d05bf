#include "tessarin/launcher/panel_view.h"

#include <QObject>

#include "tessarin/base/l10n.h"
#include "tessarin/launcher/presentation.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

LauncherPanelView::LauncherPanelView(ThemeManager& theme, const L10n& l10n) : theme_(theme), l10n_(l10n) {}

LauncherPanelView::~LauncherPanelView() = default;

void LauncherPanelView::build(Events events) {
  events_ = std::move(events);
  const bool en = l10n_.isEnglish();
  english_ = en;
  ThemeManager* theme = &theme_;
  window_ = std::make_unique<LauncherPanel>(theme);
  window_->resize(int(launcher::kPanelWidth), 90);
  content_ = new GlassContentView(nullptr, theme);
  window_->setContentView(content_);
  theme->applyAppearance(window_.get());
  content_->applyTheme();
  // The theme's change restyles the panel; the connection ends with it.
  QObject::connect(theme, &ThemeManager::themeDidChange, window_.get(), [this] {
    if (events_.themeChanged) events_.themeChanged();
  });

  header_ = new QWidget(content_);
  header_->setAttribute(Qt::WA_TranslucentBackground);
  header_->setGeometry(0, 0, int(launcher::kPanelWidth), 56);
  searchIcon_ = new DraggableImageView(header_);
  searchIcon_->setSymbol("magnifyingglass");
  scopeChip_ = new ScopeChipView(header_);
  scopeChip_->hide();
  search_ = new SearchTextView(header_);
  search_->setEnglish(en);
  search_->onQueryChanged = [this](const std::string& text, bool) { events_.queryChanged(text); };
  search_->onKeyAction = [this](const SearchTextView::KeyAction& a) { events_.keyAction(a); };
  // A Shift tap that switched the keyboard layout, or the input method's
  // language, is a switch, not a preview request.
  search_->currentInputSourceId = [this, imLanguage = search_->currentInputSourceId]() -> std::optional<std::string> {
    const std::optional<std::string> layout = events_.keyboardLayout ? events_.keyboardLayout() : std::nullopt;
    const std::optional<std::string> im = imLanguage ? imLanguage() : std::nullopt;
    if (!layout && !im) return std::nullopt;
    return layout.value_or("") + "|" + im.value_or("");
  };
  matchCount_ = new TypePillView(QString(), std::nullopt, 10.5, header_);
  matchCount_->hide();
  splitToggle_ = new QPushButton(QString::fromUtf8(en ? "Hide Preview" : "收起预览"), header_);
  splitToggle_->setFocusPolicy(Qt::NoFocus);
  splitToggle_->hide();
  QObject::connect(splitToggle_, &QPushButton::clicked, splitToggle_, [this](bool) { events_.splitToggleClicked(); });
  divider_ = new SeparatorView(header_);

  emptyState_ = new SearchEmptyStateView(content_);
  emptyState_->hide();
  if (events_.buildUnderList) events_.buildUnderList(content_);
  table_ = new ResultTableView(content_);
  table_->resultModel()->fileForRow = [this](int row) { return events_.fileForRow(row); };
  table_->onSelectionChanged = [this](int row) { events_.rowSelected(row); };
  table_->onDoubleClicked = [this](int row) { events_.rowActivated(row); };
  table_->onDragBegan = [this] { events_.dragBegan(); };
  table_->onDragEnded = [this](bool accepted) { events_.dragEnded(accepted); };
  if (events_.buildOverList) events_.buildOverList(content_);
  folderAccessBanner_ = new FolderAccessBannerView(en, content_);
  folderAccessBanner_->hide();
  folderAccessBanner_->onAction = [this] { events_.folderAccessAction(); };
  footerDivider_ = new SeparatorView(content_);
  footerDot_ = new DotView(content_);
  footerLabel_ = new DraggableLabel(content_);
  footerLabel_->setText("Tessarin");
  footerLabel_->setLabelFont(systemFont(11.5, Weight::medium));
  footerHints_ = new KeycapFooterBar(content_, theme);
  footerHints_->hints = {{"↵", en ? "Open" : "打开"}, {"Ctrl+K", en ? "Actions" : "操作"}};
  footerHints_->rebuildHints();
  diagDot_ = new DotView(content_);
  diagDot_->hide();
  diagLabel_ = new DraggableLabel(content_);
  diagLabel_->setLabelFont(monospacedFont(10.5, Weight::medium));
  // Too long, it drops whole fields first (the controller gives shorter forms).
  diagLabel_->setTruncation(Truncation::tail);
  diagLabel_->hide();
  scoreCard_ = new ScoreBreakdownCardView(content_);
  scoreCard_->setEnglish(en);
  scoreCard_->hide();
  if (events_.buildOnTop) events_.buildOnTop(content_);
}

bool LauncherPanelView::followLanguage() {
  const bool en = l10n_.isEnglish();
  if (!window_ || en == english_) return false;
  english_ = en;
  search_->setEnglish(en);
  splitToggle_->setText(QString::fromUtf8(en ? "Hide Preview" : "收起预览"));
  folderAccessBanner_->setEnglish(en);
  footerHints_->hints = {{"↵", en ? "Open" : "打开"}, {"Ctrl+K", en ? "Actions" : "操作"}};
  footerHints_->rebuildHints();
  scoreCard_->setEnglish(en);
  return true;
}

void LauncherPanelView::restyle() {
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(content_));
  footerDot_->setColor(c.accent);
  diagDot_->setColor(c.green);
  footerLabel_->setColor(c.secondaryLabel);
  diagLabel_->setColor(c.secondaryLabel);
  search_->refreshPlaceholder();
  emptyState_->applyAppearance();
  scopeChip_->applyAppearance();
  folderAccessBanner_->applyAppearance();
  scoreCard_->applyTheme();
  matchCount_->applyAppearance();
  footerHints_->applyAppearance();
}

launcher::PanelLayout LauncherPanelView::layout(const launcher::PanelState& s, double w, double h) {
  if (content_->size() != QSize(int(w), int(h))) content_->setGeometry(0, 0, int(w), int(h));
  const launcher::PanelLayout L = launcher::layoutPanel(s, w, h, footerDot_->isHidden());
  setFrame(header_, L.header);
  setFrame(searchIcon_, L.searchIcon);
  setFrame(divider_, Frame{0, 0, w, 1});
  layoutHeader(s, w);
  setFrame(footerDivider_, L.footerDivider);
  setFrame(footerDot_, L.footerStatusDot);
  setFrame(footerHints_, L.footerHintsBar);
  setFrame(footerLabel_, L.footerLeftLabel);
  layoutFooter(s.diagnosticsEnabled);
  diagDot_->setVisible(L.diagVisible);
  diagLabel_->setVisible(L.diagVisible);
  if (L.diagVisible) {
    setFrame(diagDot_, L.diagDot);
    setFrame(diagLabel_, L.diagLabel);
  }
  folderAccessBanner_->setVisible(L.bannerVisible);
  if (L.bannerVisible) {
    setFrame(folderAccessBanner_, L.banner);
    if (!s.folderAccessText.empty()) folderAccessBanner_->setMessage(QString::fromStdString(s.folderAccessText));
  }
  emptyState_->setVisible(L.showEmpty);
  if (L.showEmpty) {
    const bool queried = QString::fromStdString(s.searchText).trimmed().size() > 0;
    const auto [title, hint] = launcher::emptyStateTexts(s.currentScope, queried, l10n_.isEnglish());
    emptyState_->configure(QString::fromStdString(title), QString::fromStdString(hint));
    setFrame(emptyState_, L.emptyState);
  }
  table_->setVisible(!L.scrollHidden);
  setFrame(table_, L.scroll);
  scoreCard_->setVisible(L.scoreCardVisible);
  if (L.scoreCardVisible) {
    setFrame(scoreCard_, L.scoreCard);
    scoreCard_->raise();
  }
  return L;
}

void LauncherPanelView::layoutHeader(const launcher::PanelState& s, double w) {
  const bool en = l10n_.isEnglish();
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(content_));
  if (auto spec = launcher::scopeChipSpec(s.currentScope)) {
    const std::string text = l10n_.text(spec->l10nKey, en ? spec->english : spec->chinese);
    scopeChip_->configure(QString::fromStdString(text), spec->symbol, c.accent);
  }
  double pillWidth = 0;
  if (s.splitPreviewEnabled && s.lastTotalMatched != 0) {
    matchCount_->label()->setText(QString::fromStdString(launcher::matchCountText(s.lastTotalMatched, en)));
    matchCount_->tintColor.reset();
    matchCount_->applyAppearance();
    pillWidth = matchCount_->label()->fittingWidth();
  }
  const launcher::HeaderLayout L = launcher::layoutHeader(s, w, scopeChip_->label->fittingWidth(), pillWidth);
  scopeChip_->setVisible(L.chipVisible);
  searchIcon_->setTint(!s.searchText.empty() || s.currentScope != SearchScope::default_ ? c.accent : c.secondaryLabel);
  setFrame(scopeChip_, L.chip);
  splitToggle_->setVisible(L.splitToggleVisible);
  matchCount_->setVisible(L.pillVisible);
  if (L.splitToggleVisible) setFrame(splitToggle_, L.splitToggle);
  if (L.pillVisible) setFrame(matchCount_, L.pill);
  setFrame(search_, L.search);
}

void LauncherPanelView::layoutFooter(bool diagnostics) {
  if (!window_) return;
  const double w = content_->width();
  const bool dotHidden = footerDot_->isHidden();
  // The hints as they fit the bar's own place; the label's text may then take some of it.
  const double barWidth = launcher::footerFrames(w, dotHidden, diagnostics, 0, 0).hintsBar.w;
  const auto f = launcher::footerFrames(w, dotHidden, diagnostics, footerHints_->usedWidth(barWidth),
                                        footerLabel_->fittingWidth());
  setFrame(footerHints_, f.hintsBar);
  setFrame(footerLabel_, f.label);
}

void LauncherPanelView::setFooter(const std::string& left, std::vector<KeyHint> hints, bool diagnostics) {
  footerDot_->hide();
  footerLabel_->setText(QString::fromStdString(left));
  footerHints_->hints = std::move(hints);
  footerHints_->rebuildHints();
  layoutFooter(diagnostics);
}

void LauncherPanelView::setFooterText(const std::string& text, bool diagnostics) {
  if (!footerLabel_) return;
  footerLabel_->setText(QString::fromStdString(text));
  layoutFooter(diagnostics);
}

void LauncherPanelView::setRows(std::vector<ResultRowItem> rows) {
  lastSelectedRow_ = -1;
  table_->resultModel()->setRows(std::move(rows));
}

void LauncherPanelView::selectRow(int row, bool scroll) {
  if (row < 0) {
    markSelectedRow(-1);
    table_->selectRow(-1);
    return;
  }
  table_->selectRow(row);
  markSelectedRow(row);
  if (scroll) table_->scrollRowVisible(row);
}

void LauncherPanelView::markSelectedRow(int r) {
  auto* model = table_->resultModel();
  const int count = model->rowCount();
  if (lastSelectedRow_ >= 0 && lastSelectedRow_ != r && lastSelectedRow_ < count)
    model->setCellSelected(lastSelectedRow_, false);
  // Rows whose cell was configured as selected before the table selected anything.
  for (int i = 0; i < count; ++i)
    if (i != r && model->rows()[static_cast<std::size_t>(i)].cell.isRowSelected) model->setCellSelected(i, false);
  if (r >= 0 && r < count) model->setCellSelected(r, true);
  lastSelectedRow_ = r;
}

}  // namespace tessarin
