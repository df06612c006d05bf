// The General page: the launcher's shortcut, the scope shortcuts, the
// interface language, starting at login and three general switches.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <map>

#include "page_parts.h"
#include "tessarin/base/hotkey_slots.h"
#include "tessarin/platform/autostart.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/key_names.h"
#include "tessarin/platform/platform.h"
#include "tessarin/platform/relaunch.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/preferences/builders.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/general_logic.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"

namespace tessarin {
namespace {

using namespace page_parts;

QString qs(const std::string& s) { return QString::fromStdString(s); }

struct ScopeRowText {
  GlobalHotkeySlot slot;
  const char* english;
  const char* chinese;
};
constexpr ScopeRowText kScopeRows[] = {
    {GlobalHotkeySlot::clipboard, "Clipboard History", "剪贴板历史"},
    {GlobalHotkeySlot::fileSearch, "File Search", "文件搜索"},
    {GlobalHotkeySlot::windowSearch, "Window Search", "窗口搜索"},
    {GlobalHotkeySlot::snippets, "Snippets", "文本片段"},
    {GlobalHotkeySlot::workspaces, "Recent Projects", "开发项目"},
};

class GeneralPage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override;
  void reload(PrefPageHost& host) override;

 private:
  void buildHotkeyCard(QVBoxLayout* page);
  void buildScopeCard(QVBoxLayout* page);
  void buildLanguageCard(QVBoxLayout* page);
  void buildBackupCard(QVBoxLayout* page);

  void applyMainHotkey(std::uint32_t keyCode, std::uint32_t modifiers);
  void setScopeHotkey(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t modifiers);
  void clearScopeHotkey(GlobalHotkeySlot slot);
  void refreshScopeHotkeyButtons();
  void showMainHotkey(std::uint32_t keyCode, std::uint32_t modifiers);
  void setHint(const QString& text, bool conflict);
  QString usualHint() const;
  void showSummonKeyAvailability();
  void onToggleLoginItem(bool on);
  void onToggleGeneralPref();
  void onLanguageChanged(int index);
  void offerRelaunch();

