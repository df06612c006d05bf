// Runs the real entry with a stand-in engine and companions that print each
// event on its own line, for the tests that drive whole processes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarin/testing/fake_engine.h"
#include "tessarin/shell/application.h"

using namespace tessarin;

namespace {

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingTap final : public WindowSwitcherHotkeyTap {
 public:
  void setLauncherKeys(std::uint32_t, std::uint32_t, KeyPairs) override {}
  void configure(bool, bool) override {}
  void uninstall() override { say("stop windowSwitcherTap.uninstall"); }
  bool isInstalled() const override { return false; }
};
class PrintingTiling final : public WindowTilingManager {
 public:
  void apply(const TilingPlan&) override {}
  bool hotkeysRegistered() const override { return false; }
  std::vector<TilingShortcutSpec> appliedSpecs() const override { return {}; }
  bool dragTapInstalled() const override { return false; }
  void unregisterHotkeys() override { say("stop windowTilingManager.unregisterHotkeys"); }
  void removeDragTap() override { say("stop windowTilingManager.removeDragTap"); }
};
class PrintingMouse final : public MouseScrollController {
 public:
  void applyPreferences(const UserPreferences&) override {}
  void stop(bool wait) override { say(std::string("stop mouseScrollController.stop wait=") + (wait ? "1" : "0")); }
  bool tapInstalled() const override { return false; }
};
class PrintingSnippets final : public SnippetAutoExpander {
 public:
  void setHandlers(ExpandTemplate, std::function<void()>, std::function<void(const std::string&)>) override {}
  void configure(bool, const std::vector<SnippetRecord>&, const std::vector<std::string>&) override {}
  void stop() override { say("stop snippetAutoExpander.stop"); }
  bool isActive() const override { return false; }
};
class PrintingHotkeys final : public HotkeyManager {
 public:
  void setOnSlotTriggered(std::function<void(GlobalHotkeySlot)>) override {}
  bool registerSlot(GlobalHotkeySlot slot, std::uint32_t k, std::uint32_t m) override {
    bindings_[static_cast<std::uint32_t>(slot) + 1] = {k, m};
    return true;
  }
  void unregister(GlobalHotkeySlot) override {}
  std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>&) override { return {}; }
  void unregisterAll() override { say("stop hotkeyManager.unregisterAll"); }
  std::uint32_t currentKeyCode() const override { return 49; }
  std::uint32_t currentModifiers() const override { return 2048; }
  void setCurrentHotkey(std::uint32_t, std::uint32_t) override {}
  Bindings registeredBindings() const override { return bindings_; }
  std::map<GlobalHotkeySlot, bool> slotConflicts() const override { return {}; }

 private:
  Bindings bindings_;
};
class PrintingLauncher final : public IdleLauncher {
 public:
  void showPanel() override { say("showPanel"); }
};
// With a hold file (a FIFO): presenting asks for a relaunch, then keeps
// this copy (and its single-instance lock) alive until the test opens and
// closes the FIFO.
class PrintingPreferences final : public PreferencesWindowHost {
 public:
  PrintingPreferences(PreferencesCallbacks callbacks, const char* holdFifo)
      : callbacks_(std::move(callbacks)), holdFifo_(holdFifo) {}
  void reloadAll() override {}
  void selectPage(int page) override { say("preferences page=" + std::to_string(page)); }
  void present() override {
    say("preferences shown");
    if (!holdFifo_) return;
    callbacks_.onRelaunch();
    say("relaunch requested");
    std::FILE* hold = std::fopen(holdFifo_, "r");
    if (hold) {
      while (std::fgetc(hold) != EOF) {
      }
      std::fclose(hold);
    }
    say("released");
  }
  bool isVisible() const override { return false; }

 private:
  PreferencesCallbacks callbacks_;
  const char* holdFifo_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("KV_CHILD_ENGINE");
  const bool failEngine = mode && std::strcmp(mode, "fail") == 0;
  const char* lang = std::getenv("KV_CHILD_APP_LANGUAGE");

  RunOptions o;
  o.engineFactory = [failEngine, lang](const EngineConfig& config, std::shared_ptr<SearchCallback>)
      -> std::shared_ptr<SearchEngineProtocol> {
    say("engine locale=" + config.locale);
    if (failEngine) throw FfiEngineError(FfiEngineError::Message{"database is locked"});
    auto e = std::make_shared<testing::FakeEngine>(nullptr);
    if (lang) e->prefs.appLanguage = lang;
    return e;
  };
  o.showCriticalAlert = [](const AlertSpec& a) {
    say("alert-title " + a.title);
    std::string text = a.text;
    for (auto& c : text)
      if (c == '\n') c = '|';
    say("alert-text " + text);
  };
  o.windows.windowSwitcherTap = [](const ModuleContext&) { return std::make_unique<PrintingTap>(); };
  o.windows.windowTilingManager = [](const ModuleContext&, WindowControlEngine&) {
    return std::make_unique<PrintingTiling>();
  };
  o.services.mouseScrollController = [](const ModuleContext&) { return std::make_unique<PrintingMouse>(); };
  o.services.snippetAutoExpander = [](const ModuleContext&) { return std::make_unique<PrintingSnippets>(); };
  o.services.hotkeyManager = [](const ModuleContext&, std::function<void()>) {
    return std::make_unique<PrintingHotkeys>();
  };
  o.launcher = [](const ModuleContext&, LauncherHost&, ShellRequests&) { return std::make_unique<PrintingLauncher>(); };
  // The copy that a relaunch started does not relaunch again.
  bool relaunched = false;
  for (int i = 1; i < argc; ++i) relaunched = relaunched || std::strcmp(argv[i], "--after-pid") == 0;
  const char* holdFifo = relaunched ? nullptr : std::getenv("KV_CHILD_RELAUNCH_HOLD");
  o.preferences = [holdFifo](const ModuleContext&, HotkeyManager&, UpdateService&, SettingsStore&, PreferencesCallbacks c) {
    return std::make_unique<PrintingPreferences>(std::move(c), holdFifo);
  };
  o.onWaitingForPrevious = [](pid_t pid) { say("waiting for pid=" + std::to_string(pid)); };
  o.onStarted = [](AppDelegate& d) {
    const bool tray = d.platform().statusItem && d.platform().statusItem->isHostAvailable();
    say(std::string("ready pid=") + std::to_string(::getpid()) + " tray=" + (tray ? "1" : "0") +
        " trayVisible=" + (d.platform().statusItem->isVisible() ? "1" : "0"));
  };
  if (holdFifo) {
    auto started = o.onStarted;
    o.onStarted = [started](AppDelegate& d) {
      started(d);
      d.settings().openPreferences(0);
    };
  }
  const int status = runTessarin(argc, argv, std::move(o));
  say("exit " + std::to_string(status));
  return status;
}
