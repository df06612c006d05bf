// The Windows & Mouse page: its order of cards, the input-access banner,
// the window switcher card and the external mouse scroll card.
#include "pages/windows_mouse_page.h"

#include "tessarin/preferences/builders.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "pages/page_parts.h"
#include "pref_labels.h"
#include "tessarin/base/mouse_scroll_status.h"
#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/platform.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/base/input_access.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/segmented_control.h"
#include "tessarin/views/style.h"

namespace tessarin {

namespace {

// A label that shows as much of each of its lines as fits, a cut line
// ending in "…"; the whole text is its tool tip. Each line is a note of
// its own, so one never pushes the next out of sight.
class ElidingLabel final : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
  void setFullText(const QString& t) {
    full_ = t;
    setToolTip(t);
    fit();
  }
  QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override {
    int widest = 0;
    for (const QString& line : full_.split(QLatin1Char('\n')))
      widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    return {widest + 2, QLabel::sizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }
  // In the label colour of its appearance, as the other texts of the page.
  void paintEvent(QPaintEvent* e) override {
    const bool dark = isDarkAppearance(this);
    if (!colored_ || dark != dark_) {
      QPalette p = palette();
      p.setColor(QPalette::WindowText, SystemColors::forAppearance(dark).label);
      setPalette(p);
      dark_ = dark;
      colored_ = true;
    }
    QLabel::paintEvent(e);
  }

 private:
  void fit() {
    QStringList lines = full_.split(QLatin1Char('\n'));
    for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width()));
    setText(lines.join(QLatin1Char('\n')));
  }
  QString full_;
  bool colored_ = false, dark_ = false;
};

QColor toneColor(BannerTone tone, const QWidget* w) {
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(w));
  switch (tone) {
    case BannerTone::green:
      return c.green;
    case BannerTone::orange:
      return c.orange;
    case BannerTone::accent:
      break;
  }
  return c.accent;
}

}  // namespace

// ---- the banner symbol --------------------------------------------------------------

BannerSymbol::BannerSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(15, 15); }

void BannerSymbol::set(const QString& name, const QColor& color) {
  name_ = name;
  color_ = color;
  update();
}

void BannerSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // 13 points inside the 15-point frame.
  paintMenuSymbol(p, name_, QRectF(1, 1, 13, 13), color_);
}

// ---- building blocks ------------------------------------------------------------------

PageBanner WindowsMousePage::makeBanner(int vertical, int horizontal, double fontSize, const char* name,
                                        const char* iconName, const char* labelName) {
  PageBanner b;
  b.view = new PrefStatusBannerView;
  b.view->setObjectName(name);
  b.row = new QHBoxLayout(b.view);
  b.row->setContentsMargins(horizontal, vertical, horizontal, vertical);
  b.row->setSpacing(8);
  b.icon = new BannerSymbol;
  auto* label = new ElidingLabel;
  label->setFont(systemFont(fontSize, Weight::medium));
  b.label = label;
  b.icon->setObjectName(iconName);
  b.label->setObjectName(labelName);
  b.row->addWidget(b.icon, 0, Qt::AlignVCenter);
  b.row->addWidget(b.label, 1, Qt::AlignVCenter);
  return b;
}

void WindowsMousePage::showBanner(const PageBanner& b, const BannerState& state) {
  const QColor color = toneColor(state.tone, b.view);
  b.icon->set(QString::fromStdString(state.symbol), color);
  static_cast<ElidingLabel*>(b.label)->setFullText(QString::fromStdString(state.text));
  b.view->tintColor = color;
  b.view->applyAppearance();
}

QWidget* WindowsMousePage::textColumn(const QString& title, const QString& description, bool sectionTitle) {
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  QLabel* t = sectionTitle ? host_->makeSectionTitle(title) : new ToneLabel(title, systemFont(13), ToneLabel::label);
  auto* d = new ToneLabel(description, systemFont(11.5), ToneLabel::secondary);
  d->setWordWrap(true);
  v->addWidget(t);
  v->addWidget(d);
  return column;
}

PrefSwitch* WindowsMousePage::addSwitchRow(QVBoxLayout* stack, const char* name, const QString& title,
                                           const QString& subtitle, std::function<void(bool on)> onToggle) {
  stack->addWidget(page_parts::separator());
  const SwitchRow row = host_->makeSwitchRow(title, subtitle, std::move(onToggle));
  row.toggle->setObjectName(name);
  stack->addWidget(row.row);
  return row.toggle;
}

