// The composition root: the program's real modules, handed to the shell.
// Each factory passes on only what its module's constructor takes; a module
// without a factory runs as its Null version.
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/shell/application.h"

using namespace tessarin;

namespace {

RunOptions programModules() {
  RunOptions o;
  o.launcher = [](const ModuleContext& c, LauncherHost& host, ActionRequests& requests) {
    return makeLauncherController(LauncherDeps{c.platform, c.l10n, c.theme, c.logger, c.engine, host, requests});
  };
  return o;
}

}  // namespace

int main(int argc, char** argv) { return runTessarin(argc, argv, programModules()); }
