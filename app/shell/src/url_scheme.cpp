// tessarin: links handed over by a second launch.
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

class NoUrlScheme final : public UrlSchemePart {
 public:
  void openUrl(const std::string&) override {
    uiLogger().info("A tessarin: link arrived; links are not handled in this build");
  }
};

}  // namespace

std::unique_ptr<UrlSchemePart> makeNoUrlScheme() { return std::make_unique<NoUrlScheme>(); }

}  // namespace tessarin
