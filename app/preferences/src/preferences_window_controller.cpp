// The settings window: built once with its six pages, reloaded from the
// engine each time it opens, saving the working copy on every change.
#include "tessarin/preferences/preferences_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "pref_labels.h"
#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/platform.h"
#include "tessarin/preferences/builders.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/preferences/pref_dialogs.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/base/l10n.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

std::vector<PrefPageSpec> prefPageSpecs(bool english) {
  const auto t = [english](const char* en, const char* zh) { return QString::fromUtf8(english ? en : zh); };
  const auto spec = [](QString title, QString subtitle, const char* symbol) {
    return PrefPageSpec{title, std::move(subtitle), QString::fromLatin1(symbol), title};
  };
  return {
      spec(t("General", "通用"), t("Shortcuts, language, startup behavior, and backup", "快捷键、语言、启动行为与配置备份"),
           "gearshape"),
      spec(t("Appearance", "外观"),
           t("Light or dark mode, translucency, and row density", "深浅模式、通透度与面板显示密度"),
           "circle.lefthalf.filled"),
      spec(t("Windows & Mouse", "窗口与鼠标"),
           t("Window switching, tiling shortcuts, and external mouse scroll", "窗口切换、分屏快捷键与外接鼠标滚轮手感"),
           "macwindow.on.rectangle"),
      spec(t("File Search", "文件搜索"), t("Manage indexed folders and exclusion rules", "管理本地索引范围与排除规则"),
           "magnifyingglass"),
      spec(t("Extensions", "剪贴板与扩展"),
           t("Clipboard history, snippets, web search shortcuts, and aliases", "剪贴板历史、文本片段、快捷网页与搜索别名"),
           "square.grid.2x2"),
      spec(t("About", "关于"), t("Version info, quick prefixes, and local data", "版本信息、快捷前缀速查与本地数据管理"),
           "info.circle"),
  };
}

namespace {

std::vector<std::unique_ptr<PreferencesPage>> sixPages() {
  std::vector<std::unique_ptr<PreferencesPage>> pages;
  pages.push_back(makeGeneralPage());
  pages.push_back(makeAppearancePage());
  pages.push_back(makeWindowsMousePage());
  pages.push_back(makeFileSearchPage());
  pages.push_back(makeExtensionsPage());
  pages.push_back(makeAboutPage());
  return pages;
}

// The top-level window: closing hides it (the default for a widget), a
// resize re-fits the tables.
class PrefWindow final : public QWidget {
 public:
  std::function<void()> onResize;
  std::function<void()> onAppearanceChange;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (onResize) onResize();
  }
  // The theme sets the window's palette when it sets its appearance.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && onAppearanceChange) onAppearanceChange();
  }
};

// The sidebar's background, a shade apart from the canvas.
class SidebarBackground final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), isDarkAppearance(this) ? QColor::fromRgbF(0.155f, 0.16f, 0.172f)
                                              : QColor::fromRgbF(0.915f, 0.918f, 0.928f));
  }
};

// The page scroll view: shares the wheel with the tables inside the page.
PrefPageScrollView* makePageScrollView() {
  auto* area = new PrefPageScrollView;
  plainVerticalScrollArea(area);
  return area;
}

#include "tessarin/detail/def_types_begin.inc"
#define KV_BLANK_ARG(T, core, client) , T{}
UserPreferences blankPreferences() { return UserPreferences(TS_LIST(KV_RECORD_UserPreferences(KV_BLANK_ARG))); }
#undef KV_BLANK_ARG
#include "tessarin/detail/def_types_end.inc"

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

PreferencesWindowController::PreferencesWindowController(PreferencesDeps deps)
    : PreferencesWindowController(std::move(deps), sixPages()) {}

