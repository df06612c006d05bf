#include "tessarin/base/hotkey_slots.h"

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

const char* globalHotkeySlotLogName(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return "main";
    case GlobalHotkeySlot::clipboard: return "clipboard";
    case GlobalHotkeySlot::fileSearch: return "file";
    case GlobalHotkeySlot::windowSearch: return "window";
    case GlobalHotkeySlot::snippets: return "snippet";
    case GlobalHotkeySlot::workspaces: return "workspace";
  }
  return "unknown";
}

}  // namespace tessarin
