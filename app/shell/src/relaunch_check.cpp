// The check, early in start-up, for a relaunch already under way.
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

// Nothing here moves the binary and relaunches it: where it lies does not
// matter on this desktop, so start-up always goes on.
class NoRelaunch final : public RelaunchCheckPart {
 public:
  bool relaunchStarted() override { return false; }
};

}  // namespace

std::unique_ptr<RelaunchCheckPart> makeNoRelaunchCheck() { return std::make_unique<NoRelaunch>(); }

}  // namespace tessarin