PreferencesWindowController::PreferencesWindowController(PreferencesDeps deps,
                                                         std::vector<std::unique_ptr<PreferencesPage>> pages)
    : deps_(std::move(deps)),
      dialogs_(deps_.dialogs),
      apps_(deps_.apps ? deps_.apps
                       : std::make_shared<platform::DesktopAppIndex>(platform::applicationDirs(deps_.platform.paths))),
      headingsEnglish_(deps_.l10n.isEnglish()),
      specs_(prefPageSpecs(headingsEnglish_)),
      pages_(std::move(pages)),
      blank_(blankPreferences()) {
  if (pages_.size() > specs_.size()) pages_.resize(specs_.size());
  if (!dialogs_) {
    const L10n* l10n = &deps_.l10n;
    dialogs_ = std::make_shared<QtPrefDialogs>([l10n] { return l10n->isEnglish(); },
                                               platform::applicationDirs(deps_.platform.paths));
    deps_.dialogs = dialogs_;  // pages ask deps().dialogs for their choosers
  }
  buildWindow();
  reloadAll();
  selectPage(0);
  // Applications are named once the folders have been read; until then
  // their ids stand, and nothing here waits for the read.
  apps_->whenRead(lifetime_.onMain(deps_.dispatcher, [this] { reloadTableCells(); }));
}

void PreferencesWindowController::reloadTableCells() {
  for (const TableWell& w : wells_) w.table->reloadData();
}

PreferencesWindowController::~PreferencesWindowController() {
  lifetime_.end();
  listReloads_.clear();
  window_.reset();
}

void PreferencesWindowController::buildWindow() {
  auto* win = new PrefWindow;
  window_.reset(win);
  win->setWindowTitle(headingsEnglish_ ? QStringLiteral("Settings") : QStringLiteral("偏好设置"));
  win->setMinimumSize(780, 520);
  win->resize(880, 590);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    win->move(avail.center() - QPoint(440, 295));
  }
  win->onResize = lifetime_.guard([this] { relayoutTables(); });

  auto* row = new QHBoxLayout(win);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Sidebar: the six entries from 48 below the top, 12 in from the sides.
  auto* sidebar = new SidebarBackground;
  sidebar->setFixedWidth(200);
  auto* nav = new QVBoxLayout(sidebar);
  nav->setContentsMargins(12, 48, 12, 12);
  nav->setSpacing(3);
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const int index = static_cast<int>(i);
    auto* item = new SidebarNavItemView(specs_[i].sidebarTitle, specs_[i].symbol,
                                        lifetime_.guard([this, index] { selectPage(index); }));
    nav->addWidget(item);
    navItems_.push_back(item);
  }
  nav->addStretch(1);
  row->addWidget(sidebar);

  auto* separator = new SeparatorView;
  separator->setFixedWidth(1);
  row->addWidget(separator);

  // Canvas: the heading and the page shown.
  auto* canvas = new PrefCanvasView;
  auto* column = new QVBoxLayout(canvas);
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(0);
  titleLabel_ = new ToneLabel(QString(), systemFont(20, Weight::semibold), ToneLabel::label);
  subtitleLabel_ = new ToneLabel(QString(), systemFont(12), ToneLabel::secondary);
  for (QLabel* l : {titleLabel_, subtitleLabel_}) l->setContentsMargins(28, 0, 28, 0);
  column->addWidget(titleLabel_);
  column->addSpacing(4);
  column->addWidget(subtitleLabel_);
  column->addSpacing(14);
  pageScroll_ = makePageScrollView();
  column->addWidget(pageScroll_, 1);
  row->addWidget(canvas, 1);
  // Only the bar itself is styled: a style sheet on the scroll area would
  // keep the window's palette from the page's fields.
  auto styleScrollBars = [this] { styleThinScrollBar(pageScroll_->verticalScrollBar(), isDarkAppearance(window_.get())); };
  styleScrollBars();
  win->onAppearanceChange = lifetime_.guard(styleScrollBars);
  // A change of mode from anywhere (the Appearance page, a restore, a reset)
  // restyles the window at once; opacity changes leave it alone.
  QObject::connect(&deps_.theme, &ThemeManager::themeDidChange, win, lifetime_.guard([this] {
                     if (deps_.theme.appearanceMode != shownMode_) applyAppearance();
                   }));

  shelf_ = new QWidget(win);
  shelf_->hide();
  for (auto& page : pages_) {
    QWidget* view = page->build(*this);
    if (!view) view = makePageDocument(nullptr);
    view->setParent(shelf_);
    pageViews_.push_back(view);
  }
}

