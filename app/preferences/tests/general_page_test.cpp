// The General page over a fake engine: the launcher's shortcut, the scope
// shortcuts with their conflict marks, the login item, the language and the
// relaunch offer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/pages.h"
#include "single_page_fixture.h"
#include "tessarin/views/style.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// The General page alone in a window over fakes; the program's side of the
// callbacks as the shell has it: saved scope keys are registered again, and
// a language change applies L10n.
struct GeneralPageTest : testing::SinglePageFixture {
  explicit GeneralPageTest(const std::string& language = "en", bool make = true)
      : SinglePageFixture(language, makeGeneralPage) {
    h.fp.platform.paths.configHome = h.data.path() + "/config";
    h.onApplied = [this](const UserPreferences& p) { h.hotkeys->applyScopeBindings(p.scopeHotkeys); };
    h.callbacks.onLanguageChanged = [this](const std::string& setting) {
      languages.push_back(setting);
      h.l10n.apply(setting);
    };
    h.callbacks.onRelaunch = [this] { ++relaunches; };
    if (make) open();
  }
  HotkeyRecorderButton* recorder(const char* name) { return find<HotkeyRecorderButton>(name); }
  QString hint() { return find<QLabel>("hotkeyHintLabel")->text(); }
  bool hintIsRed() {
    return find<QLabel>("hotkeyHintLabel")->palette().color(QPalette::WindowText) ==
           SystemColors::forAppearance(isDarkAppearance(h.window->window())).red;
  }
  void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  void record(HotkeyRecorderButton* b, Qt::Key key, Qt::KeyboardModifiers mods) {
    click(b);
    ASSERT_TRUE(b->isRecording());
    QTest::keyClick(b, key, mods);
  }
  void chooseLanguage(int item) {
    auto* popUp = find<QComboBox>("languagePopUp");
    popUp->setCurrentIndex(item);
    Q_EMIT popUp->activated(item);
  }

  std::vector<std::string> languages;
  int relaunches = 0;
};

TEST(GeneralPage, ShowsTheStoredSettings) {
  struct Case {
    const char* language;
    int item;
  };
  for (const Case c : {Case{"system", 0}, Case{"zh", 0}, Case{"zh-Hans", 1}, Case{"en", 2}}) {
    GeneralPageTest t("en", false);
    t.h.engine->prefs.appLanguage = c.language;
    t.h.engine->prefs.hotkeyKeyCode = 40;
    t.h.engine->prefs.hotkeyModifiers = 0x1800;
    t.h.engine->prefs.escClearsFirst = true;
    t.h.engine->prefs.autoCheckUpdates = true;
    t.h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("file", 3, 0x100, true),
                                      HotkeyBindingRecord("window", 13, 0, true),
                                      HotkeyBindingRecord("snippet", 1, 0x900, false)};
    t.open();
    EXPECT_EQ(t.find<QComboBox>("languagePopUp")->currentIndex(), c.item) << c.language;
    EXPECT_EQ(t.recorder("hotkeyBtn")->text(), "Ctrl+Alt+K");
    EXPECT_EQ(t.recorder("hotkeyBtn")->previousTitle(), "Ctrl+Alt+K");
    EXPECT_EQ(t.recorder("scopeHotkey.file")->text(), "Super+F");
    EXPECT_EQ(t.recorder("scopeHotkey.window")->text(), "Record");   // no modifier
    EXPECT_EQ(t.recorder("scopeHotkey.snippet")->text(), "Record");  // disabled
    EXPECT_EQ(t.recorder("scopeHotkey.clipboard")->text(), "Record");
    EXPECT_TRUE(t.find<PrefSwitch>("escClearSwitch")->isChecked());
    EXPECT_FALSE(t.find<PrefSwitch>("autoAbcSwitch")->isChecked());
    EXPECT_TRUE(t.find<PrefSwitch>("autoUpdateSwitch")->isChecked());
    EXPECT_FALSE(t.find<PrefSwitch>("loginItemSwitch")->isChecked());
    EXPECT_TRUE(t.h.engine->saved.empty()) << "showing saves nothing";
  }
}

