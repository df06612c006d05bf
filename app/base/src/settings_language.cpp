#include "tessarin/base/settings_language.h"

#include <optional>

#include "tessarin/platform/files.h"

namespace tessarin {

namespace {

bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Walks the top level of a TOML text: strings, comments, arrays and inline
// tables are stepped over whole, so that only a key at the start of a line
// of the top-level table is looked at; the first table header ends it.
class TopLevelKeys {
 public:
  explicit TopLevelKeys(std::string_view text) : t_(text) {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  }

  // The value of `key` when it is a one-line string without escapes; none
  // when the key is missing, says something else or comes twice.
  std::optional<std::string> stringOf(std::string_view key) {
    std::optional<std::string> found;
    int seen = 0;
    while (i_ < t_.size()) {
      skipSpaces();
      if (i_ >= t_.size()) break;
      const char c = t_[i_];
      if (c == '\n' || c == '\r') {
        ++i_;
        continue;
      }
      if (c == '#') {
        skipComment();
        continue;
      }
      if (c == '[') break;  // a table header: the top level is over
      const std::size_t start = i_;
      while (i_ < t_.size() && isBareKeyChar(t_[i_])) ++i_;
      const bool ours = t_.substr(start, i_ - start) == key;
      skipSpaces();
      if (i_ < t_.size() && t_[i_] == '=' && ours) {
        ++i_;
        skipSpaces();
        ++seen;
        found = simpleString();
      }
      skipToLineEnd();
    }
    if (seen != 1) return std::nullopt;
    return found;
  }

 private:
  void skipSpaces() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  void skipComment() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
  }
  // "…" or '…' on one line, without escapes; the position stays put otherwise.
  std::optional<std::string> simpleString() {
    if (i_ >= t_.size() || (t_[i_] != '"' && t_[i_] != '\'')) return std::nullopt;
    const char quote = t_[i_];
    if (t_.substr(i_, 3) == std::string(3, quote)) return std::nullopt;
    const std::size_t end = t_.find_first_of(std::string{quote, '\\', '\n'}, i_ + 1);
    if (end == std::string_view::npos || t_[end] != quote) return std::nullopt;
    std::string value(t_.substr(i_ + 1, end - i_ - 1));
    i_ = end + 1;
    return value;
  }
  // The rest of a key's line, and the lines its value runs on to: strings
  // (multi-line ones too), arrays and inline tables are stepped over whole.
  void skipToLineEnd() {
    int depth = 0;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\n' && depth == 0) return;
      if (c == '#') {
        skipComment();
        continue;
      }
      if (c == '"' || c == '\'') {
        skipString(c);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      else if ((c == ']' || c == '}') && depth > 0) --depth;
      ++i_;
    }
  }
  void skipString(char quote) {
    const bool multiLine = t_.substr(i_, 3) == std::string(3, quote);
    i_ += multiLine ? 3 : 1;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\\' && quote == '"') {
        i_ += 2;
        continue;
      }
      if (!multiLine && c == '\n') return;  // unclosed: the line ends it
      if (c == quote && (!multiLine || t_.substr(i_, 3) == std::string(3, quote))) {
        i_ += multiLine ? 3 : 1;
        // A multi-line string may end in up to two more quotes of its own.
        while (multiLine && i_ < t_.size() && t_[i_] == quote) ++i_;
        return;
      }
      ++i_;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

std::string appLanguageInSettingsText(std::string_view text) {
  const std::optional<std::string> value = TopLevelKeys(text).stringOf("app_language");
  // The engine's own normalisation of the setting.
  if (value == "zh-Hans" || value == "zh_CN" || value == "zh") return "zh-Hans";
  if (value == "en") return "en";
  return "system";
}

std::string configuredAppLanguage(const std::string& dataDirectory) {
  const auto text = platform::readWholeFile(dataDirectory + "/config.toml", kMaxSettingsFileBytes);
  return text ? appLanguageInSettingsText(*text) : std::string("system");
}

}  // namespace tessarin
