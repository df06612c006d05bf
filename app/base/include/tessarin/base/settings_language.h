#pragma once
// The interface language the settings file asks for, known before any
// engine starts (a second copy that only hands over to the running one
// still speaks the user's language).
#include <string>
#include <string_view>

namespace tessarin {

// The largest settings file the engine reads; a larger one counts as none.
inline constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;

// The top-level `app_language` of a settings text, as the engine keeps it:
// "en", "zh-Hans" (also written "zh_CN" or "zh") or "system" for anything
// else, a key that is not there or a text that says it twice.
std::string appLanguageInSettingsText(std::string_view text);

// The same from <dataDirectory>/config.toml, read as the engine reads it
// (through a link): a regular file (a FIFO or device is never waited on) of
// at most kMaxSettingsFileBytes; "system" when there is none such. With
// `readError`, the errno of a read that failed although something stands
// there (no permission, a folder, a link that leads nowhere), else 0.
std::string configuredAppLanguage(const std::string& dataDirectory, int* readError = nullptr);

}  // namespace tessarin
