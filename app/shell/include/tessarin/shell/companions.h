#pragma once
// The companions the application delegate owns for the life of the process:
// scanners, clipboard capture, window management, mouse and snippet services,
// the update service and the global hot keys. Each is an interface here;
// the features that build them supply the implementations, and until then a
// null companion stands in that does nothing and reports nothing installed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

namespace platform {
class GlobalHotkeys;
class MainDispatcher;
}

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual void configure(bool autoCheckUpdates) = 0;
  virtual void checkForUpdatesInteractively() = 0;
};

class AppScanner {
 public:
  virtual ~AppScanner() = default;
  virtual void scanApps(std::function<void(std::vector<AppRecord>)> completion) = 0;
  virtual void scanShortcuts(std::function<void(std::vector<CommandRecord>)> completion) = 0;
};

class BrowserScanner {
 public:
  virtual ~BrowserScanner() = default;
  virtual void scan(bool includeSafari, std::function<void(std::vector<BrowserEntryRecord>)> completion) = 0;
  virtual void scanOpenTabs(std::vector<BrowserEntryRecord> bookmarks,
                            std::function<void(std::vector<BrowserEntryRecord>)> completion) = 0;
};

class WorkspaceScanner {
 public:
  virtual ~WorkspaceScanner() = default;
  virtual void scan(std::function<void(std::vector<WorkspaceRecord>)> completion) = 0;
};

class ClipboardMonitor {
 public:
  virtual ~ClipboardMonitor() = default;
  // (text, source application id)
  std::function<void(const std::string&, const std::string&)> onNewTextCaptured;
  // (image path, image meta, source application id)
  std::function<void(const std::string&, const std::string&, const std::string&)> onNewImageCaptured;
  std::uint64_t lastChangeCount = 0;
  virtual void configure(bool enabled, const std::vector<std::string>& excludedApps) = 0;
};

class WindowControlEngine {
 public:
  virtual ~WindowControlEngine() = default;
};

class WindowSwitcherHotkeyTap {
 public:
  virtual ~WindowSwitcherHotkeyTap() = default;
  // Guards the three fields below: the tap reads them from its own thread.
  std::mutex stateLock;
  std::uint32_t launcherKeyCode = 49;
  std::uint32_t launcherCarbonMods = 2048;  // Option-Space
  std::vector<std::pair<std::uint32_t, std::uint32_t>> passthroughHotkeys;
  virtual void configure(bool enabled, bool useCmdTab) = 0;
  virtual void uninstall() = 0;
  virtual bool isInstalled() const = 0;
};

class WindowTilingManager {
 public:
  virtual ~WindowTilingManager() = default;
  virtual void unregisterHotkeys() = 0;
  virtual void removeDragTap() = 0;
};

class MouseScrollController {
 public:
  virtual ~MouseScrollController() = default;
  virtual void configure(bool reverseVertical, bool reverseHorizontal, bool smooth, const std::string& preset,
                         const std::vector<std::string>& excludedApps) = 0;
  virtual void stop(bool wait) = 0;
  virtual bool tapInstalled() const = 0;
};

class SnippetAutoExpander {
 public:
  virtual ~SnippetAutoExpander() = default;
  std::function<ExpandedSnippet(const std::string& content, const std::string& clipboardText)> onExpandTemplate;
  std::function<void()> onPasteboardWrittenBySelf;
  std::function<void(const std::string&)> onDidExpandToast;
  virtual void configure(bool enabled, const std::vector<SnippetRecord>& snippets,
                         const std::vector<std::string>& excludedApps) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// ---- global hot keys -----------------------------------------------------

enum class GlobalHotkeySlot : std::uint32_t { mainLauncher, clipboard, fileSearch, windowSearch, snippets, workspaces };
const char* globalHotkeySlotName(GlobalHotkeySlot slot);
SearchScope scopeForSlot(GlobalHotkeySlot slot);

class HotkeyManager {
 public:
  virtual ~HotkeyManager() = default;
  std::function<void(GlobalHotkeySlot)> onSlotTriggered;
  std::uint32_t currentKeyCode = 49;
  std::uint32_t currentModifiers = 2048;
  // hot-key id (slot + 1) -> (key code, Carbon modifiers), registered slots only
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> registeredBindings;
  std::map<GlobalHotkeySlot, bool> slotConflicts;

  // Registers the slot's key, replacing what the slot had; on failure the
  // slot has no key and its conflict flag is set.
  virtual bool registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
  virtual void unregister(GlobalHotkeySlot slot) = 0;
  virtual std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) = 0;
  virtual void unregisterAll() = 0;
  // Server time of the key press behind the latest trigger (0: unknown), so
  // that the panel can take focus with it.
  virtual std::uint32_t lastTriggerTime() const { return 0; }
};

// The hot-key manager over the desktop's global hot keys (hotkey_manager.h);
// with a dispatcher the callbacks run one main-loop turn after the key.
std::unique_ptr<HotkeyManager> makeHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                                 platform::MainDispatcher* dispatcher = nullptr);

// ---- construction ----------------------------------------------------------

// One factory per companion; the delegate calls them in its field order.
struct CompanionFactories {
  std::function<std::unique_ptr<UpdateService>()> updateService;
  std::function<std::unique_ptr<AppScanner>()> appScanner;
  std::function<std::unique_ptr<BrowserScanner>()> browserScanner;
  std::function<std::unique_ptr<WorkspaceScanner>()> workspaceScanner;
  std::function<std::unique_ptr<ClipboardMonitor>()> clipboardMonitor;
  std::function<std::unique_ptr<WindowControlEngine>()> windowControlEngine;
  std::function<std::unique_ptr<WindowSwitcherHotkeyTap>()> windowSwitcherTap;
  std::function<std::unique_ptr<WindowTilingManager>(WindowControlEngine&)> windowTilingManager;  // lazily
  std::function<std::unique_ptr<MouseScrollController>()> mouseScrollController;
  std::function<std::unique_ptr<SnippetAutoExpander>()> snippetAutoExpander;
  std::function<std::unique_ptr<HotkeyManager>(std::function<void()> onTrigger)> hotkeyManager;
};

// Null companions throughout, with the hot-key manager over `keys`.
CompanionFactories nullCompanionFactories(platform::GlobalHotkeys* keys,
                                          platform::MainDispatcher* dispatcher = nullptr);

}  // namespace tessarin
