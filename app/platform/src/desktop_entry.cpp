#include "tessarin/platform/desktop_entry.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessarin::platform {
namespace {

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

std::string unescapeValue(std::string_view v) {
  std::string out;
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
      default: out += '\\'; out += v[i]; break;  // left for the Exec rules
    }
  }
  return out;
}

bool isTrue(const std::string& v) { return v == "true" || v == "1"; }

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
  DesktopEntry e;
  bool inGroup = false, sawGroup = false;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      inGroup = t == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(t).substr(0, eq));
    const std::string value = unescapeValue(trim(std::string_view(t).substr(eq + 1)));
    if (key == "Type") e.type = value;
    else if (key == "Name") e.name = value;
    else if (key == "Exec") e.exec = value;
    else if (key == "TryExec") e.tryExec = value;
    else if (key == "Icon") e.icon = value;
    else if (key == "Path") e.workingDir = value;
    else if (key == "StartupWMClass") e.startupWmClass = value;
    else if (key == "URL") e.url = value;
    else if (key == "Terminal") e.terminal = isTrue(value);
    else if (key == "Hidden") e.hidden = isTrue(value);
    else if (key == "NoDisplay") e.noDisplay = isTrue(value);
  }
  if (!sawGroup) return std::nullopt;
  return e;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  // Desktop entries are small; a huge file is not one.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(f.gcount()));
    if (text.size() > (1u << 20)) return std::nullopt;
  }
  auto e = parseDesktopEntry(text);
  if (e) e->path = path;
  return e;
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
      out.push_back(w.text);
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
