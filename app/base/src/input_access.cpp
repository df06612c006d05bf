#include "tessarin/base/input_access.h"

#include <vector>

#include "tessarin/base/conflict_detector.h"

namespace tessarin {

std::string missingInputText(const platform::CapabilityReport& r, bool english) {
  std::vector<std::string> missing;
  if (!r.x11Session) {
    missing.push_back(english ? "X11 session" : "X11 会话");
  } else {
    if (!r.xtest) missing.push_back("XTest");
    if (!r.xinput2) missing.push_back("XInput2");
  }
  return joinNames(missing, english);
}

std::string switcherTriggerLabel(bool useSuperTab) {
  return useSuperTab ? "Super+Tab / Super+`" : "Alt+Tab / Alt+`";
}

}  // namespace tessarin
