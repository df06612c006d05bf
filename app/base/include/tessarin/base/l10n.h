#pragma once
// Localisation: which of English and Simplified Chinese is in force, and the
// keyed texts of the "Localizable" table in both languages.
#include <QLocale>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Applied on the main thread; read from any thread (scanners build their
// texts on their own queues): every reader sees one whole language state.
class L10n {
 public:
  // The user's preferred languages, most preferred first (BCP 47 or POSIX forms).
  using PreferredLanguages = std::function<std::vector<std::string>()>;

  // The process-wide instance, created on first use from the environment.
  // Only the composition root asks for it; everything else is handed one.
  static L10n& shared();

  explicit L10n(PreferredLanguages preferred, const StringTables* tables = &builtinStringTables());

  // Sets the configured language ("en", "zh-Hans" or "system") from the
  // setting, resolves the effective language and the table to look in.
  void apply(std::string_view setting);
  std::string text(std::string_view key, std::optional<std::string_view> defaultText = std::nullopt) const;
  std::string format(std::string_view key, const std::vector<FormatArg>& args) const;

  std::string configuredLanguage() const { return state()->configured; }
  std::string effectiveLocaleCode() const { return state()->effective; }
  bool isEnglish() const { return state()->effective == "en"; }
  // The inline text pair rule: English exactly when the effective code is "en".
  std::string pick(std::string_view english, std::string_view chinese) const {
    return std::string(isEnglish() ? english : chinese);
  }

  // The process's preferred languages: LANGUAGE (colon-separated), then the
  // first of LC_ALL, LC_MESSAGES and LANG; "C" and "POSIX" are not languages.
  static std::vector<std::string> environmentPreferredLanguages(
      const std::function<std::optional<std::string>(const char*)>& env);

 private:
  struct State {
    std::string configured = "system";
    std::string effective = "zh-Hans";
    const StringTable* table = nullptr;
  };
  std::shared_ptr<const State> state() const { return state_.load(); }
  static std::string lookup(const State& s, std::string_view key);

  PreferredLanguages preferred_;
  const StringTables* tables_;
  std::atomic<std::shared_ptr<const State>> state_;
};

// A full count with the locale's grouping (12,345; 12.345 in German).
std::string formatFullCount(std::uint32_t n, const QLocale& locale = QLocale());

}  // namespace tessarin
