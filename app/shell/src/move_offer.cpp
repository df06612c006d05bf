// The offer to move the program into the applications folder.
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

// There is no Applications folder to move into on this desktop, and nothing
// depends on where the binary lies.
class NoMoveOffer final : public MoveOfferPart {
 public:
  bool offerMoveToApplicationsIfNeeded() override { return false; }
};

}  // namespace

std::unique_ptr<MoveOfferPart> makeNoMoveOffer() { return std::make_unique<NoMoveOffer>(); }

}  // namespace tessarin
