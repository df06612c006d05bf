#pragma once
// How the desktop's input access and the window switcher's trigger read in
// the menus, the guide and the settings.
#include <string>

#include "tessarin/platform/capabilities.h"

namespace tessarin {

// What input observation and synthesis lack here, in the language: an X11
// session, or the XTest and XInput2 extensions of its server. Empty when
// nothing is missing.
std::string missingInputText(const platform::CapabilityReport& report, bool english);

// The window switcher's trigger as shown: "Super+Tab / Super+`" or "Alt+Tab / Alt+`".
std::string switcherTriggerLabel(bool useSuperTab);

}  // namespace tessarin
