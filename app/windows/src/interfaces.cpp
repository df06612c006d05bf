// The interfaces' out-of-line members: their vtables live here.
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin {

WindowControlEngine::~WindowControlEngine() = default;
WindowSwitcherHotkeyTap::~WindowSwitcherHotkeyTap() = default;
WindowSwitcher::~WindowSwitcher() = default;
WindowTilingManager::~WindowTilingManager() = default;

windows::WindowCommandOutcome WindowControlEngine::executeWindowCommand(std::string_view cmdId) {
  if (windows::WindowTiler* t = tiler()) return t->executeWindowCommand(cmdId);
  return {};
}

}  // namespace tessarin