QWidget* WindowsMousePage::makeRow(int spacing, QWidget* lead, std::initializer_list<QWidget*> trailing,
                                   bool stretchLead) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  h->addWidget(lead, stretchLead ? 1 : 0, Qt::AlignVCenter);
  if (!stretchLead) h->addStretch(1);
  for (QWidget* w : trailing) h->addWidget(w, 0, Qt::AlignVCenter);
  return row;
}

QPushButton* WindowsMousePage::button(const char* name, const QString& title, std::function<void()> onClick) {
  QPushButton* b = host_->makeButton(title, std::move(onClick));
  b->setObjectName(name);
  return b;
}

TableWell WindowsMousePage::tableWell(PrefTable table, const char* tableName, const char* emptyName) {
  const TableWell well = host_->makeTableWell(table);
  well.table->setObjectName(tableName);
  well.emptyLabel->setObjectName(emptyName);
  return well;
}

void WindowsMousePage::tintWithAccent(QWidget* w) {
  // The accent of each appearance, readable on its buttons.
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    followTitleColor(b, [](bool dark) { return dark ? QColor(0x4c, 0x9c, 0xff) : QColor(0x00, 0x5c, 0xc8); });
}

bool WindowsMousePage::inputTrusted() const {
  const auto& caps = host_->deps().platform.capabilities;
  return caps && caps->trustedForInput();
}

std::optional<std::string> WindowsMousePage::conflictWarning(ConflictCategory category) const {
  const PreferencesDeps& d = host_->deps();
  ConflictDetector::ProgramLister lister = d.runningPrograms;
  if (!lister) {
    platform::Workspace* ws = d.platform.workspace.get();
    if (!ws) return std::nullopt;
    lister = [ws] { return runningPrograms(*ws); };
  }
  return ConflictDetector(ConflictDetector::linuxTable(), std::move(lister)).warningText(category, english());
}

// ---- the page ---------------------------------------------------------------------------

QWidget* WindowsMousePage::build(PrefPageHost& host) {
  host_ = &host;
  auto* stack = new QVBoxLayout;
  stack->setSpacing(14);
  stack->addWidget(buildAccessBanner());
  stack->addWidget(buildSwitcherCard());
  stack->addWidget(buildTilingCard());
  stack->addWidget(buildLayoutsCard());
  stack->addWidget(buildMouseCard());
  return host.makePageDocument(stack);
}

void WindowsMousePage::reload(PrefPageHost& host) {
  host_ = &host;
  const UserPreferences& p = prefs();
  {
    const QSignalBlocker b1(switcherEnable_), b2(switcherCmdTab_), b3(switcherQuick_), b4(switcherMinimized_),
        b5(switcherCurrentSpace_);
    switcherEnable_->setChecked(p.windowSwitcherEnabled);
    switcherCmdTab_->setChecked(p.windowSwitcherUseCmdTab);
    switcherQuick_->setChecked(p.windowSwitcherQuickSwitch);
    switcherMinimized_->setChecked(p.windowSwitcherShowMinimized);
    switcherCurrentSpace_->setChecked(p.windowSwitcherCurrentSpaceOnly);
  }
  showSwitcherStyle(QString::fromStdString(switcherStyleKey(p.windowSwitcherStyle)));
  updateSwitcherDependentSwitches();
  refreshAccessibilityBanner();

  reloadTiling();

  {
    const QSignalBlocker b1(mouseReverseV_), b2(mouseReverseH_), b3(mouseSmooth_);
    mouseReverseV_->setChecked(p.mouseReverseScrollEnabled);
    mouseReverseH_->setChecked(p.mouseReverseHorizontalEnabled);
    mouseSmooth_->setChecked(p.mouseSmoothScrollEnabled);
  }
  smoothPreset_->setSelectedSegment(smoothPresetSegment(p.mouseSmoothPreset));
  smoothPreset_->setEnabled(p.mouseSmoothScrollEnabled && kScrollSmoothingAvailable);
  showExcludedApps();
  refreshMouseBanner();
}

// ---- input-access banner -----------------------------------------------------------------

QWidget* WindowsMousePage::buildAccessBanner() {
  axBanner_ = makeBanner(9, 12, 12, "axBanner", "axStatusIcon", "axStatusLabel");
  axBanner_.row->addWidget(button("axRefreshButton", pick("Refresh", "刷新"), [this] { onRefreshAxStatus(); }), 0,
                           Qt::AlignVCenter);
  // No "Settings…" button: the desktop has no input-access settings to open.
  return axBanner_.view;
}

