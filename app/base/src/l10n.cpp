#include "tessarin/base/l10n.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#include "tessarin/platform/paths.h"

namespace tessarin {
namespace {

// Unicode white space and line breaks (no-break and ideographic spaces, U+2028
// and the like included), not only the ASCII ones.
std::string trimSpaceAndLineBreaks(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toStdString();
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "zh_TW.UTF-8@x" -> "zh-TW"
std::string posixToTag(std::string_view v) {
  auto cut = v.find_first_of(".@");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  std::string out(v);
  for (auto& c : out)
    if (c == '_') c = '-';
  return out;
}

std::string argAsText(const FormatArg& a) {
  if (auto s = std::get_if<std::string>(&a)) return *s;
  if (auto i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%g", std::get<double>(a));
  return buf;
}

std::int64_t argAsInt(const FormatArg& a) {
  if (auto i = std::get_if<std::int64_t>(&a)) return *i;
  if (auto d = std::get_if<double>(&a)) return static_cast<std::int64_t>(*d);
  return std::strtoll(std::get<std::string>(a).c_str(), nullptr, 10);
}

double argAsDouble(const FormatArg& a) {
  if (auto d = std::get_if<double>(&a)) return *d;
  if (auto i = std::get_if<std::int64_t>(&a)) return static_cast<double>(*i);
  return std::strtod(std::get<std::string>(a).c_str(), nullptr);
}

}  // namespace

std::string formatPrintf(std::string_view f, const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < f.size() && f[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    // Optional position "n$".
    std::size_t k = j;
    std::size_t pos = 0;
    while (k < f.size() && f[k] >= '0' && f[k] <= '9') pos = pos * 10 + static_cast<std::size_t>(f[k++] - '0');
    std::optional<std::size_t> index;
    if (k < f.size() && f[k] == '$' && pos > 0) {
      index = pos - 1;
      j = k + 1;
    }
    // Precision only (".N"); flags and widths are not used by the tables.
    int precision = -1;
    if (j < f.size() && f[j] == '.') {
      ++j;
      precision = 0;
      while (j < f.size() && f[j] >= '0' && f[j] <= '9') precision = precision * 10 + (f[j++] - '0');
      if (precision > 20) precision = 20;
    }
    while (j < f.size() && (f[j] == 'l' || f[j] == 'h' || f[j] == 'q' || f[j] == 'z')) ++j;
    if (j >= f.size()) {
      out.append(f.substr(i));
      break;
    }
    char conv = f[j];
    std::size_t argIndex = index ? *index : next++;
    const FormatArg* arg = argIndex < args.size() ? &args[argIndex] : nullptr;
    char buf[128];
    switch (conv) {
      case '@':
      case 's':
        if (arg) out += argAsText(*arg);
        break;
      case 'd':
      case 'i':
        if (arg) out += std::to_string(argAsInt(*arg));
        break;
      case 'u':
        if (arg) out += std::to_string(static_cast<std::uint64_t>(argAsInt(*arg)));
        break;
      case 'f':
      case 'g':
      case 'e': {
        if (!arg) break;
        char conversion[16];
        if (precision >= 0) std::snprintf(conversion, sizeof(conversion), "%%.%d%c", precision, conv);
        else std::snprintf(conversion, sizeof(conversion), "%%%c", conv);
        std::snprintf(buf, sizeof(buf), conversion, argAsDouble(*arg));
        out += buf;
        break;
      }
      default:
        // Unknown conversion: keep it as written.
        out.append(f.substr(i, j - i + 1));
        if (!index) --next;
        break;
    }
    i = j;
  }
  return out;
}

L10n& L10n::shared() {
  static L10n instance([] { return environmentPreferredLanguages(platform::processEnv()); });
  return instance;
}

L10n::L10n(PreferredLanguages preferred, const StringTables* tables)
    : preferred_(std::move(preferred)), tables_(tables) {
  apply("system");
}

void L10n::apply(std::string_view setting) {
  auto next = std::make_shared<State>();
  const std::string t = trimSpaceAndLineBreaks(setting);
  if (t == "en") next->configured = "en";
  else if (t == "zh-Hans" || t == "zh_CN" || t == "zh") next->configured = "zh-Hans";
  else next->configured = "system";

  if (next->configured != "system") {
    next->effective = next->configured;
  } else {
    auto langs = preferred_ ? preferred_() : std::vector<std::string>{};
    std::string first = langs.empty() ? std::string("en") : lower(langs.front());
    next->effective = first.rfind("zh", 0) == 0 ? "zh-Hans" : "en";
  }
  auto it = tables_->byLanguage.find(next->effective);
  next->table = it != tables_->byLanguage.end() ? &it->second : &tables_->base;
  state_.store(std::move(next));
}

std::string L10n::lookup(const State& s, std::string_view key) {
  auto it = s.table->find(key);
  if (it == s.table->end()) return kL10nMissingSentinel;
  return it->second;
}

std::string L10n::text(std::string_view key, std::optional<std::string_view> defaultText) const {
  std::string v = lookup(*state(), key);
  if (v != kL10nMissingSentinel) return v;
  return std::string(defaultText ? *defaultText : key);
}

std::string L10n::format(std::string_view key, const std::vector<FormatArg>& args) const {
  std::string f = lookup(*state(), key);
  if (f == kL10nMissingSentinel) f = std::string(key);
  return formatPrintf(f, args);
}

std::vector<std::string> L10n::environmentPreferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& env) {
  std::vector<std::string> out;
  auto add = [&](std::string_view v) {
    std::string tag = posixToTag(v);
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    out.push_back(tag);
  };
  // LANGUAGE is honoured only with a real locale set, as gettext does.
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(name);
    if (v && !v->empty()) {
      locale = v;
      break;
    }
  }
  const bool realLocale = locale && posixToTag(*locale) != "C" && posixToTag(*locale) != "POSIX";
  if (auto language = env("LANGUAGE"); language && realLocale) {
    std::string_view s = *language;
    while (!s.empty()) {
      auto c = s.find(':');
      add(s.substr(0, c));
      if (c == std::string_view::npos) break;
      s.remove_prefix(c + 1);
    }
  }
  if (locale) add(*locale);
  return out;
}

std::string formatFullCount(std::uint32_t n, const QLocale& locale) {
  const QString s = locale.toString(qulonglong(n));
  return s.isEmpty() ? std::to_string(n) : s.toStdString();
}

}  // namespace tessarin
