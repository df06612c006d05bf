#pragma once
// The launcher's six global hot keys by slot: the main key and one per
// search scope. The services register them; the settings window and the
// status menu name them.
#include <cstdint>

#include "tessarin/values.h"

namespace tessarin {

enum class GlobalHotkeySlot : std::uint32_t { mainLauncher, clipboard, fileSearch, windowSearch, snippets, workspaces };
const char* globalHotkeySlotName(GlobalHotkeySlot slot);
SearchScope scopeForSlot(GlobalHotkeySlot slot);
// The binding id, also used in log lines: "main", "clipboard", "file",
// "window", "snippet", "workspace".
const char* globalHotkeySlotLogName(GlobalHotkeySlot slot);

}  // namespace tessarin
