#pragma once
// A settings window over fakes: fake platform and dispatcher, a fake engine
// with lists, dialogs that answer at once, and the shell's callbacks
// counted. Set the knobs, then make().
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/preferences/preferences_window_controller.h"
#include "tessarin/preferences/testing/fake_dialogs.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/base/l10n.h"
#include "tessarin/testing/fake_engine.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::testing {

// The one application object of a preferences test program (offscreen in tests).
QApplication& prefsTestApp();

// A toast that remembers its messages.
class RecordingToast final : public Toast {
 public:
  void show(const std::string& text, const std::string&, double) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

struct PrefsHarness {
  // language: "en" or "zh-Hans".
  explicit PrefsHarness(const std::string& language = "en");
  ~PrefsHarness();

  // The six pages, or the ones given.
  PreferencesWindowController& make();
  PreferencesWindowController& make(std::vector<std::unique_ptr<PreferencesPage>> pages);
  // Builds the deps the window is made with (engine absent when `withEngine`
  // is false); the running settings are read from the engine anew.
  PreferencesDeps deps();
  PreferencesDeps deps(EngineAccessor engine);  // over another engine
  // The stored settings changed behind the window (the engine's prefs were
  // set): the running settings read them again, then the window reloads.
  void reload();

  kv::test_support::TempDir data{"kv-prefs"};
  platform::FakePlatform fp;
  L10n l10n;
  ThemeManager theme;
  RecordingToast toast;
  std::shared_ptr<FakeEngine> engine;
  std::vector<std::string> engineCalls;
  bool withEngine = true;
  std::unique_ptr<HotkeyManager> hotkeys;
  std::shared_ptr<FakePrefDialogs> dialogs = std::make_shared<FakePrefDialogs>();
  // The running settings over the engine; the shell's side of a save is
  // counted, then `onApplied` runs (the program's settings path).
  std::unique_ptr<SettingsStore> settings;
  int updates = 0;  // settings applied
  std::vector<UserPreferences> updated;
  std::vector<SettingsSections> applied;  // the sections of each apply
  std::function<void(const UserPreferences&)> onApplied;
  int snippetsChanged = 0;  // onSnippetsChanged
  PreferencesCallbacks callbacks;  // filled by the constructor; change before make()
  std::shared_ptr<platform::DesktopAppIndex> apps;  // set before make(); none: the window reads its own
  std::unique_ptr<PreferencesWindowController> window;
};

}  // namespace tessarin::testing
