// The Appearance page: light or dark, the glass opacity, the row density,
// three display switches of the launcher and the panel's size and place.
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "page_parts.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/preferences/appearance_logic.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {
namespace {

using namespace page_parts;

class AppearancePage final : public PreferencesPage {
 public:
  ~AppearancePage() override { lifetime_.end(); }
  QWidget* build(PrefPageHost& host) override;
  void reload(PrefPageHost& host) override;

 private:
  void onAppearancePrefChanged();
  void onGlassOpacityChanged();
  void onDensityChanged();
  void onResetPanelLayoutClicked();

  PrefPageHost* host_ = nullptr;
  SegmentedControl* appearanceModeSegment_ = nullptr;
  QSlider* glassOpacitySlider_ = nullptr;
  QLabel* glassOpacityValueLabel_ = nullptr;
  std::unique_ptr<platform::Timer> glassOpacitySaveTimer_;
  SegmentedControl* densitySegment_ = nullptr;
  PrefSwitch* showScopeBarSwitch_ = nullptr;
  PrefSwitch* showCalcHeroSwitch_ = nullptr;
  PrefSwitch* showKeycapFooterSwitch_ = nullptr;
  QLabel* geometrySummaryLabel_ = nullptr;
  platform::Lifetime lifetime_;
};

QWidget* AppearancePage::build(PrefPageHost& h) {
  host_ = &h;
  auto* page = new QVBoxLayout;
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(14);

  // Appearance and opacity.
  auto card1 = h.makeCard(10, 14);
  auto* r = row(10);
  r->addLayout(textColumn(h.makeSectionTitle(h.pick("Appearance", "外观模式")),
                          secondaryText(h.pick("Follows your desktop's light or dark style automatically",
                                               "默认跟随桌面的深浅色风格自动切换"))),
               1);
  appearanceModeSegment_ = segmented({h.pick("System", "跟随系统"), h.pick("Light", "浅色"), h.pick("Dark", "深色")});
  appearanceModeSegment_->setObjectName("appearanceModeSegment");
  appearanceModeSegment_->onChanged = [this](int) { onAppearancePrefChanged(); };
  r->addWidget(appearanceModeSegment_);
  card1.stack->addLayout(r);
  card1.stack->addWidget(separator());
  r = row(10);
  r->addLayout(textColumn(h.makeSectionTitle(h.pick("Background Opacity", "背景不透明度")),
                          secondaryText(h.pick("Higher values improve contrast over busy wallpapers",
                                               "调高可增强复杂壁纸下的文字清晰度"))),
               1);
  glassOpacitySlider_ = new QSlider(Qt::Horizontal);
  glassOpacitySlider_->setObjectName("glassOpacitySlider");
  glassOpacitySlider_->setRange(kMinGlassOpacity, kMaxGlassOpacity);
  glassOpacitySlider_->setValue(72);
  glassOpacitySlider_->setFixedWidth(148);
  QObject::connect(glassOpacitySlider_, &QSlider::valueChanged, [this](int) { onGlassOpacityChanged(); });
  r->addWidget(glassOpacitySlider_);
  glassOpacityValueLabel_ = new ToneLabel(opacityLabel(72), monospacedFont(12, Weight::medium), ToneLabel::secondary);
  glassOpacityValueLabel_->setObjectName("glassOpacityValueLabel");
  glassOpacityValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  glassOpacityValueLabel_->setFixedWidth(38);
  r->addWidget(glassOpacityValueLabel_);
  card1.stack->addLayout(r);
  page->addWidget(card1.card);

  // Density and the display switches.
  auto card2 = h.makeCard(10, 14);
  r = row(10);
  r->addWidget(h.makeSectionTitle(h.pick("Row Density", "列表密度")));
  flexibleSpace(r);
  densitySegment_ = segmented({h.pick("Compact", "紧凑"), h.pick("Default", "标准"), h.pick("Comfortable", "宽松")});
  densitySegment_->setObjectName("densitySegment");
  densitySegment_->onChanged = [this](int) { onDensityChanged(); };
  r->addWidget(densitySegment_);
  card2.stack->addLayout(r);
  struct SwitchText {
    PrefSwitch** field;
    const char* name;
    const char *titleEn, *titleZh, *subEn, *subZh;
  };
  const SwitchText switches[] = {
      {&showScopeBarSwitch_, "showScopeBarSwitch", "Show Section Headers", "显示结果分组标题", "Group results by category with subtle labels",
       "在搜索结果中按类别显示轻量分组标题"},
      {&showCalcHeroSwitch_, "showCalcHeroSwitch", "Large Calculator Card", "计算与换算结果卡片",
       "Show math, currency, and color results in an expanded card", "以大字号卡片展示算式结果、汇率与色值预览"},
      {&showKeycapFooterSwitch_, "showKeycapFooterSwitch", "Framed Keycaps in Footer", "底部提示使用键帽边框",
       "Draw bordered keycaps instead of quiet text hints", "开启后以按键边框展示快捷键，关闭则使用更安静的纯文字"},
  };
  for (const auto& s : switches) {
    card2.stack->addWidget(separator());
    auto sr = h.makeSwitchRow(h.pick(s.titleEn, s.titleZh), h.pick(s.subEn, s.subZh),
                              [this](bool) { onAppearancePrefChanged(); });
    sr.toggle->setObjectName(s.name);
    *s.field = sr.toggle;
    card2.stack->addWidget(sr.row);
  }
  page->addWidget(card2.card);

  // The panel's size and place.
  auto card3 = h.makeCard(8, 14);
  r = row(10);
  geometrySummaryLabel_ = secondaryText(QString());
  geometrySummaryLabel_->setObjectName("geometrySummaryLabel");
  r->addLayout(textColumn(h.makeSectionTitle(h.pick("Panel Position & Size", "窗口位置与尺寸")), geometrySummaryLabel_),
               1);
  auto* reset = h.makeButton(h.pick("Reset Layout", "恢复居中"), [this] { onResetPanelLayoutClicked(); });
  reset->setObjectName("resetPanelLayout");
  r->addWidget(reset);
  card3.stack->addLayout(r);
  page->addWidget(card3.card);

  return h.makePageDocument(page);
}

void AppearancePage::reload(PrefPageHost& h) {
  host_ = &h;
  const UserPreferences& p = h.prefs();
  appearanceModeSegment_->setSelectedSegment(appearanceSegment(p.appearanceMode));
  const std::uint32_t opacity = clampGlassOpacity(p.glassOpacity);
  {
    // Showing the stored value is no movement: nothing is applied or saved.
    const QSignalBlocker b(glassOpacitySlider_);
    glassOpacitySlider_->setValue(static_cast<int>(opacity));
  }
  glassOpacityValueLabel_->setText(opacityLabel(opacity));
  densitySegment_->setSelectedSegment(densitySegment(p.panelDensity));
  {
    const QSignalBlocker b1(showScopeBarSwitch_), b2(showCalcHeroSwitch_), b3(showKeycapFooterSwitch_);
    showScopeBarSwitch_->setChecked(p.showScopeBar);
    showCalcHeroSwitch_->setChecked(p.showCalcHeroCard);
    showKeycapFooterSwitch_->setChecked(p.showKeycapFooter);
  }
  geometrySummaryLabel_->setText(panelGeometrySummary(p.panelWidth, p.panelMaxRows, h.english()));
}

// One handler for the four controls: each change saves all four settings.
void AppearancePage::onAppearancePrefChanged() {
  PrefPageHost& h = *host_;
  UserPreferences& p = h.prefs();
  p.appearanceMode = appearanceModeForSegment(appearanceModeSegment_->selectedSegment());
  p.showScopeBar = showScopeBarSwitch_->isChecked();
  p.showCalcHeroCard = showCalcHeroSwitch_->isChecked();
  p.showKeycapFooter = showKeycapFooterSwitch_->isChecked();
  h.savePrefs(SettingsSection::appearance);
  // The theme has the saved mode now (the previous one after a failed save).
  h.deps().theme.applyAppearance(h.window());
}

// Live while the slider moves; saved once it has rested for a moment.
void AppearancePage::onGlassOpacityChanged() {
  PrefPageHost& h = *host_;
  const std::uint32_t v = clampGlassOpacity(glassOpacitySlider_->value());
  UserPreferences& p = h.prefs();
  p.glassOpacity = v;
  glassOpacityValueLabel_->setText(opacityLabel(v));
  const UserPreferences copy = p;
  h.deps().theme.apply(copy);
  if (!glassOpacitySaveTimer_) glassOpacitySaveTimer_ = h.deps().dispatcher.createTimer();
  glassOpacitySaveTimer_->start(kGlassOpacitySaveDelayMs, false, lifetime_.guard([this] { host_->savePrefs(SettingsSection::appearance); }));
}

void AppearancePage::onDensityChanged() {
  PrefPageHost& h = *host_;
  h.prefs().panelDensity = densityForSegment(densitySegment_->selectedSegment());
  h.savePrefs(SettingsSection::panel);
}

void AppearancePage::onResetPanelLayoutClicked() {
  PrefPageHost& h = *host_;
  if (h.deps().callbacks.onResetPanelLayout) h.deps().callbacks.onResetPanelLayout();
  h.reloadAll();
  h.deps().toast.show(h.pick("Panel layout reset", "已恢复默认位置与尺寸").toStdString(), "checkmark.circle.fill", 1.4);
}

}  // namespace

std::unique_ptr<PreferencesPage> makeAppearancePage() { return std::make_unique<AppearancePage>(); }

}  // namespace tessarin
