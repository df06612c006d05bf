// The composition root: the program's real modules, handed to the shell.
// Each factory passes on only what its module's constructor takes; a module
// without a factory runs as its Null version.
#include <unistd.h>

#include "tessarin/launcher/action_executor.h"
#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/pointer_devices.h"
#include "tessarin/preferences/preferences_window_controller.h"
#include "tessarin/services/app_scanner.h"
#include "tessarin/services/browser_scanner.h"
#include "tessarin/services/clipboard_capture.h"
#include "tessarin/services/mouse_scroll_controller.h"
#include "tessarin/services/snippet_expansion.h"
#include "tessarin/services/workspace_scanner.h"
#include "tessarin/shell/application.h"
#include "tessarin/base/l10n.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/switcher_desktop.h"
#include "tessarin/windows/switcher_key_tap.h"
#include "tessarin/windows/tiling_manager.h"

using namespace tessarin;

namespace {

std::function<bool()> english(const L10n& l10n) {
  return [&l10n] { return l10n.isEnglish(); };
}

ServiceFactories services() {
  ServiceFactories s;
  s.appScanner = [](const ModuleContext& c) {
    return std::make_unique<services::DesktopAppScanner>(
        c.dispatcher, *c.platform.workspace, services::appScanOptions(c.platform.paths, platform::processEnv()));
  };
  s.browserScanner = [](const ModuleContext& c) {
    return std::make_unique<services::DesktopBrowserScanner>(c.dispatcher, *c.platform.workspace,
                                                             services::browserScanOptions(c.platform.paths));
  };
  s.workspaceScanner = [](const ModuleContext& c) {
    return std::make_unique<services::EditorWorkspaceScanner>(
        c.dispatcher, services::workspaceScanOptions(c.platform.paths, platform::processEnv()));
  };
  s.clipboardMonitor = [](const ModuleContext& c) {
    return std::make_unique<services::DesktopClipboardMonitor>(*c.platform.clipboard, *c.platform.foregroundApps,
                                                               c.dispatcher, c.logger,
                                                               c.dataDirectory + "/clipboard_images", english(c.l10n));
  };
  s.snippetAutoExpander = [](const ModuleContext& c) {
    return std::make_unique<services::DesktopSnippetExpander>(*c.platform.keyboard, *c.platform.input,
                                                              *c.platform.clipboard, *c.platform.secureInput,
                                                              *c.platform.foregroundApps, c.dispatcher, c.logger,
                                                              english(c.l10n));
  };
  s.mouseScrollController = [](const ModuleContext& c) -> std::unique_ptr<MouseScrollController> {
    if (!c.platform.windowServer || !c.platform.foregroundApps || !c.platform.pointerDevices)
      return std::make_unique<NullMouseScrollController>();
    MouseScrollBackends backends{
        nullptr, std::make_unique<ForegroundAppWatch>(*c.platform.windowServer, *c.platform.foregroundApps),
        std::make_unique<FileDeviceRecordStore>(c.dataDirectory + "/mouse_scroll_devices.json")};
    backends.sharedDevices = c.platform.pointerDevices.get();
    return makeDeviceMouseScrollController(std::move(backends), *c.platform.capabilities, c.logger);
  };
  return s;
}

RunOptions programModules() {
  RunOptions o;
  o.windows.windowControlEngine = [](const ModuleContext& c) -> std::unique_ptr<WindowControlEngine> {
    auto& server = c.platform.windowServer;
    if (!server || !server->isAvailable()) return std::make_unique<NullWindowControlEngine>();
    windows::WindowEngineConfig config;
    config.isEnglish = [&l10n = c.l10n] { return l10n.isEnglish(); };
    // Focus requests carry the time of the key press behind them.
    config.userTime = [keys = c.platform.hotkeys.get()] { return keys ? keys->lastTriggerTime() : 0u; };
    config.apps = std::make_shared<platform::DesktopAppIndex>(platform::applicationDirs(c.platform.paths));
    if (c.platform.geometry && c.platform.geometry->isAvailable()) config.geometry = c.platform.geometry.get();
    config.trustedForInput = [caps = c.platform.capabilities.get()] { return caps && caps->trustedForInput(); };
    config.startApp = [ws = c.platform.workspace.get()](const std::string& entry) {
      const auto argv = ActionExecutor::launchArguments(entry, {});
      return ws && argv && ws->launch(*argv, {});
    };
    config.tell = [&toast = c.toast](const std::string& text) {
      toast.show(text, "exclamationmark.triangle.fill", 2.0);
    };
    return std::make_unique<windows::EwmhWindowEngine>(*server, c.dispatcher,
                                                       windows::makeQtOwnWindows(static_cast<std::int32_t>(::getpid())),
                                                       c.logger, std::move(config));
  };
  o.services = services();
  o.windows.windowSwitcherTap = [](const ModuleContext& c) -> std::unique_ptr<WindowSwitcherHotkeyTap> {
    if (!c.platform.switcherKeys) return std::make_unique<NullWindowSwitcherTap>();
    return std::make_unique<GrabSwitcherTap>(*c.platform.switcherKeys, c.dispatcher, *c.platform.capabilities,
                                             c.logger);
  };
  o.windows.windowSwitcher = [](const ModuleContext& c, const WindowSwitcherDeps& shell) {
    std::shared_ptr<IconSource> icons = makeDesktopIconSourceWithOwnIcon();
    return switcher::makeDesktopWindowSwitcher(switcher::DesktopSwitcherDeps{
        .shell = shell,
        .dispatcher = c.dispatcher,
        .screens = *c.platform.screens,
        .capabilities = *c.platform.capabilities,
        .theme = c.theme,
        .english = english(c.l10n),
        .compositing = [focus = c.platform.focus.get()] {
          return focus && focus->isAvailable() && focus->isCompositing();
        },
        .loadAppIcon = [icons](const std::string& appPath, int pixelSize) { return icons->fileIcon(appPath, pixelSize); }});
  };
  o.windows.windowTilingManager = [](const ModuleContext& c, WindowControlEngine& engine) {
    auto* focus = c.platform.focus.get();
    return windows::makeDesktopTilingManager(
        windows::DesktopTilingParts{.hotkeys = c.platform.hotkeys.get(),
                                    .pointer = c.platform.pointer.get(),
                                    .geometry = c.platform.geometry.get(),
                                    .dispatcher = c.dispatcher,
                                    .theme = c.theme,
                                    .isCompositing = [focus] { return focus && focus->isCompositing(); },
                                    .log = c.logger,
                                    .english = [&l10n = c.l10n] { return l10n.isEnglish(); }},
        engine);
  };
  o.preferences = [](const ModuleContext& c, HotkeyManager& hotkeys, UpdateService& updates, SettingsStore& settings,
                     PreferencesCallbacks callbacks) -> std::unique_ptr<PreferencesWindowHost> {
    return std::make_unique<PreferencesWindowController>(PreferencesDeps{
        .platform = c.platform,
        .dispatcher = c.dispatcher,
        .l10n = c.l10n,
        .theme = c.theme,
        .toast = c.toast,
        .engine = c.engine,
        .settings = settings,
        .hotkeyConflicts = [&hotkeys] { return hotkeys.slotConflicts(); },
        .registeredKeys = [&hotkeys](GlobalHotkeySlot slot) { return registeredSlotKeys(hotkeys, slot); },
        .callbacks = std::move(callbacks),
        .dataDirectory = c.dataDirectory,
        .checkForUpdatesInteractively = [&updates] { updates.checkForUpdatesInteractively(); }});
  };
  o.launcher = [](const ModuleContext& c, LauncherHost& host, ShellRequests& requests) {
    return makeLauncherController(
        LauncherDeps{c.platform, c.l10n, c.theme, c.logger, c.engine, host, requests, c.events});
  };
  return o;
}

}  // namespace

int main(int argc, char** argv) { return runTessarin(argc, argv, programModules()); }
