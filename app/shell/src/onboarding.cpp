// The first-run guide. Until it arrives a first run shows nothing; the panel
// still opens by hot key.
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

class NoOnboarding final : public OnboardingPart {
 public:
  void runOnboarding(std::uint32_t) override {}
};

}  // namespace

std::unique_ptr<OnboardingPart> makeNoOnboarding() { return std::make_unique<NoOnboarding>(); }

}  // namespace tessarin
