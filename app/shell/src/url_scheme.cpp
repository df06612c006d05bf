// tessarin: links handed over by a second launch. A link only selects a page
// of the preferences window; nothing in it is opened or run.
#include "tessarin/base/app_info.h"
#include "tessarin/shell/app_url_route.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

class DesktopUrlScheme final : public UrlSchemePart {
 public:
  explicit DesktopUrlScheme(SettingsPart& settings) : settings_(settings) {}
  void openUrl(const std::string& url) override {
    const auto route = AppURLRoute::parse(url);
    // The link's text stays out of the log: it comes from outside.
    if (!route) {
      uiLogger().info("A tessarin: link that is not understood was ignored");
      return;
    }
    settings_.openPreferences(preferencesPageForName(route->openSettingsPage));
  }

 private:
  SettingsPart& settings_;
};

}  // namespace

std::unique_ptr<UrlSchemePart> makeDesktopUrlScheme(SettingsPart& settings) {
  return std::make_unique<DesktopUrlScheme>(settings);
}

}  // namespace tessarin
