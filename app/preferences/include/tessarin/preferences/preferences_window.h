#pragma once
// What the shell asks of the preferences window: one window, made on first
// use and kept, reloaded and brought forward on a page each time it opens.
// The window reads and changes the running settings (SettingsStore), which
// save them and have the program apply them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/base/mouse_scroll_status.h"
#include "tessarin/values.h"

class QWidget;

namespace tessarin {

// What the window asks of the program.
struct PreferencesCallbacks {
  std::function<bool()> isSwitcherTapInstalled;
  std::function<void()> onResetPanelLayout;
  // A layout name or none (the default name); the saved layout or none.
  std::function<std::optional<WindowLayoutPresetRecord>(const std::optional<std::string>& name)> onCaptureWindowLayout;
  std::function<void(const std::string& layoutId)> onApplyWindowLayout;
  std::function<void(QWidget* window)> onExportDiagnostics;  // the parent of the save dialog
  std::function<void()> onSnippetsChanged;
  // Sets up again what of the switcher, mouse, drag and snippet watches is
  // missing (the Windows & Mouse page's Refresh and Recheck).
  std::function<void()> rearmCompanions;
  // Registers again the hot keys another program held, before the pages
  // show which keys are registered.
  std::function<void()> retryTakenHotkeys;
  // The interface language setting ("system", "zh-Hans", "en") was saved: the program applies it now.
  std::function<void(const std::string& setting)> onLanguageChanged;
  // Stops the system hooks, starts the program again and ends this copy.
  std::function<void()> onRelaunch;
  // The tiling commands whose keys another program holds (Windows & Mouse page).
  std::function<std::vector<std::string>()> tilingConflictedCmdIds;
  // What of the mouse settings does not work here, after the last apply (Windows & Mouse page).
  std::function<MouseScrollStatus()> mouseScrollStatus;
};

class PreferencesWindowHost {
 public:
  virtual ~PreferencesWindowHost() = default;
  // Every control shows the current settings and the engine's lists again.
  virtual void reloadAll() = 0;
  // 0 General ... 5 About; other values change nothing.
  virtual void selectPage(int page) = 0;
  // Shows the window in the theme's appearance, active and in front.
  virtual void present() = 0;
  virtual bool isVisible() const = 0;
  // The window itself (the parent of dialogs it asks for); none for a stand-in.
  virtual QWidget* window() const { return nullptr; }
};

// Until the window exists: nothing shows, and the program says so once.
class NullPreferencesWindow final : public PreferencesWindowHost {
 public:
  explicit NullPreferencesWindow(std::function<void()> presented = {}) : presented_(std::move(presented)) {}
  void reloadAll() override {}
  void selectPage(int) override {}
  void present() override {
    if (presented_) presented_();
  }
  bool isVisible() const override { return false; }

 private:
  std::function<void()> presented_;
};

}  // namespace tessarin