void WindowsMousePage::refreshAccessibilityBanner() {
  if (!axBanner_.icon || !axBanner_.label) return;
  const auto& caps = host_->deps().platform.capabilities;
  const platform::CapabilityReport report = caps ? caps->report() : platform::CapabilityReport{};
  const auto& tapInstalled = host_->deps().callbacks.isSwitcherTapInstalled;
  const UserPreferences& p = prefs();
  showBanner(axBanner_, inputAccessBanner(report, p.windowSwitcherEnabled, tapInstalled && tapInstalled(),
                                          p.windowSwitcherUseCmdTab, english()));
}

void WindowsMousePage::onRefreshAxStatus() {
  reapplyAndRefresh();
  refreshAccessibilityBanner();
  refreshMouseBanner();
}

void WindowsMousePage::reapplyAndRefresh() {
  // Only what is missing is set up again: the keys, theme and services that
  // run stay as they are.
  if (const auto& rearm = host_->deps().callbacks.rearmCompanions) rearm();
}

// ---- window switcher card --------------------------------------------------------------------

QWidget* WindowsMousePage::buildSwitcherCard() {
  const CardAndStack card = host_->makeCard(10, 14);
  card.stack->addWidget(host_->makeSectionTitle(pick("Window Switcher", "窗口切换")));
  auto addRow = [&](const char* name, const QString& title, const QString& subtitle,
                    std::function<void(bool)> action) {
    return addSwitchRow(card.stack, name, title, subtitle, std::move(action));
  };
  switcherEnable_ = addRow("switcherEnableSwitch", pick("Enable Window Switcher", "启用窗口切换器"),
                           pick("Press Alt+Tab to switch windows, Alt+` for the current app",
                                "使用 Alt+Tab 切换窗口、Alt+` 切换同一应用的窗口"),
                           [this](bool) { onToggleSwitcherPref(); });
  switcherCmdTab_ = addRow("switcherCmdTabSwitch", pick("Replace System Super+Tab / Super+`", "替换系统 Super+Tab / Super+`"),
                           pick("Takes Super+Tab from the desktop while the switcher is on",
                                "开启切换器时接管桌面的 Super+Tab"),
                           [this](bool on) { onToggleSwitcherCmdTab(on); });
  switcherQuick_ = addRow("switcherQuickSwitchSwitch", pick("Instant Quick-Switch", "快速切窗不闪屏"),
                          pick("Quick tap switches directly without flashing the panel",
                               "轻按即松直接切回上一个窗口，按住时才显示面板"),
                          [this](bool) { onToggleSwitcherPref(); });
  switcherMinimized_ = addRow("switcherMinimizedSwitch", pick("Include Minimized Windows", "包含已最小化的窗口"),
                              pick("Automatically restores minimized windows on selection",
                                   "选中已最小化窗口时自动还原并置顶"),
                              [this](bool) { onToggleSwitcherPref(); });
  switcherCurrentSpace_ = addRow("switcherCurrentSpaceSwitch", pick("Current Workspace Only", "仅显示当前工作区窗口"),
                                 pick("Turn off to switch across all workspaces", "关闭后可跨工作区切换所有窗口"),
                                 [this](bool) { onToggleSwitcherPref(); });

  card.stack->addWidget(page_parts::separator());
  auto* cards = new QWidget;
  auto* row = new QHBoxLayout(cards);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  struct Mode {
    const char* key;
    const char* titleEn;
    const char* titleZh;
    const char* descEn;
    const char* descZh;
    SwitcherModeCardView::PreviewKind preview;
  };
  const Mode modes[] = {
      {"cards", "Grid", "紧凑图块", "Compact icon tiles, press L for list", "原生图标网格，按 L 随时切列表",
       SwitcherModeCardView::PreviewKind::cards},
      {"list", "List", "简洁列表", "Full titles per row for many documents", "完整展示窗口标题，适合多文档切换",
       SwitcherModeCardView::PreviewKind::list},
  };
  modeCards_.clear();
  for (const auto& m : modes) {
    auto* view = new SwitcherModeCardView(QString::fromLatin1(m.key), pick(m.titleEn, m.titleZh),
                                          pick(m.descEn, m.descZh), m.preview,
                                          [this](const QString& key) { selectSwitcherStyle(key); });
    view->setObjectName(QStringLiteral("switcherModeCard_") + m.key);
    // Room for two lines of description, which Chinese needs at this width.
    view->setFixedHeight(72);
    row->addWidget(view, 1, Qt::AlignTop);
    modeCards_.push_back(view);
  }
  card.stack->addWidget(cards);
  return card.card;
}

