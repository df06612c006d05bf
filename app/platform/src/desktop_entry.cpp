#include "tessarin/platform/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tessarin/platform/files.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::platform {
namespace {

std::string_view trimView(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

std::string unescapeValue(std::string_view v) {
  if (v.find('\\') == std::string_view::npos) return std::string(v);
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += v[i]; break;  // left for the Exec and list rules
    }
  }
  return out;
}

// A list value: items end at ";" (an escaped "\;" stays in the item); empty
// items are dropped.
std::vector<std::string> splitList(std::string_view v) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
      cur += ';';
      ++i;
    } else if (v[i] == ';') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += v[i];
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool isTrue(std::string_view v) { return v == "true" || v == "1"; }

struct LocaleParts {
  std::string_view lang, country, modifier;
};

// "lang_COUNTRY.ENCODING@MODIFIER" into its parts; the encoding is dropped.
LocaleParts splitLocale(std::string_view l) {
  LocaleParts p;
  const auto at = l.find('@');
  if (at != std::string_view::npos) {
    p.modifier = l.substr(at + 1);
    l = l.substr(0, at);
  }
  const auto dot = l.find('.');
  if (dot != std::string_view::npos) l = l.substr(0, dot);
  const auto us = l.find('_');
  if (us != std::string_view::npos) {
    p.country = l.substr(us + 1);
    l = l.substr(0, us);
  }
  p.lang = l;
  return p;
}

}  // namespace

int localeMatchRank(std::string_view keyLocale, std::string_view messages) {
  const LocaleParts m = splitLocale(messages);
  if (m.lang.empty() || m.lang == "C" || m.lang == "POSIX") return 0;
  const LocaleParts k = splitLocale(keyLocale);
  if (k.lang != m.lang) return 0;
  // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang: a key part
  // that the locale lacks never fits.
  if (!k.country.empty() && k.country != m.country) return 0;
  if (!k.modifier.empty() && k.modifier != m.modifier) return 0;
  if (!k.country.empty() && !k.modifier.empty()) return 1;
  if (!k.country.empty()) return 2;
  if (!k.modifier.empty()) return 3;
  return 4;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view locale) {
  DesktopEntry e;
  bool inGroup = false, sawGroup = false;
  int nameRank = 0;  // of localizedName; 0: none yet
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view t = trimView(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      inGroup = t == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimView(t.substr(0, eq));
    const std::string_view raw = trimView(t.substr(eq + 1));
    if (key.starts_with("Name[") && key.back() == ']') {
      const int rank = localeMatchRank(key.substr(5, key.size() - 6), locale);
      if (rank > 0 && (nameRank == 0 || rank < nameRank)) {
        nameRank = rank;
        e.localizedName = displayText(unescapeValue(raw));
      }
      continue;
    }
    if (key == "Type") e.type = unescapeValue(raw);
    else if (key == "Name") e.name = displayText(unescapeValue(raw));
    else if (key == "Exec") e.exec = unescapeValue(raw);
    else if (key == "TryExec") e.tryExec = unescapeValue(raw);
    else if (key == "Icon") e.icon = unescapeValue(raw);
    else if (key == "Path") e.workingDir = unescapeValue(raw);
    else if (key == "StartupWMClass") e.startupWmClass = validUtf8(unescapeValue(raw));
    else if (key == "URL") e.url = unescapeValue(raw);
    else if (key == "Terminal") e.terminal = isTrue(raw);
    else if (key == "Hidden") e.hidden = isTrue(raw);
    else if (key == "NoDisplay") e.noDisplay = isTrue(raw);
    else if (key == "Categories") e.categories = splitList(validUtf8(unescapeValue(raw)));
    else if (key == "OnlyShowIn") e.onlyShowIn = splitList(unescapeValue(raw));
    else if (key == "NotShowIn") e.notShowIn = splitList(unescapeValue(raw));
  }
  if (!sawGroup) return std::nullopt;
  return e;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string_view locale) {
  auto text = readWholeFile(path, kMaxDesktopEntryBytes);
  if (!text) return std::nullopt;  // errno tells why, for reportSetAsideFile
  errno = 0;
  auto e = parseDesktopEntry(*text, locale);
  if (e) e->path = path;
  return e;
}

std::string messagesLocale(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto v = env(name); v && !v->empty()) return *v;
  return {};
}

