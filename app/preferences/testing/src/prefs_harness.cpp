#include "tessarin/preferences/testing/prefs_harness.h"

#include <filesystem>

#include "tessarin/base/app_info.h"

namespace tessarin::testing {

QApplication& prefsTestApp() {
  static int argc = 1;
  static char name[] = "kv_app_preferences_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

PrefsHarness::PrefsHarness(const std::string& language) : l10n([] { return std::vector<std::string>{"en"}; }) {
  prefsTestApp();
  l10n.apply(language);
  // Installed applications come from the temporary folder only.
  fp.platform.paths.home = data.path();
  fp.platform.paths.dataHome = data.path() + "/share";
  fp.platform.paths.dataDirs = {};
  std::filesystem::create_directories(data.path() + "/share/applications");
  engine = std::make_shared<FakeEngine>([this](const std::string& s) { engineCalls.push_back(s); });
  hotkeys = makeHotkeyManager(*fp.hotkeys, [] {}, uiLogger());
  callbacks.isSwitcherTapInstalled = [] { return false; };
  callbacks.onSnippetsChanged = [this] { ++snippetsChanged; };
}

PrefsHarness::~PrefsHarness() { window.reset(); }

PreferencesDeps PrefsHarness::deps() { return deps(withEngine ? EngineAccessor::of(engine) : EngineAccessor()); }

PreferencesDeps PrefsHarness::deps(EngineAccessor accessor) {
  if (!settings) {
    settings = std::make_unique<SettingsStore>(accessor);
    settings->setApply([this](const UserPreferences& p, SettingsSections changed) {
      ++updates;
      updated.push_back(p);
      applied.push_back(changed);
      AppliedSettings out;
      // The main key as the program registers it.
      if (changed.has(SettingsSection::mainHotkey))
        out.mainHotkey = registerMainHotkey(*hotkeys, p.hotkeyKeyCode, p.hotkeyModifiers);
      if (onApplied) onApplied(p);
      return out;
    });
  }
  settings->load();
  return PreferencesDeps{.platform = fp.platform,
                         .dispatcher = *fp.dispatcher,
                         .l10n = l10n,
                         .theme = theme,
                         .toast = toast,
                         .engine = accessor,
                         .settings = *settings,
                         .hotkeyConflicts = [this] { return hotkeys->slotConflicts(); },
                         .registeredKeys = [this](GlobalHotkeySlot slot) { return registeredSlotKeys(*hotkeys, slot); },
                         .callbacks = callbacks,
                         .dataDirectory = data.path(),
                         .dialogs = dialogs,
                         .apps = apps};
}

void PrefsHarness::reload() {
  settings->load();
  window->reloadAll();
}

PreferencesWindowController& PrefsHarness::make() {
  window = std::make_unique<PreferencesWindowController>(deps());
  return *window;
}

PreferencesWindowController& PrefsHarness::make(std::vector<std::unique_ptr<PreferencesPage>> pages) {
  window = std::make_unique<PreferencesWindowController>(deps(), std::move(pages));
  return *window;
}

}  // namespace tessarin::testing
