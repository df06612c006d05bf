#include "tessarin/base/settings_language.h"

#include <sys/stat.h>

#include <cerrno>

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

std::string configuredAppLanguage(const std::string& dataDirectory, int* readError) {
  const std::string path = dataDirectory + "/config.toml";
  const auto text = platform::readWholeFile(path, kMaxSettingsFileBytes);
  const int err = errno;
  if (readError) {
    struct stat st {};
    *readError = text || ::lstat(path.c_str(), &st) != 0 ? 0 : (err != 0 ? err : EIO);
  }
  return text ? appLanguageInSettingsText(*text) : std::string("system");
}

}  // namespace tessarin
