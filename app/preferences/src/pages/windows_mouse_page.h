#pragma once
// The Windows & Mouse page: the input-access banner, the window switcher,
// tiling with its eighteen shortcuts, window layout snapshots and external
// mouse scrolling. The tiling and layout cards live in windows_mouse_tiling.cpp.
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/preferences/page_host.h"
#include "tessarin/preferences/windows_mouse_rules.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace tessarin {

class HotkeyRecorderButton;
class PrefStatusBannerView;
class PrefSwitch;
class PrefTableView;
class SegmentedControl;
class SwitcherModeCardView;

// A state symbol of a banner, drawn in its tone's colour.
class BannerSymbol final : public QWidget {
 public:
  explicit BannerSymbol(QWidget* parent = nullptr);
  void set(const QString& name, const QColor& color);
  const QString& symbol() const { return name_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  QColor color_;
};

// A status banner: symbol, label and its buttons.
struct PageBanner {
  PrefStatusBannerView* view = nullptr;
  BannerSymbol* icon = nullptr;
  QLabel* label = nullptr;
  QHBoxLayout* row = nullptr;
};

class WindowsMousePage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override;
  void reload(PrefPageHost& host) override;

 private:
  UserPreferences& prefs() { return host_->prefs(); }
  QString pick(const char* en, const char* zh) const { return host_->pick(en, zh); }
  bool english() const { return host_->english(); }
  bool inputTrusted() const;
  std::optional<std::string> conflictWarning(ConflictCategory category) const;

  // ---- building blocks ----
  // Named `name`, its symbol and label `iconName` and `labelName`.
  PageBanner makeBanner(int vertical, int horizontal, double fontSize, const char* name, const char* iconName,
                        const char* labelName);
  void showBanner(const PageBanner& b, const BannerState& state);
  QWidget* textColumn(const QString& title, const QString& description, bool sectionTitle = false);
  // A separator, then a switch row named `name`.
  PrefSwitch* addSwitchRow(QVBoxLayout* stack, const char* name, const QString& title, const QString& subtitle,
                           std::function<void(bool on)> onToggle);
  // A row without margins: `lead` (stretched, or followed by a spacer), then
  // `trailing` at their own sizes, all vertically centred.
  QWidget* makeRow(int spacing, QWidget* lead, std::initializer_list<QWidget*> trailing, bool stretchLead = true);
  QPushButton* button(const char* name, const QString& title, std::function<void()> onClick);
  TableWell tableWell(PrefTable table, const char* tableName, const char* emptyName);
  // Button text in the accent colour.
  static void tintWithAccent(QWidget* w);

  // ---- the cards ----
  QWidget* buildAccessBanner();
  QWidget* buildSwitcherCard();
  QWidget* buildTilingCard();
  QWidget* buildLayoutsCard();
  QWidget* buildMouseCard();

  // ---- switcher ----
  void onToggleSwitcherPref();
  void onToggleSwitcherCmdTab(bool on);
  void updateSwitcherDependentSwitches();
  void selectSwitcherStyle(const QString& mode);
  void showSwitcherStyle(const QString& mode);
  void refreshAccessibilityBanner();
  void onRefreshAxStatus();

  // ---- tiling and mouse switches ----
  void onToggleTilingMousePref();
  void onMouseSmoothPresetChanged(int segment);
  void onAddMouseExcludedApp();
  void onRemoveMouseExcludedApp();
  void showExcludedApps();
  void refreshMouseBanner();
  void onRefreshMouseStatus();
  void reapplyAndRefresh();

  // ---- tiling ----
  void onTilingGapChanged(int sliderValue);
  void showTilingGap(std::uint32_t gap);
  void onToggleTilingDisclosure();
  void onResetTilingHotkeys();
  void onToggleSingleTilingHotkey(const std::string& cmdId, bool on);
  void setTilingOverride(const std::string& cmdId, std::uint32_t keyCode, std::uint32_t modifiers, bool enabled);
  void refreshTilingOverrideRows();
  void refreshTilingConflictBanner();
  void reloadTiling();

  // ---- layouts ----
  void onCaptureLayoutClicked();
  void onApplySelectedLayout();
  void onDeleteSelectedLayout();
  void showLayouts();

  PrefPageHost* host_ = nullptr;

  PageBanner axBanner_;
  PrefSwitch* switcherEnable_ = nullptr;
  PrefSwitch* switcherCmdTab_ = nullptr;
  PrefSwitch* switcherQuick_ = nullptr;
  PrefSwitch* switcherMinimized_ = nullptr;
  PrefSwitch* switcherCurrentSpace_ = nullptr;
  std::vector<SwitcherModeCardView*> modeCards_;  // "cards", "list"

  PageBanner tilingBanner_;
  PrefSwitch* tilingHotkeys_ = nullptr;
  PrefSwitch* tilingCycle_ = nullptr;
  PrefSwitch* tilingDragSnap_ = nullptr;
  QSlider* gapSlider_ = nullptr;
  QLabel* gapValue_ = nullptr;
  QPushButton* disclosure_ = nullptr;
  QWidget* customContainer_ = nullptr;
  bool customExpanded_ = false;
  std::map<std::string, PrefSwitch*> overrideSwitches_;
  std::map<std::string, HotkeyRecorderButton*> overrideButtons_;

  QLineEdit* layoutName_ = nullptr;
  PrefTableView* layoutTable_ = nullptr;
  QLabel* layoutEmpty_ = nullptr;

  PageBanner mouseBanner_;
  PrefSwitch* mouseReverseV_ = nullptr;
  PrefSwitch* mouseReverseH_ = nullptr;
  PrefSwitch* mouseSmooth_ = nullptr;
  SegmentedControl* smoothPreset_ = nullptr;
  PrefTableView* excludedTable_ = nullptr;
  QLabel* excludedEmpty_ = nullptr;
};

}  // namespace tessarin