// ---- pages -------------------------------------------------------------------------

void PreferencesWindowController::selectPage(int page) {
  if (page < 0 || page >= static_cast<int>(pageViews_.size())) return;
  selected_ = page;
  for (std::size_t i = 0; i < navItems_.size(); ++i) navItems_[i]->setSelected(static_cast<int>(i) == page);
  titleLabel_->setText(specs_[static_cast<std::size_t>(page)].title);
  subtitleLabel_->setText(specs_[static_cast<std::size_t>(page)].subtitle);
  QWidget* view = pageViews_[static_cast<std::size_t>(page)];
  if (pageScroll_->widget() != view) {
    if (QWidget* old = pageScroll_->takeWidget()) old->setParent(shelf_);
    pageScroll_->setWidget(view);
    view->setAutoFillBackground(false);
    view->show();
  }
  pageScroll_->resetForPageSwitch();
  relayoutTables();
  deps_.dispatcher.post(lifetime_.guard([this] { relayoutTables(); }));
}

QWidget* PreferencesWindowController::shownPage() const { return pageScroll_ ? pageScroll_->widget() : nullptr; }

QWidget* PreferencesWindowController::page(int index) const {
  return index >= 0 && index < pageCount() ? pageViews_[static_cast<std::size_t>(index)] : nullptr;
}

QString PreferencesWindowController::pageTitleText() const { return titleLabel_->text(); }
QString PreferencesWindowController::pageSubtitleText() const { return subtitleLabel_->text(); }

bool PreferencesWindowController::isNavItemSelected(int index) const {
  return index >= 0 && index < static_cast<int>(navItems_.size()) &&
         navItems_[static_cast<std::size_t>(index)]->isSelected();
}

void PreferencesWindowController::clickNavItem(int index) {
  if (index >= 0 && index < static_cast<int>(navItems_.size())) selectPage(index);
}

// ---- reload and save ---------------------------------------------------------------------

std::shared_ptr<SearchEngineProtocol> PreferencesWindowController::engine() const { return deps_.engine.get(); }

bool PreferencesWindowController::english() const { return deps_.l10n.isEnglish(); }

UserPreferences& PreferencesWindowController::prefs() {
  UserPreferences* running = deps_.settings.editable();
  return running ? *running : blank_;
}

// The settings shown are the running ones; the engine's lists are read again.
void PreferencesWindowController::reloadAll() {
  deps_.settings.discardEdits();
  // A key another program has let go since is registered before it is shown.
  if (deps_.callbacks.retryTakenHotkeys) deps_.callbacks.retryTakenHotkeys();
  if (auto e = engine()) {
    aliases_ = e->listAliases();
    snippets_ = e->listSnippets();
    bangs_ = e->listBangs();
  }
  for (auto& page : pages_) page->reload(*this);
  for (const TableWell& w : wells_) {
    w.table->reloadData();
    w.emptyLabel->setVisible(w.table->rowCount() == 0);
  }
  relayoutTables();
}

bool PreferencesWindowController::savePrefs(SettingsSections changed) {
  if (!engine() || !deps_.settings.current()) return false;
  if (deps_.settings.commit(changed)) {
    for (auto& page : pages_) page->saved(*this);
    return true;
  }
  showInfoAlert(pick("Save Failed", "保存失败"), QString::fromStdString(deps_.settings.lastSaveError()));
  return false;
}

void PreferencesWindowController::replacePrefs(const UserPreferences& prefs) { deps_.settings.replace(prefs); }

void PreferencesWindowController::scheduleListReload(bool snippets) {
  // One reload per edit, never merged; each 120 ms after its own edit.
  auto timer = deps_.dispatcher.createTimer();
  timer->start(120, false, lifetime_.guard([this, snippets] {
                 reloadAll();
                 if (snippets && deps_.callbacks.onSnippetsChanged) deps_.callbacks.onSnippetsChanged();
                 deps_.dispatcher.post(lifetime_.guard([this] { pruneFiredReloads(); }));
               }));
  listReloads_.push_back(std::move(timer));
}

