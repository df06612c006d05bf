// The interfaces' out-of-line members: their vtables live here.
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"
#include "tessarin/windows/window_engine.h"

namespace tessarin {

WindowControlEngine::~WindowControlEngine() = default;
WindowSwitcherHotkeyTap::~WindowSwitcherHotkeyTap() = default;
WindowSwitcher::~WindowSwitcher() = default;
WindowTilingManager::~WindowTilingManager() = default;

}  // namespace tessarin