  PrefPageHost* host_ = nullptr;
  std::unique_ptr<platform::LoginItem> loginItem_;
  HotkeyRecorderButton* hotkeyBtn_ = nullptr;
  ToneLabel* hotkeyHintLabel_ = nullptr;
  bool unavailableShown_ = false;  // the hint says the saved key is not registered
  QComboBox* languagePopUp_ = nullptr;
  std::map<GlobalHotkeySlot, HotkeyRecorderButton*> scopeHotkeyButtons_;
  std::map<GlobalHotkeySlot, TypePillView*> scopeConflictPills_;
  PrefSwitch* loginItemSwitch_ = nullptr;
  PrefSwitch* escClearSwitch_ = nullptr;
  PrefSwitch* autoAbcSwitch_ = nullptr;
  PrefSwitch* autoUpdateSwitch_ = nullptr;
  platform::Lifetime lifetime_;
};

QWidget* GeneralPage::build(PrefPageHost& host) {
  host_ = &host;
  loginItem_ = std::make_unique<platform::AutostartLoginItem>(host.deps().platform.paths.configHome,
                                                              platform::installedExecutablePath().value_or(""));
  auto* page = new QVBoxLayout;
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(14);
  buildHotkeyCard(page);
  buildScopeCard(page);
  buildLanguageCard(page);
  buildBackupCard(page);
  return host.makePageDocument(page);
}

void GeneralPage::buildHotkeyCard(QVBoxLayout* page) {
  PrefPageHost& h = *host_;
  auto card = h.makeCard(10, 14);
  auto* r = row(10);
  r->addWidget(h.makeSectionTitle(h.pick("Summon Hotkey", "呼出快捷键")));
  flexibleSpace(r);
  // A click starts recording, a second click cancels it (the button's own rule).
  hotkeyBtn_ = new HotkeyRecorderButton(h.deps().l10n);
  hotkeyBtn_->setObjectName("hotkeyBtn");
  hotkeyBtn_->setMinimumWidth(120);
  hotkeyBtn_->onHotkeyCaptured = lifetime_.guard([this](std::uint32_t k, std::uint32_t m) { applyMainHotkey(k, m); });
  r->addWidget(hotkeyBtn_);
  const QString reset = qs(linuxHotkeyDisplayString(kDefaultLauncherKeyCode, kDefaultLauncherModifiers));
  auto* resetButton = h.makeButton(h.pick("Reset ", "恢复 ") + reset,
                                   [this] { applyMainHotkey(kDefaultLauncherKeyCode, kDefaultLauncherModifiers); },
                                   /*regular=*/true);
  resetButton->setObjectName("resetLauncherHotkey");
  r->addWidget(resetButton);
  card.stack->addLayout(r);
  hotkeyHintLabel_ = new ToneLabel(usualHint(), systemFont(11.5), ToneLabel::secondary);
  hotkeyHintLabel_->setObjectName("hotkeyHintLabel");
  hotkeyHintLabel_->setWordWrap(true);
  card.stack->addWidget(hotkeyHintLabel_);
  page->addWidget(card.card);
}

void GeneralPage::buildScopeCard(QVBoxLayout* page) {
  PrefPageHost& h = *host_;
  auto card = h.makeCard(8, 14);
  auto* header = row(8);
  header->addWidget(h.makeSectionTitle(h.pick("Direct Shortcuts", "直达快捷键")));
  flexibleSpace(header);
  const QString preset = qs(linuxHotkeyDisplayString(kClipboardPresetKeyCode, kClipboardPresetModifiers));
  auto* presetButton = h.makeButton(h.pick("Set Clipboard ", "剪贴板设为 ") + preset, [this] {
    setScopeHotkey(GlobalHotkeySlot::clipboard, kClipboardPresetKeyCode, kClipboardPresetModifiers);
  });
  presetButton->setObjectName("presetClipboardHotkey");
  header->addWidget(presetButton);
  card.stack->addLayout(header);
  const SystemColors colors = SystemColors::forAppearance(false);
  for (const auto& rowText : kScopeRows) {
    const GlobalHotkeySlot slot = rowText.slot;
    const QString id = QString::fromLatin1(globalHotkeySlotLogName(slot));
    card.stack->addWidget(separator());
    auto* r = row(8);
    r->addWidget(new ToneLabel(h.pick(rowText.english, rowText.chinese), systemFont(12.5), ToneLabel::label));
    auto* pill = new TypePillView(h.pick("In Use", "已被占用"), colors.orange, 10);
    pill->setFixedSize(pill->intrinsicSize());
    pill->hide();
    pill->setObjectName("scopeConflict." + id);
    scopeConflictPills_[slot] = pill;
    r->addWidget(pill);
    flexibleSpace(r);
    auto* rec = new HotkeyRecorderButton(h.deps().l10n);
    rec->setObjectName("scopeHotkey." + id);
    rec->setMinimumWidth(112);
    rec->onHotkeyCaptured = lifetime_.guard([this, slot](std::uint32_t k, std::uint32_t m) { setScopeHotkey(slot, k, m); });
    scopeHotkeyButtons_[slot] = rec;
    r->addWidget(rec);
    auto* clear = h.makeButton(h.pick("Clear", "清除"), [this, slot] { clearScopeHotkey(slot); });
    clear->setObjectName("scopeClear." + id);
    r->addWidget(clear);
    card.stack->addLayout(r);
  }
  page->addWidget(card.card);
}

void GeneralPage::buildLanguageCard(QVBoxLayout* page) {
  PrefPageHost& h = *host_;
  auto card = h.makeCard(10, 14);
  auto* r = row(10);
  r->addLayout(textColumn(h.makeSectionTitle(h.pick("Language", "界面语言")),
                          secondaryText(h.pick("Relaunch to apply language changes", "切换语言后重启应用即可生效"))),
               1);
  languagePopUp_ = new QComboBox;
  languagePopUp_->setObjectName("languagePopUp");
  languagePopUp_->addItems({h.pick("System Default", "跟随系统"), QStringLiteral("简体中文"), QStringLiteral("English")});
  QObject::connect(languagePopUp_, &QComboBox::activated, [this](int index) { onLanguageChanged(index); });
  r->addWidget(languagePopUp_);
  card.stack->addLayout(r);

  struct SwitchText {
    PrefSwitch** field;
    const char* name;
    const char *titleEn, *titleZh, *subEn, *subZh;
    bool login;
  };
  const SwitchText switches[] = {
      {&loginItemSwitch_, "loginItemSwitch", "Launch at Login", "登录时自动启动", "Start quietly in the background when you log in",
       "登录后在后台静默待命", true},
      {&escClearSwitch_, "escClearSwitch", "First Esc Clears Query", "首次按 Esc 清空搜索词", "Press Esc again to dismiss the search bar",
       "清空后再按一次 Esc 关闭窗口", false},
      {&autoAbcSwitch_, "autoAbcSwitch", "Switch to English Input on Summon", "呼出时自动切换为英文输入法",
       "Useful for pinyin initials and command prefixes", "便于输入拼音首字母或命令前缀", false},
      {&autoUpdateSwitch_, "autoUpdateSwitch", "Automatically Check for Updates", "自动检查更新",
       "Disable for zero background network activity", "关闭后不会在后台联网检查，可随时手动检查", false},
  };
  for (const auto& s : switches) {
    card.stack->addWidget(separator());
    const bool login = s.login;
    auto sr = h.makeSwitchRow(h.pick(s.titleEn, s.titleZh), h.pick(s.subEn, s.subZh), [this, login](bool on) {
      if (login) onToggleLoginItem(on);
      else onToggleGeneralPref();
    });
    sr.toggle->setObjectName(s.name);
    *s.field = sr.toggle;
    card.stack->addWidget(sr.row);
  }
  page->addWidget(card.card);
}

void GeneralPage::buildBackupCard(QVBoxLayout* page) {
  PrefPageHost& h = *host_;
  auto card = h.makeCard(10, 14);
  auto* header = row(8);
  header->addLayout(textColumn(h.makeSectionTitle(h.pick("Backup & Restore", "配置备份与恢复")),
                               secondaryText(h.pick("Export settings, exclusions, aliases, and snippets (excludes clipboard)",
                                                    "导出偏好设置、排除规则、别名与片段（不含剪贴板与索引）"))),
                    1);
  auto* exportButton = h.makeButton(h.pick("Export…", "导出…"), [this] { exportBackup(*host_); });
  exportButton->setObjectName("exportBackup");
  header->addWidget(exportButton);
  auto* importButton = h.makeButton(h.pick("Import…", "导入…"), [this] { importBackup(*host_); });
  importButton->setObjectName("importBackup");
  header->addWidget(importButton);
  card.stack->addLayout(header);

  struct ResetRow {
    const char* name;
    const char *titleEn, *titleZh, *subEn, *subZh, *buttonEn, *buttonZh;
    void (*action)(PrefPageHost&);
    bool destructive;
  };
  const ResetRow rows[] = {
      {"resetSearchHistory", "Reset Search History", "清空搜索排序记录",
       "Clears learned ranking history; custom aliases stay intact", "清除历史使用频率统计，自定义别名保留", "Reset",
       "清空", resetSearchHistory, false},
      {"resetAllSettings", "Reset All Settings", "恢复默认设置", "Restores the Alt+Space shortcut and default settings",
       "恢复快捷键为 Alt+Space 并还原默认索引目录", "Reset", "恢复默认", resetAllSettings, true},
  };
  for (const auto& rr : rows) {
    card.stack->addWidget(separator());
    auto* r = row(10);
    auto* title = new ToneLabel(h.pick(rr.titleEn, rr.titleZh), systemFont(13, Weight::medium),
                                rr.destructive ? ToneLabel::alert : ToneLabel::label);
    r->addLayout(textColumn(title, secondaryText(h.pick(rr.subEn, rr.subZh))), 1);
    auto action = rr.action;
    auto* button = h.makeButton(h.pick(rr.buttonEn, rr.buttonZh), [this, action] { action(*host_); });
    button->setObjectName(rr.name);
    if (rr.destructive) followTitleColor(button, [](bool dark) { return SystemColors::forAppearance(dark).red; });
    r->addWidget(button);
    card.stack->addLayout(r);
  }
  page->addWidget(card.card);
}

void GeneralPage::reload(PrefPageHost& host) {
  host_ = &host;
  const UserPreferences& p = host.prefs();
  showMainHotkey(p.hotkeyKeyCode, p.hotkeyModifiers);
  showSummonKeyAvailability();
  {
    const QSignalBlocker b1(loginItemSwitch_), b2(escClearSwitch_), b3(autoAbcSwitch_), b4(autoUpdateSwitch_);
    loginItemSwitch_->setChecked(loginItem_->isEnabled());
    escClearSwitch_->setChecked(p.escClearsFirst);
    autoAbcSwitch_->setChecked(p.autoSwitchAbcIme);
    autoUpdateSwitch_->setChecked(p.autoCheckUpdates);
  }
  {
    const QSignalBlocker b(languagePopUp_);
    languagePopUp_->setCurrentIndex(languageMenuIndex(p.appLanguage));
  }
  refreshScopeHotkeyButtons();
}

QString GeneralPage::usualHint() const {
  return host_->pick("Click to record a new shortcut. A combination your desktop already uses (such as Super+Space) "
                     "must first be released in its keyboard shortcut settings.",
                     "点击按钮录制新的组合键。如需使用桌面已占用的组合键（例如 Super+Space），请先在桌面的键盘快捷键设置中释放。");
}

// The saved key is shown as set only while it is registered; the note goes
// when it is (a later save, another program letting it go).
void GeneralPage::showSummonKeyAvailability() {
  PrefPageHost& h = *host_;
  const auto& registered = h.deps().registeredKeys;
  if (!registered) return;
  const UserPreferences& p = h.prefs();
  if (const auto note = summonKeyUnavailableText({p.hotkeyKeyCode, p.hotkeyModifiers},
                                                 registered(GlobalHotkeySlot::mainLauncher), h.english())) {
    setHint(qs(*note), true);
    unavailableShown_ = true;
  } else if (unavailableShown_) {
    setHint(usualHint(), false);
    unavailableShown_ = false;
  }
}

void GeneralPage::setHint(const QString& text, bool conflict) {
  unavailableShown_ = false;
  hotkeyHintLabel_->setText(text);
  hotkeyHintLabel_->setTone(conflict ? ToneLabel::alert : ToneLabel::secondary);
}

// Stops recording without restoring; the combination becomes the title the
// next cancelled recording comes back to.
void GeneralPage::showMainHotkey(std::uint32_t keyCode, std::uint32_t modifiers) {
  hotkeyBtn_->stopRecording(false);
  const QString title = qs(linuxHotkeyDisplayString(keyCode, modifiers));
  hotkeyBtn_->setText(title);
  hotkeyBtn_->setPreviousTitle(title);
}

// The program registers the saved key and says what it got.
void GeneralPage::applyMainHotkey(std::uint32_t keyCode, std::uint32_t modifiers) {
  PrefPageHost& h = *host_;
  UserPreferences& p = h.prefs();
  const std::uint32_t oldKey = p.hotkeyKeyCode, oldMods = p.hotkeyModifiers;
  p.hotkeyKeyCode = keyCode;
  p.hotkeyModifiers = modifiers;
  if (!h.savePrefs(SettingsSection::mainHotkey)) {
    p.hotkeyKeyCode = oldKey;
    p.hotkeyModifiers = oldMods;
    showMainHotkey(oldKey, oldMods);
    return;
  }
  const auto& outcome = h.deps().settings.lastApplied().mainHotkey;
  if (outcome && outcome->configuredInForce) {
    showMainHotkey(keyCode, modifiers);
    const QString shown = qs(linuxHotkeyDisplayString(keyCode, modifiers));
    setHint(h.pick("Shortcut updated to ", "已更新快捷键为 ") + shown + h.pick(".", "。"), false);
    return;
  }
  // Taken: the key still in force is the one kept and shown.
  if (outcome && outcome->registered) {
    p.hotkeyKeyCode = outcome->keyCode;
    p.hotkeyModifiers = outcome->modifiers;
  } else {
    p.hotkeyKeyCode = oldKey;
    p.hotkeyModifiers = oldMods;
  }
  h.savePrefs({});
  showMainHotkey(p.hotkeyKeyCode, p.hotkeyModifiers);
  setHint(h.pick("This shortcut is already in use by the desktop or another app.",
                 "该组合键已被系统或其他应用占用，请先释放冲突快捷键。"),
          true);
}

// The scope keys are registered by the program when it applies the saved
// settings, so the refresh after saving sees the new conflicts.
void GeneralPage::setScopeHotkey(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t modifiers) {
  UserPreferences& p = host_->prefs();
  p.scopeHotkeys = withScopeBinding(p.scopeHotkeys, globalHotkeySlotLogName(slot), keyCode, modifiers);
  host_->savePrefs(SettingsSection::scopeHotkeys);
  refreshScopeHotkeyButtons();
}

void GeneralPage::clearScopeHotkey(GlobalHotkeySlot slot) {
  UserPreferences& p = host_->prefs();
  p.scopeHotkeys = withoutScopeBinding(p.scopeHotkeys, globalHotkeySlotLogName(slot));
  host_->savePrefs(SettingsSection::scopeHotkeys);
  refreshScopeHotkeyButtons();
}

void GeneralPage::refreshScopeHotkeyButtons() {
  PrefPageHost& h = *host_;
  const auto conflicts = h.deps().hotkeyConflicts ? h.deps().hotkeyConflicts() : std::map<GlobalHotkeySlot, bool>{};
  for (auto& [slot, button] : scopeHotkeyButtons_) {
    button->stopRecording(false);
    const auto title = scopeButtonTitle(h.prefs().scopeHotkeys, globalHotkeySlotLogName(slot));
    const QString text = title ? qs(*title) : h.pick("Record", "点击录制");
    button->setText(text);
    button->setPreviousTitle(text);
    const auto c = conflicts.find(slot);
    scopeConflictPills_[slot]->setVisible(c != conflicts.end() && c->second);
  }
}

void GeneralPage::onToggleLoginItem(bool on) {
  PrefPageHost& h = *host_;
  std::string error;
  if (loginItem_->setEnabled(on, &error)) return;
  {
    const QSignalBlocker b(loginItemSwitch_);
    loginItemSwitch_->setChecked(loginItem_->isEnabled());
  }
  h.showInfoAlert(h.pick("Could Not Update the Autostart Entry", "无法更改自启动项"),
                  h.pick("Tessarin could not change its entry in the autostart folder (~/.config/autostart). Check "
                         "that the folder is writable, or manage it in your desktop's Startup Applications settings.",
                         "Tessarin 无法更改自启动文件夹（~/.config/autostart）中的启动项。请检查该文件夹是否可写，"
                         "或在桌面的「启动应用程序」设置中管理。"));
}

void GeneralPage::onToggleGeneralPref() {
  UserPreferences& p = host_->prefs();
  // The panel reads the first two when it uses them; only the update check is applied.
  const bool updatesChanged = p.autoCheckUpdates != autoUpdateSwitch_->isChecked();
  p.escClearsFirst = escClearSwitch_->isChecked();
  p.autoSwitchAbcIme = autoAbcSwitch_->isChecked();
  p.autoCheckUpdates = autoUpdateSwitch_->isChecked();
  host_->savePrefs(updatesChanged ? SettingsSections(SettingsSection::updates) : SettingsSections());
}

void GeneralPage::onLanguageChanged(int index) {
  PrefPageHost& h = *host_;
  const std::string language = languageForMenuIndex(index);
  if (language == h.prefs().appLanguage) return;
  h.prefs().appLanguage = language;
  // Not saved: a relaunch would come back in the old language.
  if (!h.savePrefs({})) return;
  if (h.deps().callbacks.onLanguageChanged) h.deps().callbacks.onLanguageChanged(language);
  offerRelaunch();
}

// Asked in the language just applied.
void GeneralPage::offerRelaunch() {
  PrefPageHost& h = *host_;
  auto relaunch = h.deps().callbacks.onRelaunch;
  h.askThen(h.pick("Relaunch to Apply Language?", "重新打开以切换语言？"),
            h.pick("Relaunch Tessarin now so all windows and menus update cleanly.",
                   "立即重新打开 Tessarin 即可将所有窗口与菜单切换为新语言。"),
            h.pick("Relaunch Now", "立即重启"), h.pick("Later", "稍后"), [relaunch] {
              if (relaunch) relaunch();
            });
}

}  // namespace

std::unique_ptr<PreferencesPage> makeGeneralPage() { return std::make_unique<GeneralPage>(); }

}  // namespace tessarin