void WindowsMousePage::onToggleSwitcherCmdTab(bool on) {
  if (on && !inputTrusted()) {
    {
      const QSignalBlocker block(switcherCmdTab_);
      switcherCmdTab_->setChecked(false);
    }
    const auto& caps = host_->deps().platform.capabilities;
    const std::string missing =
        missingInputText(caps ? caps->report() : platform::CapabilityReport{}, english());
    host_->showInfoAlert(pick("Input Access Required", "需要输入功能"),
                         QString::fromStdString(
                             english() ? "Replacing Super+Tab needs an X11 session with XTest and XInput2 (missing " +
                                             missing + ")."
                                       : "替换 Super+Tab 需要带有 XTest 与 XInput2 的 X11 会话（缺少 " + missing + "）。"));
    return;
  }
  if (switcherCmdTab_->isChecked() && !switcherEnable_->isChecked()) {
    const QSignalBlocker block(switcherEnable_);
    switcherEnable_->setChecked(true);
  }
  onToggleSwitcherPref();
}

void WindowsMousePage::onToggleSwitcherPref() {
  UserPreferences& p = prefs();
  p.windowSwitcherEnabled = switcherEnable_->isChecked();
  p.windowSwitcherUseCmdTab = switcherCmdTab_->isChecked();
  p.windowSwitcherQuickSwitch = switcherQuick_->isChecked();
  p.windowSwitcherShowMinimized = switcherMinimized_->isChecked();
  p.windowSwitcherCurrentSpaceOnly = switcherCurrentSpace_->isChecked();
  updateSwitcherDependentSwitches();
  host_->savePrefs(SettingsSections{SettingsSection::windowSwitcher, SettingsSection::switcherOptions});
  refreshAccessibilityBanner();
}

void WindowsMousePage::updateSwitcherDependentSwitches() {
  const bool on = switcherEnable_->isChecked();
  switcherQuick_->setEnabled(on);
  switcherMinimized_->setEnabled(on);
  switcherCurrentSpace_->setEnabled(on);
}

void WindowsMousePage::showSwitcherStyle(const QString& mode) {
  for (auto* card : modeCards_) card->setSelected(card->modeKey() == mode);
}

void WindowsMousePage::selectSwitcherStyle(const QString& mode) {
  prefs().windowSwitcherStyle = mode.toStdString();
  showSwitcherStyle(mode);
  host_->savePrefs(SettingsSections{SettingsSection::windowSwitcher, SettingsSection::switcherOptions});
}

// ---- external mouse scroll card -----------------------------------------------------------------

QWidget* WindowsMousePage::buildMouseCard() {
  const CardAndStack card = host_->makeCard(10, 14);
  card.stack->addWidget(host_->makeSectionTitle(pick("External Mouse Scroll", "外接鼠标滚轮")));

  mouseBanner_ = makeBanner(8, 10, 11.5, "mouseBanner", "mouseStatusIcon", "mouseStatusLabel");
  mouseBanner_.row->addWidget(
      button("mouseRecheckButton", pick("Recheck", "重新检测"), [this] { onRefreshMouseStatus(); }), 0, Qt::AlignVCenter);
  mouseBanner_.view->hide();
  card.stack->addWidget(mouseBanner_.view);

  auto addRow = [&](const char* name, const QString& title, const QString& subtitle) {
    return addSwitchRow(card.stack, name, title, subtitle, [this](bool) { onToggleTilingMousePref(); });
  };
  mouseReverseV_ = addRow("mouseReverseVSwitch", pick("Reverse Vertical Scroll", "反转垂直滚轮方向"),
                          pick("Applies only to external mice; the touchpad stays natural",
                               "仅对外接鼠标生效，触控板保持自然滚动"));
  mouseReverseH_ = addRow("mouseReverseHSwitch", pick("Reverse Horizontal Scroll", "反转水平滚轮方向"),
                          pick("Applies to tilt wheels and horizontal scroll", "适配带侧滚轮鼠标与横向滚动"));
  mouseSmooth_ = addRow("mouseSmoothSwitch", pick("Smooth Scrolling", "平滑滚动"),
                        pick("Smooths notched mouse wheels while leaving the touchpad and Ctrl zoom untouched",
                             "将外接鼠标逐格滚动转为流畅滑动，自动放行触控板与 Ctrl 缩放"));

  card.stack->addWidget(page_parts::separator());
  smoothPreset_ = page_parts::segmented({pick("Crisp", "清脆"), pick("Balanced", "均衡"), pick("Silky", "丝滑")});
  smoothPreset_->setObjectName("mouseSmoothPresetSegment");
  smoothPreset_->onChanged = [this](int s) { onMouseSmoothPresetChanged(s); };
  card.stack->addWidget(makeRow(12,
                                textColumn(pick("Smooth Scroll Feel", "平滑手感预设"),
                                           pick("Choose between crisp, balanced, or silky glide decay",
                                                "清脆跟手、均衡默认或丝滑长距滑动")),
                                {smoothPreset_}));

  card.stack->addWidget(page_parts::separator());
  card.stack->addWidget(makeRow(
      8,
      textColumn(pick("Excluded Applications", "按应用排除滚轮增强"),
                 pick("Pass raw mouse scroll events untouched in games, CAD/Figma, or remote desktops",
                      "在设计软件、游戏或远程桌面中保持原始鼠标滚轮事件")),
      {button("mouseExcludedAddButton", pick("Add App…", "添加应用…"), [this] { onAddMouseExcludedApp(); }),
       button("mouseExcludedRemoveButton", pick("Remove", "移除"), [this] { onRemoveMouseExcludedApp(); })}));

  const TableWell well = tableWell(PrefTable::excludedApps, "mouseExcludedTable", "mouseExcludedEmptyLabel");
  excludedTable_ = well.table;
  excludedEmpty_ = well.emptyLabel;
  card.stack->addWidget(well.well);
  return card.card;
}

