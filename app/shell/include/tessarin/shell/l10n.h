#pragma once
// Localisation: which of English and Simplified Chinese is in force, and the
// keyed texts of the "Localizable" table in both languages.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarin {

inline constexpr const char* kL10nMissingSentinel = "__KV_MISSING__";

// One string table per language; keyed texts of the program.
using StringTable = std::map<std::string, std::string, std::less<>>;
struct StringTables {
  std::map<std::string, StringTable, std::less<>> byLanguage;  // "en", "zh-Hans"
  StringTable base;  // used when no table exists for the effective language
};
const StringTables& builtinStringTables();

// An argument of L10n::format.
using FormatArg = std::variant<std::string, std::int64_t, double>;

// printf-style formatting with the conversions the tables use: %@ and %s
// (text), %d %i %ld %lld %u %lu %llu (integers), %f %.Nf %g (numbers), %%,
// and positional forms such as %1$@. A missing or mismatched argument never
// reads outside the list: it is formatted from what is there or left empty.
std::string formatPrintf(std::string_view format, const std::vector<FormatArg>& args);

class L10n {
 public:
  // The user's preferred languages, most preferred first (BCP 47 or POSIX forms).
  using PreferredLanguages = std::function<std::vector<std::string>()>;

  // The process-wide instance, created on first use from the environment.
  static L10n& shared();

  explicit L10n(PreferredLanguages preferred, const StringTables* tables = &builtinStringTables());

  // Sets the configured language ("en", "zh-Hans" or "system") from the
  // setting, resolves the effective language and the table to look in.
  void apply(std::string_view setting);
  std::string text(std::string_view key, std::optional<std::string_view> defaultText = std::nullopt) const;
  std::string format(std::string_view key, const std::vector<FormatArg>& args) const;

  const std::string& configuredLanguage() const { return configuredLanguage_; }
  const std::string& effectiveLocaleCode() const { return effectiveLocaleCode_; }
  bool isEnglish() const { return effectiveLocaleCode_ == "en"; }
  // The inline text pair rule: English exactly when the effective code is "en".
  std::string pick(std::string_view english, std::string_view chinese) const {
    return std::string(isEnglish() ? english : chinese);
  }

  // The process's preferred languages: LANGUAGE (colon-separated), then the
  // first of LC_ALL, LC_MESSAGES and LANG; "C" and "POSIX" are not languages.
  static std::vector<std::string> environmentPreferredLanguages(
      const std::function<std::optional<std::string>(const char*)>& env);

 private:
  std::string lookup(std::string_view key) const;

  PreferredLanguages preferred_;
  const StringTables* tables_;
  std::string configuredLanguage_ = "system";
  std::string effectiveLocaleCode_ = "zh-Hans";
  const StringTable* activeTable_ = nullptr;
};

}  // namespace tessarin
