// The composition root: the program's real modules, handed to the shell.
// Each factory passes on only what its module's constructor takes; a module
// without a factory runs as its Null version.
#include <unistd.h>

#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/shell/application.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/windows/ewmh_window_engine.h"

using namespace tessarin;

namespace {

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
    return std::make_unique<windows::EwmhWindowEngine>(*server, c.dispatcher,
                                                       windows::makeQtOwnWindows(static_cast<std::int32_t>(::getpid())),
                                                       c.logger, std::move(config));
  };
  o.launcher = [](const ModuleContext& c, LauncherHost& host, ActionRequests& requests) {
    return makeLauncherController(LauncherDeps{c.platform, c.l10n, c.theme, c.logger, c.engine, host, requests});
  };
  return o;
}

}  // namespace

int main(int argc, char** argv) { return runTessarin(argc, argv, programModules()); }
