#include "tessarin/base/settings_language.h"

#include <toml++/toml.h>

#include "kelvane_input_rules.h"
#include "tessarin/platform/files.h"

namespace tessarin {

std::string appLanguageInSettingsText(std::string_view text) {
  toml::table settings;
  try {
    settings = toml::parse(text);
  } catch (const toml::parse_error&) {
    return "system";  // a file the engine cannot read leaves it on the defaults
  }
  return kelvane_rules::app_language_setting(settings["app_language"].value_or(std::string_view{}));
}

std::string configuredAppLanguage(const std::string& dataDirectory) {
  const auto text = platform::readWholeFile(dataDirectory + "/config.toml", kMaxSettingsFileBytes);
  return text ? appLanguageInSettingsText(*text) : std::string("system");
}

}  // namespace tessarin