void WindowsMousePage::onToggleTilingMousePref() {
  UserPreferences& p = prefs();
  p.windowTilingHotkeysEnabled = tilingHotkeys_->isChecked();
  p.windowTilingCycleSizes = tilingCycle_->isChecked();
  p.windowTilingDragSnapEnabled = tilingDragSnap_->isChecked();
  p.mouseReverseScrollEnabled = mouseReverseV_->isChecked();
  p.mouseReverseHorizontalEnabled = mouseReverseH_->isChecked();
  p.mouseSmoothScrollEnabled = mouseSmooth_->isChecked();
  smoothPreset_->setEnabled(p.mouseSmoothScrollEnabled && kScrollSmoothingAvailable);
  host_->savePrefs(SettingsSection::tilingAndMouse);
  refreshMouseBanner();
  refreshTilingConflictBanner();
}

void WindowsMousePage::onMouseSmoothPresetChanged(int segment) {
  prefs().mouseSmoothPreset = smoothPresetForSegment(segment);
  host_->savePrefs(SettingsSection::tilingAndMouse);
}

void WindowsMousePage::showExcludedApps() {
  excludedEmpty_->setVisible(prefs().mouseScrollExcludedApps.empty());
  excludedTable_->reloadData();
}

void WindowsMousePage::onAddMouseExcludedApp() {
  const auto& dialogs = host_->deps().dialogs;
  if (!dialogs) return;
  const auto chosen = dialogs->chooseApplication(
      host_->window(), pick("Exclude an Application from Scroll Changes", "选择排除滚轮增强的应用"));
  if (!chosen) return;
  if (!addExcludedApp(prefs().mouseScrollExcludedApps, chosen->desktopId)) return;
  host_->savePrefs(SettingsSection::tilingAndMouse);
  showExcludedApps();
}

void WindowsMousePage::onRemoveMouseExcludedApp() {
  auto& list = prefs().mouseScrollExcludedApps;
  const int row = excludedTable_->selectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
  list.erase(list.begin() + row);
  host_->savePrefs(SettingsSection::tilingAndMouse);
  showExcludedApps();
}

void WindowsMousePage::refreshMouseBanner() {
  if (!mouseBanner_.icon || !mouseBanner_.label || !mouseBanner_.view) return;
  auto warning = mouseConflictWarning(prefs(), [this](ConflictCategory c) { return conflictWarning(c); });
  if (!warning) {
    // Settings that do not work on this machine are said, not shown as working.
    const auto& status = host_->deps().callbacks.mouseScrollStatus;
    std::string text;
    for (const auto& note : mouseScrollNotes(status ? status() : MouseScrollStatus{}, english()))
      text += (text.empty() ? "" : "\n") + note;
    if (!text.empty()) warning = text;
  }
  if (!warning) {
    mouseBanner_.view->hide();
    return;
  }
  showBanner(mouseBanner_, {"exclamationmark.triangle.fill", BannerTone::orange, *warning});
  mouseBanner_.view->show();
}

void WindowsMousePage::onRefreshMouseStatus() {
  reapplyAndRefresh();
  refreshMouseBanner();
  refreshTilingConflictBanner();
}

std::unique_ptr<PreferencesPage> makeWindowsMousePage() { return std::make_unique<WindowsMousePage>(); }

}  // namespace tessarin
