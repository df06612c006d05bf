// The Window Tiling card (switches, gap, the eighteen shortcuts) and the
// Window Layout Snapshots card of the Windows & Mouse page.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "pages/page_parts.h"
#include "pages/windows_mouse_page.h"
#include "pref_labels.h"
#include "tessarin/base/hotkey_slots.h"
#include "tessarin/platform/key_names.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/style.h"

namespace tessarin {

namespace {

// The slider stops at even values: position i is a gap of 2 i.
constexpr int kGapStep = 2;

QString shortcutTitle(std::uint32_t keyCode, std::uint32_t modifiers) {
  return QString::fromStdString(linuxHotkeyDisplayString(keyCode, modifiers));
}

}  // namespace

QWidget* WindowsMousePage::buildTilingCard() {
  const CardAndStack card = host_->makeCard(10, 14);
  card.stack->addWidget(host_->makeSectionTitle(pick("Window Tiling", "窗口分屏")));

  tilingBanner_ = makeBanner(8, 10, 11.5, "tilingConflictBanner", "tilingConflictIcon", "tilingConflictLabel");
  tilingBanner_.view->hide();
  card.stack->addWidget(tilingBanner_.view);

  auto addRow = [&](const char* name, const QString& title, const QString& subtitle) {
    return addSwitchRow(card.stack, name, title, subtitle, [this](bool) { onToggleTilingMousePref(); });
  };
  tilingHotkeys_ = addRow("tilingHotkeysSwitch", pick("Global Tiling Shortcuts", "全局分屏快捷键"),
                          pick("Use Ctrl+Alt + Arrows / Enter / C to snap the active window",
                               "使用 Ctrl+Alt + 方向键 / 回车 / C 快速排列当前窗口"));
  tilingCycle_ = addRow("tilingCycleSwitch", pick("Cycle Window Proportions", "连按方向键循环比例"),
                        pick("Press Ctrl+Alt+←/→ repeatedly to cycle 1/2, 2/3, and 1/3",
                             "连续按 Ctrl+Alt+←/→ 在 1/2、2/3、1/3 间切换"));
  tilingDragSnap_ = addRow("tilingDragSnapSwitch", pick("Drag-to-Edge Snapping", "拖至屏幕边缘自动贴靠"),
                           pick("Drag any window to screen edges or corners to snap",
                                "将窗口拖至左右、顶部或四角边缘即可分屏"));

  // The gap.
  card.stack->addWidget(page_parts::separator());
  gapSlider_ = new QSlider(Qt::Horizontal);
  gapSlider_->setObjectName("tilingGapSlider");
  gapSlider_->setRange(0, kTilingGapSliderMax / kGapStep);
  gapSlider_->setSingleStep(1);
  gapSlider_->setPageStep(1);
  gapSlider_->setTickInterval(1);
  gapSlider_->setTickPosition(QSlider::TicksBelow);
  gapSlider_->setFixedWidth(148);
  QObject::connect(gapSlider_, &QSlider::valueChanged, gapSlider_,
                   [this](int position) { onTilingGapChanged(position * kGapStep); });
  gapValue_ = new ToneLabel(QStringLiteral("0 pt"), monospacedFont(11.5, Weight::medium), ToneLabel::secondary);
  gapValue_->setObjectName("tilingGapValueLabel");
  gapValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  gapValue_->setFixedWidth(40);
  card.stack->addWidget(makeRow(12,
                                textColumn(pick("Window Gaps", "窗口间隙 (Window Gaps)"),
                                           pick("Keep symmetric spacing between snapped windows and screen edges",
                                                "分屏窗口与屏幕边缘及相邻窗口之间保留对称留白")),
                                {gapSlider_, gapValue_}));

  // The disclosure of the eighteen shortcuts.
  card.stack->addWidget(page_parts::separator());
  disclosure_ = new QPushButton(QString::fromStdString(tilingDisclosureTitle(customExpanded_, english())));
  disclosure_->setObjectName("tilingDisclosureBtn");
  disclosure_->setFlat(true);
  disclosure_->setCursor(Qt::PointingHandCursor);
  disclosure_->setFont(systemFont(12.5, Weight::medium));
  tintWithAccent(disclosure_);
  QObject::connect(disclosure_, &QPushButton::clicked, disclosure_, [this] { onToggleTilingDisclosure(); });
  card.stack->addWidget(makeRow(
      8, disclosure_, {button("tilingResetButton", pick("Reset Defaults", "恢复默认"), [this] { onResetTilingHotkeys(); })},
      false));

  customContainer_ = new QWidget;
  customContainer_->setObjectName("tilingCustomContainer");
  auto* rows = new QVBoxLayout(customContainer_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(7);
  overrideSwitches_.clear();
  overrideButtons_.clear();
  for (const TilingShortcutSpec& spec : defaultTilingShortcuts()) {
    const std::string cmd = spec.cmdId;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* toggle = new PrefSwitch;
    toggle->setObjectName(QString::fromStdString("tilingOverrideSwitch:" + cmd));
    QObject::connect(toggle, &PrefSwitch::clicked, toggle,
                     [this, cmd](bool on) { onToggleSingleTilingHotkey(cmd, on); });
    auto* title = new ToneLabel(QString::fromStdString(tilingCommandTitle(cmd, english())), systemFont(12),
                                ToneLabel::label);
    auto* recorder = new HotkeyRecorderButton(host_->deps().l10n);
    recorder->setObjectName(QString::fromStdString("tilingOverrideButton:" + cmd));
    recorder->setMinimumWidth(112);
    // A click starts recording and another cancels it (the recorder's own).
    recorder->onHotkeyCaptured = [this, cmd](std::uint32_t keyCode, std::uint32_t modifiers) {
      setTilingOverride(cmd, keyCode, modifiers, true);
    };
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    h->addWidget(title, 0, Qt::AlignVCenter);
    h->addStretch(1);
    h->addWidget(recorder, 0, Qt::AlignVCenter);
    rows->addWidget(row);
    overrideSwitches_[cmd] = toggle;
    overrideButtons_[cmd] = recorder;
  }
  customContainer_->setVisible(customExpanded_);
  card.stack->addWidget(customContainer_);
  return card.card;
}

void WindowsMousePage::reloadTiling() {
  const UserPreferences& p = prefs();
  {
    const QSignalBlocker b1(tilingHotkeys_), b2(tilingCycle_), b3(tilingDragSnap_);
    tilingHotkeys_->setChecked(p.windowTilingHotkeysEnabled);
    tilingCycle_->setChecked(p.windowTilingCycleSizes);
    tilingDragSnap_->setChecked(p.windowTilingDragSnapEnabled);
  }
  showTilingGap(shownTilingGap(p.windowTilingGapPx));
  refreshTilingOverrideRows();
  refreshTilingConflictBanner();
  showLayouts();
}

// ---- gap -------------------------------------------------------------------------------------

void WindowsMousePage::showTilingGap(std::uint32_t gap) {
  const QSignalBlocker block(gapSlider_);
  gapSlider_->setValue(static_cast<int>(std::min<std::uint32_t>(gap, kTilingGapSliderMax)) / kGapStep);
  gapValue_->setText(QStringLiteral("%1 pt").arg(gap));
}

void WindowsMousePage::onTilingGapChanged(int sliderValue) {
  const std::uint32_t gap = tilingGapFromSlider(sliderValue);
  gapValue_->setText(QStringLiteral("%1 pt").arg(gap));
  prefs().windowTilingGapPx = gap;
  host_->savePrefs(SettingsSection::tilingAndMouse);
}

// ---- the eighteen shortcuts ----------------------------------------------------------------------

void WindowsMousePage::onToggleTilingDisclosure() {
  customExpanded_ = !customExpanded_;
  customContainer_->setVisible(customExpanded_);
  disclosure_->setText(QString::fromStdString(tilingDisclosureTitle(customExpanded_, english())));
}

void WindowsMousePage::onResetTilingHotkeys() {
  prefs().tilingHotkeyOverrides.clear();
  host_->savePrefs(SettingsSection::tilingAndMouse);
  refreshTilingOverrideRows();
  host_->deps().toast.show(english() ? "Tiling shortcuts reset" : "已恢复默认分屏快捷键", "checkmark.circle.fill", 1.4);
}

void WindowsMousePage::onToggleSingleTilingHotkey(const std::string& cmdId, bool on) {
  auto updated = withTilingCommandEnabled(prefs().tilingHotkeyOverrides, cmdId, on);
  if (!updated) return;
  prefs().tilingHotkeyOverrides = std::move(*updated);
  host_->savePrefs(SettingsSection::tilingAndMouse);
  refreshTilingOverrideRows();
}

void WindowsMousePage::setTilingOverride(const std::string& cmdId, std::uint32_t keyCode, std::uint32_t modifiers,
                                         bool enabled) {
  prefs().tilingHotkeyOverrides =
      withTilingOverride(std::move(prefs().tilingHotkeyOverrides), cmdId, keyCode, modifiers, enabled);
  host_->savePrefs(SettingsSection::tilingAndMouse);
  refreshTilingOverrideRows();
}

void WindowsMousePage::refreshTilingOverrideRows() {
  const auto& overrides = prefs().tilingHotkeyOverrides;
  for (const TilingShortcutSpec& spec : defaultTilingShortcuts()) {
    const TilingRowState row = tilingRowState(overrides, spec);
    if (auto it = overrideSwitches_.find(spec.cmdId); it != overrideSwitches_.end()) {
      const QSignalBlocker block(it->second);
      it->second->setChecked(row.enabled);
    }
    if (auto it = overrideButtons_.find(spec.cmdId); it != overrideButtons_.end()) {
      HotkeyRecorderButton* recorder = it->second;
      recorder->setEnabled(row.enabled);
      recorder->stopRecording(false);
      const QString title = shortcutTitle(row.keyCode, row.modifiers);
      recorder->setText(title);
      recorder->setPreviousTitle(title);
    }
  }
}

void WindowsMousePage::refreshTilingConflictBanner() {
  if (!tilingBanner_.view || !tilingBanner_.icon || !tilingBanner_.label) return;
  const auto& held = host_->deps().callbacks.tilingConflictedCmdIds;
  // A tiling key on the same keys as the summon key or a scope key is held by us.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ownKeys;
  if (const auto& registered = host_->deps().registeredKeys)
    for (const auto slot : {GlobalHotkeySlot::mainLauncher, GlobalHotkeySlot::clipboard, GlobalHotkeySlot::fileSearch,
                            GlobalHotkeySlot::windowSearch, GlobalHotkeySlot::snippets, GlobalHotkeySlot::workspaces})
      if (const auto keys = registered(slot)) ownKeys.push_back(*keys);
  const auto warning = tilingConflictWarning(
      prefs(), [this](ConflictCategory c) { return conflictWarning(c); }, held ? held() : std::vector<std::string>{},
      english(), ownKeys);
  if (!warning) {
    tilingBanner_.view->hide();
    return;
  }
  showBanner(tilingBanner_, {"exclamationmark.triangle.fill", BannerTone::orange, *warning});
  tilingBanner_.view->show();
}

// ---- layouts ------------------------------------------------------------------------------------------

QWidget* WindowsMousePage::buildLayoutsCard() {
  const CardAndStack card = host_->makeCard(10, 14);
  card.stack->addWidget(makeRow(
      8,
      textColumn(pick("Window Layout Snapshots", "多窗工作流布局快照"),
                 pick("Save current multi-window arrangements and restore them anytime from the search bar",
                      "一键捕获当前屏幕所有窗口位置，并可在搜索框直接输入布局名恢复"),
                 true),
      {button("layoutApplyButton", pick("Apply", "应用"), [this] { onApplySelectedLayout(); }),
       button("layoutDeleteButton", pick("Delete", "删除"), [this] { onDeleteSelectedLayout(); })}));

  const TableWell well = tableWell(PrefTable::layouts, "layoutTable", "layoutEmptyLabel");
  layoutTable_ = well.table;
  layoutEmpty_ = well.emptyLabel;
  layoutTable_->onDoubleClick = [this](int) { onApplySelectedLayout(); };
  card.stack->addWidget(well.well);

  layoutName_ = host_->makeInputField(pick("Layout name (e.g. Coding / Writing)", "布局名称（例如：编码模式 / 写作模式）"),
                                      std::nullopt, [this] { onCaptureLayoutClicked(); });
  layoutName_->setObjectName("layoutNameInput");
  QPushButton* capture =
      button("layoutCaptureButton", pick("Capture Current", "捕获当前布局"), [this] { onCaptureLayoutClicked(); });
  tintWithAccent(capture);
  card.stack->addWidget(makeRow(8, layoutName_, {capture}));
  return card.card;
}

void WindowsMousePage::showLayouts() {
  layoutEmpty_->setVisible(prefs().windowLayouts.empty());
  layoutTable_->reloadData();
}

void WindowsMousePage::onCaptureLayoutClicked() {
  const auto& capture = host_->deps().callbacks.onCaptureWindowLayout;
  if (!capture) return;
  const auto captured = capture(layoutCaptureName(layoutName_->text().toStdString()));
  if (!captured) return;
  layoutName_->clear();
  host_->reloadAll();
}

void WindowsMousePage::onApplySelectedLayout() {
  const auto& layouts = prefs().windowLayouts;
  const int row = layoutTable_->selectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= layouts.size()) return;
  if (const auto& apply = host_->deps().callbacks.onApplyWindowLayout) apply(layouts[static_cast<std::size_t>(row)].id);
}

void WindowsMousePage::onDeleteSelectedLayout() {
  auto& layouts = prefs().windowLayouts;
  const int row = layoutTable_->selectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= layouts.size()) return;
  layouts.erase(layouts.begin() + row);
  host_->savePrefs({});  // layouts are read when one is applied
  showLayouts();
}

}  // namespace tessarin