void PreferencesWindowController::pruneFiredReloads() {
  std::erase_if(listReloads_, [](const std::unique_ptr<platform::Timer>& t) { return !t->isActive(); });
}

void PreferencesWindowController::showInfoAlert(const QString& title, const QString& message) {
  dialogs_->info(window_.get(), title, message);
}

void PreferencesWindowController::confirmThen(const QString& title, const QString& message,
                                              std::function<void()> action) {
  dialogs_->confirm(window_.get(), title, message, std::move(action));
}

void PreferencesWindowController::askThen(const QString& title, const QString& message, const QString& first,
                                          const QString& second, std::function<void()> action) {
  dialogs_->ask(window_.get(), title, message, first, second, std::move(action));
}

std::function<void()> PreferencesWindowController::guard(std::function<void()> f) const {
  return lifetime_.guard(std::move(f));
}

void PreferencesWindowController::relayoutTables() {
  for (const TableWell& w : wells_) w.table->sizeToFit();
}

// ---- the window ---------------------------------------------------------------------------

void PreferencesWindowController::applyAppearance() {
  shownMode_ = deps_.theme.appearanceMode;
  deps_.theme.applyAppearance(window_.get());
  // Its dialogs (an alert, the snippet editor) are windows of their own.
  for (QWidget* child : window_->findChildren<QWidget*>())
    if (child->isWindow()) deps_.theme.applyAppearance(child);
}

void PreferencesWindowController::present() {
  applyAppearance();
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
  relayoutTables();
}

bool PreferencesWindowController::isVisible() const { return window_ && window_->isVisible(); }

QWidget* PreferencesWindowController::window() const { return window_.get(); }

// ---- builders -------------------------------------------------------------------------------

QPushButton* PreferencesWindowController::makeButton(const QString& title, std::function<void()> onClick,
                                                     bool regular) {
  return buildButton(title, std::move(onClick), regular);
}

SwitchRow PreferencesWindowController::makeSwitchRow(const QString& title, const QString& subtitle,
                                                     std::function<void(bool on)> onToggle) {
  return buildSwitchRow(title, subtitle, std::move(onToggle));
}

CardAndStack PreferencesWindowController::makeCard(double spacing, double padding) {
  return buildCard(spacing, padding);
}

QLabel* PreferencesWindowController::makeSectionTitle(const QString& text) { return buildSectionTitle(text); }

QWidget* PreferencesWindowController::makePageDocument(QVBoxLayout* pageStack) {
  return buildPageDocument(pageStack);
}

QLineEdit* PreferencesWindowController::makeInputField(const QString& placeholder, std::optional<int> width,
                                                       std::function<void()> onReturn) {
  return buildInputField(placeholder, width, std::move(onReturn));
}

TableWell PreferencesWindowController::makeTableWell(PrefTable table) {
  TableWell well = buildTableWell(
      table, english(), [this, table] { return prefTableRowCount(table, tableData()); },
      [this, table](int row) { return makePrefTableCell(table, row, tableData()); });
  wells_.push_back(well);
  return well;
}

PrefTableData PreferencesWindowController::tableData() const {
  PrefTableData d;
  d.prefs = deps_.settings.shown() ? deps_.settings.shown() : &blank_;
  d.aliases = &aliases_;
  d.snippets = &snippets_;
  d.bangs = &bangs_;
  d.english = english();
  d.home = deps_.platform.paths.home;
  d.findApp = [apps = apps_](const std::string& id) -> std::optional<platform::DesktopApp> {
    // The table at hand: before the first read ends, ids stand for names.
    auto table = apps->table();
    auto it = table->byId.find(lowered(id));
    if (it == table->byId.end()) return std::nullopt;
    return it->second;
  };
  d.icons = deps_.platform.icons.get();
  return d;
}

}  // namespace tessarin