TEST(GeneralPage, RecordedLauncherShortcutIsRegisteredAndSaved) {
  GeneralPageTest t;
  auto* button = t.recorder("hotkeyBtn");
  t.record(button, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_EQ(t.h.engine->saved[0].hotkeyKeyCode, 40u);
  EXPECT_EQ(t.h.engine->saved[0].hotkeyModifiers, 0x1800u);
  EXPECT_EQ(t.h.updates, 1);
  EXPECT_EQ(t.h.hotkeys->registeredBindings()[1], std::make_pair(40u, 0x1800u));
  EXPECT_EQ(t.h.hotkeys->currentKeyCode(), 40u);
  EXPECT_EQ(t.h.hotkeys->currentModifiers(), 0x1800u);
  EXPECT_FALSE(button->isRecording());
  EXPECT_EQ(button->text(), "Ctrl+Alt+K");
  EXPECT_EQ(button->previousTitle(), "Ctrl+Alt+K");
  EXPECT_EQ(t.hint(), "Shortcut updated to Ctrl+Alt+K.");

  // Back to Alt+Space with the reset button.
  t.click(t.find<QPushButton>("resetLauncherHotkey"));
  ASSERT_EQ(t.h.engine->saved.size(), 2u);
  EXPECT_EQ(t.h.engine->saved[1].hotkeyKeyCode, 49u);
  EXPECT_EQ(t.h.engine->saved[1].hotkeyModifiers, 0x800u);
  EXPECT_EQ(t.h.hotkeys->registeredBindings()[1], std::make_pair(49u, 0x800u));
  EXPECT_EQ(button->text(), "Alt+Space");
}

TEST(GeneralPage, TakenLauncherShortcutIsReportedAndNotKept) {
  GeneralPageTest t;
  t.h.fp.hotkeys->taken = {{40, 0x1800}};
  auto* button = t.recorder("hotkeyBtn");
  t.record(button, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  // The program tried the key once; the settings end with the key in force.
  EXPECT_EQ(t.h.updates, 1);
  ASSERT_FALSE(t.h.engine->saved.empty());
  EXPECT_EQ(t.h.engine->saved.back().hotkeyKeyCode, 49u);
  EXPECT_EQ(t.h.engine->saved.back().hotkeyModifiers, 0x800u);
  // The stored combination is back in force and on the button.
  EXPECT_EQ(t.h.hotkeys->registeredBindings()[1], std::make_pair(49u, 0x800u));
  EXPECT_EQ(t.h.hotkeys->currentKeyCode(), 49u);
  EXPECT_EQ(t.h.window->prefs().hotkeyKeyCode, 49u);
  EXPECT_EQ(button->text(), "Alt+Space");
  EXPECT_FALSE(button->isRecording());
  EXPECT_EQ(t.hint(), "This shortcut is already in use by the desktop or another app.");
  EXPECT_TRUE(t.hintIsRed());
  // A later free combination clears the warning.
  t.record(button, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(t.hint(), "Shortcut updated to Ctrl+K.");
  EXPECT_FALSE(t.hintIsRed());
}

// A saved key another program holds is not shown as set: the card says so
// and names the key that works, until a save registers the saved key.
TEST(GeneralPage, ASummonKeyHeldElsewhereIsSaidUnavailableUntilItIsRegistered) {
  struct Case {
    const char* language;
    QString note, updated;
  } cases[] = {
      {"en", "Ctrl+Alt+K is unavailable: another program holds it. Alt+Space opens the panel instead.",
       "Click to record a new shortcut."},
      {"zh-Hans", QString::fromUtf8("快捷键 Ctrl+Alt+K 不可用：已被其他程序占用。目前请用 Alt+Space 打开面板。"),
       QString::fromUtf8("点击按钮录制新的组合键。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    GeneralPageTest t(c.language, false);
    t.h.engine->prefs.appLanguage = c.language;
    t.h.engine->prefs.hotkeyKeyCode = 40;
    t.h.engine->prefs.hotkeyModifiers = 0x1800;
    // Start-up got Alt+Space in its place.
    t.h.fp.hotkeys->taken = {{40, 0x1800}};
    registerMainHotkey(*t.h.hotkeys, 40, 0x1800);
    t.open();
    EXPECT_EQ(t.recorder("hotkeyBtn")->text(), "Ctrl+Alt+K");
    EXPECT_EQ(t.hint(), c.note);
    EXPECT_TRUE(t.hintIsRed());
    // The other program lets it go; a save (from any page) registers it.
    t.h.fp.hotkeys->taken.clear();
    registerMainHotkey(*t.h.hotkeys, 40, 0x1800);
    t.h.reload();
    EXPECT_TRUE(t.hint().startsWith(c.updated)) << t.hint().toStdString();
    EXPECT_FALSE(t.hintIsRed());
  }
}

// Nothing tells the program when another one lets a key go: each reload of
// the window tries the held keys again, and the card and the pills follow.
TEST(GeneralPage, AReloadTriesTheHeldKeysAgainAndTheCardFollows) {
  GeneralPageTest t("en", false);
  // As the shell does it.
  t.h.callbacks.retryTakenHotkeys = [&t] {
    const UserPreferences* p = t.h.settings->current();
    retryTakenMainHotkey(*t.h.hotkeys, p->hotkeyKeyCode, p->hotkeyModifiers);
    retryTakenScopeHotkeys(*t.h.hotkeys, p->scopeHotkeys);
  };
  t.h.engine->prefs.hotkeyKeyCode = 40;
  t.h.engine->prefs.hotkeyModifiers = 0x1800;
  t.h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("file", 3, 0x100, true)};
  // Start-up found both held.
  t.h.fp.hotkeys->taken = {{40, 0x1800}, {3, 0x100}};
  registerMainHotkey(*t.h.hotkeys, 40, 0x1800);
  t.h.hotkeys->applyScopeBindings(t.h.engine->prefs.scopeHotkeys);
  t.open();
  const QString held = "Ctrl+Alt+K is unavailable: another program holds it. Alt+Space opens the panel instead.";
  EXPECT_EQ(t.hint(), held);
  EXPECT_FALSE(t.find<QWidget>("scopeConflict.file")->isHidden());
  t.h.reload();  // still held
  EXPECT_EQ(t.hint(), held);
  EXPECT_FALSE(t.find<QWidget>("scopeConflict.file")->isHidden());

  t.h.fp.hotkeys->taken.clear();
  t.h.reload();
  EXPECT_EQ(registeredSlotKeys(*t.h.hotkeys, GlobalHotkeySlot::mainLauncher), std::make_pair(40u, 0x1800u));
  EXPECT_TRUE(t.hint().startsWith("Click to record a new shortcut.")) << t.hint().toStdString();
  EXPECT_FALSE(t.hintIsRed());
  EXPECT_TRUE(t.find<QWidget>("scopeConflict.file")->isHidden());
  EXPECT_EQ(t.recorder("hotkeyBtn")->text(), "Ctrl+Alt+K");
}

TEST(GeneralPage, ScopeShortcutsAreStoredClearedAndMarkedWhenTaken) {
  GeneralPageTest t("en", false);
  t.h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("clipboard", 1, 0x100, true),
                                    HotkeyBindingRecord("file", 3, 0x100, true),
                                    HotkeyBindingRecord("clipboard", 2, 0x100, false)};
  t.h.fp.hotkeys->taken = {{9u, 0x300}};
  t.open();
  auto* pill = t.find<QWidget>("scopeConflict.clipboard");
  EXPECT_TRUE(pill->isHidden());

  // The preset replaces every clipboard entry wherever it stood; it is taken here.
  t.click(t.find<QPushButton>("presetClipboardHotkey"));
  ASSERT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_EQ(t.h.engine->saved[0].scopeHotkeys,
            (std::vector<HotkeyBindingRecord>{HotkeyBindingRecord("file", 3, 0x100, true),
                                              HotkeyBindingRecord("clipboard", 9, 0x300, true)}));
  EXPECT_EQ(t.recorder("scopeHotkey.clipboard")->text(), "Shift+Super+V");
  EXPECT_FALSE(pill->isHidden()) << "saved all the same, and marked in use";
  EXPECT_TRUE(t.find<QWidget>("scopeConflict.file")->isHidden());

  // Recording another row stores its binding at the end.
  t.record(t.recorder("scopeHotkey.workspace"), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(t.h.engine->saved.back().scopeHotkeys.back(), HotkeyBindingRecord("workspace", 35, 0x1200, true));
  EXPECT_EQ(t.recorder("scopeHotkey.workspace")->text(), "Ctrl+Shift+P");

  // Clearing removes the row's entries; the others keep their order.
  t.click(t.find<QPushButton>("scopeClear.clipboard"));
  EXPECT_EQ(t.h.engine->saved.back().scopeHotkeys,
            (std::vector<HotkeyBindingRecord>{HotkeyBindingRecord("file", 3, 0x100, true),
                                              HotkeyBindingRecord("workspace", 35, 0x1200, true)}));
  EXPECT_EQ(t.recorder("scopeHotkey.clipboard")->text(), "Record");
  EXPECT_TRUE(pill->isHidden());
  // Clearing a row without an entry saves the list unchanged.
  const auto before = t.h.engine->saved.size();
  t.click(t.find<QPushButton>("scopeClear.snippet"));
  EXPECT_EQ(t.h.engine->saved.size(), before + 1);
  EXPECT_EQ(t.h.engine->saved.back().scopeHotkeys, t.h.engine->saved[before - 1].scopeHotkeys);
}

TEST(GeneralPage, LoginSwitchWritesAndRemovesTheAutostartEntry) {
  GeneralPageTest t;
  const fs::path entry = t.h.fp.platform.paths.configHome + "/autostart/com.tessarin.app.desktop";
  auto* login = t.find<PrefSwitch>("loginItemSwitch");
  t.click(login);
  EXPECT_TRUE(login->isChecked());
  ASSERT_TRUE(fs::exists(entry));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(" --login-item\n"), std::string::npos) << text;
  t.h.reload();
  EXPECT_TRUE(login->isChecked()) << "on exactly while the entry exists";

  t.click(login);
  EXPECT_FALSE(login->isChecked());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(t.h.dialogs->count("info"), 0);
  EXPECT_TRUE(t.h.engine->saved.empty()) << "the login item is no setting";

  // A hidden entry (turned off by the desktop) shows as off.
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=tessarin --login-item\nHidden=true\n";
  t.h.reload();
  EXPECT_FALSE(login->isChecked());
}

TEST(GeneralPage, LoginSwitchThatCannotWriteSaysSoAndShowsTheRealState) {
  GeneralPageTest t;
  fs::create_directories(t.h.fp.platform.paths.configHome);
  std::ofstream(t.h.fp.platform.paths.configHome + "/autostart") << "a file, not a folder";
  auto* login = t.find<PrefSwitch>("loginItemSwitch");
  t.click(login);
  EXPECT_FALSE(login->isChecked());
  ASSERT_EQ(t.h.dialogs->count("info"), 1);
  EXPECT_EQ(t.h.dialogs->last("info")->title, "Could Not Update the Autostart Entry");
  EXPECT_NE(t.h.dialogs->last("info")->message.indexOf("autostart"), -1);
}

TEST(GeneralPage, GeneralSwitchesSaveAllThreeAtOnce) {
  GeneralPageTest t;
  t.click(t.find<PrefSwitch>("autoAbcSwitch"));
  ASSERT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_FALSE(t.h.engine->saved[0].escClearsFirst);
  EXPECT_TRUE(t.h.engine->saved[0].autoSwitchAbcIme);
  EXPECT_FALSE(t.h.engine->saved[0].autoCheckUpdates);
}

// Each click applies what it changed, not every section: the update check
// is not re-armed (nor the keys re-grabbed) by the Esc switch.
TEST(GeneralPage, EachSwitchAppliesOnlyItsOwnSection) {
  GeneralPageTest t;
  t.click(t.find<PrefSwitch>("escClearSwitch"));
  t.click(t.find<PrefSwitch>("autoAbcSwitch"));
  EXPECT_EQ(t.h.engine->saved.size(), 2u);
  EXPECT_TRUE(t.h.applied.empty()) << "read where they are used";
  t.click(t.find<PrefSwitch>("autoUpdateSwitch"));
  ASSERT_EQ(t.h.applied.size(), 1u);
  EXPECT_EQ(t.h.applied[0], SettingsSections(SettingsSection::updates));
  auto* button = t.recorder("hotkeyBtn");
  t.record(button, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(t.h.applied.size(), 2u);
  EXPECT_EQ(t.h.applied[1], SettingsSections(SettingsSection::mainHotkey));
}

TEST(GeneralPage, LanguageChangeAppliesAndOffersARelaunchInTheNewLanguage) {
  GeneralPageTest t("zh-Hans", false);
  t.h.engine->prefs.appLanguage = "zh-Hans";
  t.open();
  t.h.dialogs->confirmContinues = false;  // "Later"
  t.chooseLanguage(2);
  ASSERT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_EQ(t.h.engine->saved[0].appLanguage, "en");
  EXPECT_EQ(t.languages, (std::vector<std::string>{"en"}));
  ASSERT_EQ(t.h.dialogs->count("ask"), 1);
  EXPECT_EQ(t.h.dialogs->last("ask")->title, "Relaunch to Apply Language?");
  EXPECT_EQ(t.h.dialogs->last("ask")->message, "Relaunch Tessarin now so all windows and menus update cleanly.");
  EXPECT_EQ(t.h.dialogs->last("ask")->first, "Relaunch Now");
  EXPECT_EQ(t.h.dialogs->last("ask")->second, "Later");
  EXPECT_EQ(t.relaunches, 0);

  // The language already stored: nothing at all.
  t.chooseLanguage(2);
  EXPECT_EQ(t.h.engine->saved.size(), 1u);
  EXPECT_EQ(t.h.dialogs->count("ask"), 1);

  // "Relaunch Now".
  t.h.dialogs->confirmContinues = true;
  t.chooseLanguage(0);
  EXPECT_EQ(t.h.engine->saved.back().appLanguage, "system");
  EXPECT_EQ(t.relaunches, 1);
}

TEST(GeneralPage, LanguageThatCouldNotBeSavedOffersNoRelaunch) {
  GeneralPageTest t;
  t.h.engine->saveError = "disk full";
  t.chooseLanguage(1);
  EXPECT_EQ(t.h.dialogs->count("info"), 1);  // "Save Failed"
  EXPECT_EQ(t.h.dialogs->count("ask"), 0);
  EXPECT_TRUE(t.languages.empty());
}

// The Backup & Restore card runs the data actions; each asks first.
TEST(GeneralPage, BackupCardButtonsRunTheDataActions) {
  GeneralPageTest t;
  t.h.dialogs->confirmContinues = false;
  t.click(t.find<QPushButton>("exportBackup"));
  EXPECT_EQ(t.h.dialogs->count("save"), 1);
  t.click(t.find<QPushButton>("importBackup"));
  EXPECT_EQ(t.h.dialogs->count("open"), 1);
  t.click(t.find<QPushButton>("resetSearchHistory"));
  t.click(t.find<QPushButton>("resetAllSettings"));
  EXPECT_EQ(t.h.dialogs->count("confirm"), 2);
  // Declined: nothing was reset.
  for (const char* call : {"engine.resetLearningData", "engine.resetDefaultConfig"})
    EXPECT_EQ(std::count(t.h.engineCalls.begin(), t.h.engineCalls.end(), call), 0) << call;
  t.h.dialogs->confirmContinues = true;
  t.click(t.find<QPushButton>("resetSearchHistory"));
  EXPECT_EQ(std::count(t.h.engineCalls.begin(), t.h.engineCalls.end(), "engine.resetLearningData"), 1);
}

// A subtitle cut by the buttons beside it shows its whole text on hover;
// one that fits has no tooltip.
TEST(GeneralPage, ACutSubtitleShowsItsWholeTextAsATooltip) {
  GeneralPageTest t;
  QWidget* win = t.h.window->window();
  win->setAttribute(Qt::WA_DontShowOnScreen);
  const QString backup = QStringLiteral("Export settings, exclusions, aliases, and snippets (excludes clipboard)");
  QLabel* subtitle = nullptr;
  for (auto* l : t.h.window->page(0)->findChildren<QLabel*>())
    if (l->text() == backup) subtitle = l;
  ASSERT_NE(subtitle, nullptr);
  const auto hover = [](QLabel* l) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), l->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(l, &help);
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  for (int width : {780, 2400}) {
    win->resize(width, 590);
    win->show();
    QApplication::processEvents();
    const bool cut = subtitle->fontMetrics().horizontalAdvance(backup) > subtitle->contentsRect().width();
    EXPECT_EQ(cut, width == 780);
    EXPECT_EQ(hover(subtitle), cut ? backup : QString()) << width;
  }
  QToolTip::hideText();
}

}  // namespace
}  // namespace tessarin
