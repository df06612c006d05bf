#include "tessarin/shell/companions.h"

#include "tessarin/platform/input.h"
#include "tessarin/shell/app_info.h"

namespace tessarin {

const char* globalHotkeySlotName(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return "mainLauncher";
    case GlobalHotkeySlot::clipboard: return "clipboard";
    case GlobalHotkeySlot::fileSearch: return "fileSearch";
    case GlobalHotkeySlot::windowSearch: return "windowSearch";
    case GlobalHotkeySlot::snippets: return "snippets";
    case GlobalHotkeySlot::workspaces: return "workspaces";
  }
  return "unknown";
}

SearchScope scopeForSlot(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return SearchScope::default_;
    case GlobalHotkeySlot::clipboard: return SearchScope::clipboard;
    case GlobalHotkeySlot::fileSearch: return SearchScope::file;
    case GlobalHotkeySlot::windowSearch: return SearchScope::window;
    case GlobalHotkeySlot::snippets: return SearchScope::snippet;
    case GlobalHotkeySlot::workspaces: return SearchScope::workspace;
  }
  return SearchScope::default_;
}

namespace {

class NullUpdateService final : public UpdateService {
 public:
  void configure(bool) override {}
  void checkForUpdatesInteractively() override {}
};
class NullAppScanner final : public AppScanner {
 public:
  void scanApps(std::function<void(std::vector<AppRecord>)>) override {}
  void scanShortcuts(std::function<void(std::vector<CommandRecord>)>) override {}
};
class NullBrowserScanner final : public BrowserScanner {
 public:
  void scan(bool, std::function<void(std::vector<BrowserEntryRecord>)>) override {}
  void scanOpenTabs(std::vector<BrowserEntryRecord>, std::function<void(std::vector<BrowserEntryRecord>)>) override {}
};
class NullWorkspaceScanner final : public WorkspaceScanner {
 public:
  void scan(std::function<void(std::vector<WorkspaceRecord>)>) override {}
};
class NullClipboardMonitor final : public ClipboardMonitor {
 public:
  void configure(bool, const std::vector<std::string>&) override {}
};
class NullWindowControlEngine final : public WindowControlEngine {};
class NullWindowSwitcherTap final : public WindowSwitcherHotkeyTap {
 public:
  void configure(bool, bool) override {}
  void uninstall() override {}
  bool isInstalled() const override { return false; }
};
class NullWindowTilingManager final : public WindowTilingManager {
 public:
  void unregisterHotkeys() override {}
  void removeDragTap() override {}
};
class NullMouseScrollController final : public MouseScrollController {
 public:
  void configure(bool, bool, bool, const std::string&, const std::vector<std::string>&) override {}
  void stop(bool) override {}
  bool tapInstalled() const override { return false; }
};
class NullSnippetAutoExpander final : public SnippetAutoExpander {
 public:
  void configure(bool, const std::vector<SnippetRecord>&, const std::vector<std::string>&) override {}
  void stop() override {}
  bool isActive() const override { return false; }
};

}  // namespace

CompanionFactories nullCompanionFactories(platform::GlobalHotkeys* keys, platform::MainDispatcher* dispatcher) {
  CompanionFactories f;
  f.updateService = [] { return std::make_unique<NullUpdateService>(); };
  f.appScanner = [] { return std::make_unique<NullAppScanner>(); };
  f.browserScanner = [] { return std::make_unique<NullBrowserScanner>(); };
  f.workspaceScanner = [] { return std::make_unique<NullWorkspaceScanner>(); };
  f.clipboardMonitor = [] { return std::make_unique<NullClipboardMonitor>(); };
  f.windowControlEngine = [] { return std::make_unique<NullWindowControlEngine>(); };
  f.windowSwitcherTap = [] { return std::make_unique<NullWindowSwitcherTap>(); };
  f.windowTilingManager = [](WindowControlEngine&) { return std::make_unique<NullWindowTilingManager>(); };
  f.mouseScrollController = [] { return std::make_unique<NullMouseScrollController>(); };
  f.snippetAutoExpander = [] { return std::make_unique<NullSnippetAutoExpander>(); };
  f.hotkeyManager = [keys, dispatcher](std::function<void()> onTrigger) -> std::unique_ptr<HotkeyManager> {
    static auto unavailable = platform::makeUnavailableGlobalHotkeys();
    return makeHotkeyManager(keys ? *keys : *unavailable, std::move(onTrigger), dispatcher);
  };
  return f;
}

}  // namespace tessarin