std::vector<std::string> currentDesktops(const EnvLookup& env) {
  std::vector<std::string> out;
  const std::string v = env("XDG_CURRENT_DESKTOP").value_or("");
  std::size_t start = 0;
  while (start <= v.size()) {
    const auto colon = v.find(':', start);
    const std::string part = v.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!part.empty()) out.push_back(part);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

bool shownOnDesktops(const DesktopEntry& e, const std::vector<std::string>& desktops) {
  auto named = [&](const std::vector<std::string>& list) {
    for (const auto& d : desktops)
      for (const auto& l : list)
        if (d == l) return true;
    return false;
  };
  if (!e.onlyShowIn.empty() && !named(e.onlyShowIn)) return false;
  if (!e.notShowIn.empty() && named(e.notShowIn)) return false;
  return true;
}

bool tryExecFound(const std::string& tryExec, const std::string& searchPath) {
  auto executable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (tryExec.empty()) return true;
  if (tryExec.front() == '/') return executable(tryExec);
  if (tryExec.find('/') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    const auto colon = searchPath.find(':', start);
    const std::string dir =
        searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Only absolute folders: an empty or relative PATH entry would mean the
    // current folder, which says nothing about what is installed.
    if (!dir.empty() && dir.front() == '/' && executable(dir + "/" + tryExec)) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

std::vector<std::string> applicationDirs(const DesktopPaths& paths) {
  std::vector<std::string> out;
  if (!paths.dataHome.empty()) out.push_back(paths.dataHome + "/applications");
  for (const auto& d : paths.dataDirs)
    if (!d.empty()) out.push_back(d + "/applications");
  return out;
}

std::string desktopFileId(const std::string& path, const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  const std::string suffix = ".desktop";
  if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
  const fs::path p = fs::path(path).lexically_normal();
  for (const auto& d : dirs) {
    const fs::path base = fs::path(d).lexically_normal();
    const fs::path rel = p.lexically_relative(base);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") continue;
    std::string id;
    for (const auto& part : rel) {
      if (!id.empty()) id += '-';
      id += part.string();
    }
    return id.substr(0, id.size() - suffix.size());
  }
  return {};
}

std::string findDesktopFile(const std::string& id, const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return {};
  std::error_code ec;
  for (const auto& d : dirs) {
    const fs::path direct = fs::path(d) / (id + ".desktop");
    if (fs::is_regular_file(direct, ec)) return direct.string();
    // "kde-foo" may live at kde/foo.desktop.
    std::string rest = id;
    fs::path sub = d;
    for (auto dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-')) {
      sub /= rest.substr(0, dash);
      rest = rest.substr(dash + 1);
      const fs::path nested = sub / (rest + ".desktop");
      if (fs::is_regular_file(nested, ec)) return nested.string();
    }
  }
  return {};
}

std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecContext& ctx) {
  // Split into words, remembering which were quoted (field codes are not
  // expanded inside quotes).
  struct Word {
    std::string text;
    bool quoted = false;
  };
  std::vector<Word> words;
  std::string cur;
  bool inWord = false, quoted = false, inQuotes = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char ch = exec[i];
    if (inQuotes) {
      if (ch == '"') {
        inQuotes = false;
      } else if (ch == '\\' && i + 1 < exec.size() &&
                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        cur += exec[++i];
      } else {
        cur += ch;
      }
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (inWord) words.push_back({cur, quoted});
      cur.clear();
      inWord = quoted = false;
      continue;
    }
    inWord = true;
    if (ch == '"') {
      inQuotes = quoted = true;
    } else if (ch == '\\' && i + 1 < exec.size()) {
      cur += exec[++i];
    } else {
      cur += ch;
    }
  }
  if (inQuotes) return std::nullopt;
  if (inWord) words.push_back({cur, quoted});

  std::vector<std::string> out;
  bool usedList = false;  // at most one file or URL code is honoured
  for (const auto& w : words) {
    if (w.quoted) {
      // No field codes inside quotes, but "%%" is still a literal "%".
      std::string arg;
      for (std::size_t i = 0; i < w.text.size(); ++i) {
        arg += w.text[i];
        if (w.text[i] == '%' && i + 1 < w.text.size() && w.text[i + 1] == '%') ++i;
      }
      out.push_back(std::move(arg));
      continue;
    }
    if (w.text == "%F" || w.text == "%U") {
      const auto& list = w.text == "%F" ? ctx.files : ctx.urls;
      if (!usedList) out.insert(out.end(), list.begin(), list.end());
      usedList = true;
      continue;
    }
    if (w.text == "%i") {
      if (!ctx.icon.empty()) {
        out.push_back("--icon");
        out.push_back(ctx.icon);
      }
      continue;
    }
    std::string arg;
    bool hadCode = false;
    for (std::size_t i = 0; i < w.text.size(); ++i) {
      if (w.text[i] != '%') {
        arg += w.text[i];
        continue;
      }
      if (i + 1 == w.text.size()) return std::nullopt;
      const char code = w.text[++i];
      switch (code) {
        case '%': arg += '%'; break;
        case 'f': case 'F':
          if (!usedList && !ctx.files.empty()) arg += ctx.files.front();
          usedList = true, hadCode = true;
          break;
        case 'u': case 'U':
          if (!usedList && !ctx.urls.empty()) arg += ctx.urls.front();
          usedList = true, hadCode = true;
          break;
        case 'c': arg += ctx.name; hadCode = true; break;
        case 'k': arg += ctx.desktopFile; hadCode = true; break;
        case 'i': hadCode = true; break;  // only meaningful as a word of its own
        case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': hadCode = true; break;
        default: return std::nullopt;
      }
    }
    // A word that was only a code with nothing to put in disappears.
    if (hadCode && arg.empty()) continue;
    out.push_back(arg);
  }
  if (out.empty() || out.front().empty()) return std::nullopt;
  return out;
}

}  // namespace tessarin::platform
