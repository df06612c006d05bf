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
  callbacks.onPreferencesUpdated = [this](const UserPreferences& p) {
    ++updates;
    updated.push_back(p);
  };
  callbacks.onSnippetsChanged = [this] { ++snippetsChanged; };
}

PrefsHarness::~PrefsHarness() { window.reset(); }

PreferencesDeps PrefsHarness::deps() {
  return PreferencesDeps{fp.platform,
                         *fp.dispatcher,
                         l10n,
                         theme,
                         toast,
                         withEngine ? EngineAccessor::of(engine) : EngineAccessor(),
                         *hotkeys,
                         callbacks,
                         data.path(),
                         dialogs,
                         {}};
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
