#pragma once
// How the modules are made. The shell hands every factory one ModuleContext;
// each factory passes on only what its module's constructor takes. The
// composition root (app/main.cpp) fills the factories with the real modules;
// an empty factory stands for the module's Null version.
#include <functional>
#include <memory>
#include <string>

#include "tessarin/engine_accessor.h"
#include "tessarin/platform/platform.h"
#include "tessarin/services/clipboard_monitor.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/scanners.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/base/engine_events.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/shell/update_service.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"
#include "tessarin/windows/window_engine.h"

namespace tessarin {

class L10n;
class ThemeManager;
class Toast;

struct ModuleContext {
  platform::Platform& platform;  // pick the facilities the module uses
  platform::MainDispatcher& dispatcher;
  const L10n& l10n;  // the language
  ThemeManager& theme;
  platform::Logger logger;  // "com.tessarin.app", category "ui"
  EngineAccessor engine;    // empty until start-up has made the engine
  EngineEvents& events;     // the engine's results, for whoever listens
  std::string dataDirectory;
  Toast& toast;  // short messages under the pointer, from any thread
};

// app/services
struct ServiceFactories {
  std::function<std::unique_ptr<AppScanner>(const ModuleContext&)> appScanner;
  std::function<std::unique_ptr<BrowserScanner>(const ModuleContext&)> browserScanner;
  std::function<std::unique_ptr<WorkspaceScanner>(const ModuleContext&)> workspaceScanner;
  std::function<std::unique_ptr<ClipboardMonitor>(const ModuleContext&)> clipboardMonitor;
  std::function<std::unique_ptr<MouseScrollController>(const ModuleContext&)> mouseScrollController;
  std::function<std::unique_ptr<SnippetAutoExpander>(const ModuleContext&)> snippetAutoExpander;
  // Made at start-up with the main key's callback. Default: the desktop
  // manager over the platform's global hot keys.
  std::function<std::unique_ptr<HotkeyManager>(const ModuleContext&, std::function<void()> onTrigger)>
      hotkeyManager;
};

// app/windows
struct WindowFactories {
  std::function<std::unique_ptr<WindowControlEngine>(const ModuleContext&)> windowControlEngine;
  std::function<std::unique_ptr<WindowSwitcherHotkeyTap>(const ModuleContext&)> windowSwitcherTap;
  // Made on first use with the window engine.
  std::function<std::unique_ptr<WindowTilingManager>(const ModuleContext&, WindowControlEngine&)>
      windowTilingManager;
  std::function<std::unique_ptr<WindowSwitcher>(const ModuleContext&, const WindowSwitcherDeps&)> windowSwitcher;
};

// app/launcher; default: a panel that is never built (IdleLauncher).
using LauncherFactory =
    std::function<std::unique_ptr<LauncherPart>(const ModuleContext&, LauncherHost&, ShellRequests&)>;

// app/preferences; made on first use with the hot-key manager, the update
// service, the running settings it reads and writes through, and the
// callbacks it reports through. Default: the stand-in window.
using PreferencesFactory = std::function<std::unique_ptr<PreferencesWindowHost>(
    const ModuleContext&, HotkeyManager&, UpdateService&, SettingsStore&, PreferencesCallbacks)>;

// The shell's own glue parts; tests replace them, the program keeps the defaults.
struct ShellPartOverrides {
  // Default: the floating toast window.
  std::function<std::unique_ptr<Toast>(platform::Platform&, ThemeManager&)> toast;
  std::function<std::unique_ptr<DiagnosticsPart>()> diagnostics;
  std::function<std::unique_ptr<UpdateService>()> updateService;
  std::function<std::unique_ptr<StatusMenuPart>()> statusMenu;
  std::function<std::unique_ptr<SettingsPart>()> settings;
  std::function<std::unique_ptr<SourcesPart>()> sources;
  std::function<std::unique_ptr<OnboardingPart>()> onboarding;
  std::function<std::unique_ptr<RelaunchCheckPart>()> relaunchCheck;
  std::function<std::unique_ptr<UrlSchemePart>()> urlScheme;
};

}  // namespace tessarin
