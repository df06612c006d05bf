#pragma once
// A settings window over fakes: fake platform and dispatcher, a fake engine
// with lists, dialogs that answer at once, and the shell's callbacks
// counted. Set the knobs, then make().
#include <QApplication>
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
  // Builds the deps the window is made with (engine absent when `withEngine` is false).
  PreferencesDeps deps();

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
  int updates = 0;  // onPreferencesUpdated
  std::vector<UserPreferences> updated;
  int snippetsChanged = 0;  // onSnippetsChanged
  PreferencesCallbacks callbacks;  // filled by the constructor; change before make()
  std::unique_ptr<PreferencesWindowController> window;
};

}  // namespace tessarin::testing
