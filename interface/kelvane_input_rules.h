// What the user may hand the engine as an index root, an alias or a web
// shortcut. Both halves include this header: the settings window refuses
// exactly what the engine refuses, with the same words, and the engine
// applies the same rule to its calls, to config.toml, to a backup and when
// the indexer reads its roots.
#pragma once

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_rules {

// ---- text ------------------------------------------------------------------

namespace detail {

// Code point at `i` (advanced past it); negative for bytes that are not UTF-8.
inline std::int32_t next_char(std::string_view s, std::size_t& i) {
  std::int32_t c = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  auto at = static_cast<std::int32_t>(i);
  U8_NEXT(p, at, n, c);
  i = static_cast<std::size_t>(at);
  return c;
}

inline bool white(std::int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

// C0, DEL and C1 controls.
inline bool control(std::int32_t c) { return (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F); }

}  // namespace detail

// Without Unicode white space at either end (as the engine trims keys).
inline std::string_view trimmed(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!detail::white(detail::next_char(s, next))) break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    std::size_t q = p;
    const std::int32_t c = detail::next_char(s, q);
    if (q != end || !detail::white(c)) break;
    end = p;
  }
  return s.substr(start, end - start);
}

inline bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (detail::next_char(s, i) < 0) return false;
  return true;
}

inline bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (detail::control(detail::next_char(s, i))) return true;
  return false;
}

inline bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (detail::white(detail::next_char(s, i))) return true;
  return false;
}

// ---- index roots -------------------------------------------------------------

enum class RootVerdict {
  usable,              // a folder here, outside the system areas
  absent,              // nothing there yet (media not mounted): kept, skipped until it appears
  relative,            // would depend on the working folder
  not_text,            // empty, a NUL or not UTF-8
  whole_disk,          // "/" itself
  system_area,         // /proc, /sys, /dev, /run (removable media under /run/media excepted)
  leads_to_system_area,  // a link on the way points into one
  not_folder,          // a file, or a path through one
};

struct RootCheck {
  RootVerdict verdict = RootVerdict::not_text;
  std::string path;  // absolute, "." and ".." resolved, single slashes, none at the end
  bool kept() const { return verdict == RootVerdict::usable || verdict == RootVerdict::absent; }
};

namespace detail {

// "." and ".." resolved by the text alone, single slashes, none at the end.
inline std::string normalized_absolute(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

inline bool under(std::string_view path, std::string_view area) {
  return path == area || (path.starts_with(area) && path.size() > area.size() && path[area.size()] == '/');
}

// The kernel's and the session's own folders; what udisks mounts under
// /run/media/<user> is the user's removable media.
inline bool in_system_area(std::string_view path) {
  if (under(path, "/run/media") && path != "/run/media") return false;
  for (std::string_view area : {"/proc", "/sys", "/dev", "/run"})
    if (under(path, area)) return true;
  return false;
}

// Follows `path` (already normalised) one name at a time as the kernel
// would, looking at where every link points before going there.
inline RootVerdict follow(const std::string& path) {
  std::vector<std::string> todo;  // names still to walk, last one first
  auto push_names = [&todo](std::string_view p) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i <= p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string_view::npos) j = p.size();
      if (j > i) names.emplace_back(p.substr(i, j - i));
      i = j + 1;
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) todo.push_back(std::move(*it));
  };
  push_names(path);
  std::string done;  // the real path walked so far; "" is "/"
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOTDIR) return RootVerdict::not_folder;
      // Nothing there yet: where it will be once it appears must be outside.
      std::string would = next;
      for (auto it = todo.rbegin(); it != todo.rend(); ++it) would += "/" + *it;
      return in_system_area(normalized_absolute(would)) ? RootVerdict::leads_to_system_area : RootVerdict::absent;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return RootVerdict::not_folder;
      std::string target(4096, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return RootVerdict::not_folder;
      target.resize(static_cast<std::size_t>(n));
      // A link's own text is judged before anything resolves it: the
      // kernel's links (/proc/self/cwd and its kin) name other places.
      const std::string where = normalized_absolute(target.front() == '/' ? target : done + "/" + target);
      if (where == "/") return RootVerdict::whole_disk;
      if (in_system_area(where)) return RootVerdict::leads_to_system_area;
      if (target.front() == '/') done.clear();
      push_names(target);
      continue;
    }
    if (!todo.empty() && !S_ISDIR(st.st_mode)) return RootVerdict::not_folder;
    done = next;
  }
  if (done.empty()) return RootVerdict::whole_disk;
  if (in_system_area(done)) return RootVerdict::leads_to_system_area;
  struct stat st {};
  if (::stat(done.c_str(), &st) != 0) return RootVerdict::absent;
  return S_ISDIR(st.st_mode) ? RootVerdict::usable : RootVerdict::not_folder;
}

}  // namespace detail

// An index root as written: "~" or "~/..." under `home` (itself absolute),
// else absolute. Trimmed and normalised; then judged by where it leads on
// this computer now.
inline RootCheck check_index_root(std::string_view written, std::string_view home) {
  RootCheck out;
  const std::string_view r = trimmed(written);
  if (r.empty() || r.find('\0') != std::string_view::npos || !is_utf8(r)) return out;
  std::string absolute;
  if (r == "~" || r.starts_with("~/")) {
    if (home.empty() || home.front() != '/') {
      out.verdict = RootVerdict::relative;
      return out;
    }
    absolute = std::string(home) + std::string(r.substr(1));
  } else if (r.front() == '/') {
    absolute = std::string(r);
  } else {
    out.verdict = RootVerdict::relative;
    return out;
  }
  out.path = detail::normalized_absolute(absolute);
  if (out.path == "/") out.verdict = RootVerdict::whole_disk;
  else if (detail::in_system_area(out.path)) out.verdict = RootVerdict::system_area;
  else out.verdict = detail::follow(out.path);
  return out;
}

// Why a root is refused, as a sentence; empty for a kept root.
inline std::string root_refusal_text(const RootCheck& c, std::string_view written, bool english) {
  const std::string shown = "“" + std::string(trimmed(written)) + "”";
  switch (c.verdict) {
    case RootVerdict::usable:
    case RootVerdict::absent: return {};
    case RootVerdict::relative:
      return english ? shown + " is not an absolute path." : shown + " 不是绝对路径。";
    case RootVerdict::not_text:
      return english ? "The folder path is empty or not readable text." : "文件夹路径为空或不是有效文本。";
    case RootVerdict::whole_disk:
      return english ? shown + " is the whole disk; choose a folder inside it."
                     : shown + " 是整个磁盘，请选择其中的文件夹。";
    case RootVerdict::system_area:
      return english ? shown + " is a system area (/proc, /sys, /dev or /run) and cannot be indexed."
                     : shown + " 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引。";
    case RootVerdict::leads_to_system_area:
      return english ? shown + " leads through a link into a system area and cannot be indexed."
                     : shown + " 经由链接指向系统区域，不能建立索引。";
    case RootVerdict::not_folder:
      return english ? shown + " is not a folder." : shown + " 不是文件夹。";
  }
  return {};
}

// A refusal as it crosses the engine's interface (a root left out of the
// settings file): the verdict's own name, "relative", "system_area"…
inline std::string_view root_verdict_name(RootVerdict v) {
  switch (v) {
    case RootVerdict::usable: return "usable";
    case RootVerdict::absent: return "absent";
    case RootVerdict::relative: return "relative";
    case RootVerdict::not_text: return "not_text";
    case RootVerdict::whole_disk: return "whole_disk";
    case RootVerdict::system_area: return "system_area";
    case RootVerdict::leads_to_system_area: return "leads_to_system_area";
    case RootVerdict::not_folder: return "not_folder";
  }
  return {};
}

// The verdict a name stands for; none for a name this side does not know.
inline std::optional<RootVerdict> root_verdict_named(std::string_view name) {
  for (RootVerdict v : {RootVerdict::usable, RootVerdict::absent, RootVerdict::relative, RootVerdict::not_text,
                        RootVerdict::whole_disk, RootVerdict::system_area, RootVerdict::leads_to_system_area,
                        RootVerdict::not_folder})
    if (root_verdict_name(v) == name) return v;
  return std::nullopt;
}

// ---- aliases and web shortcuts ----------------------------------------------

// Largest keys and values, in UTF-8 bytes, after trimming.
inline constexpr std::size_t kAliasMaxBytes = 256;
inline constexpr std::size_t kAliasTargetMaxBytes = 4096 + 64;  // a path and its kind
inline constexpr std::size_t kBangTriggerMaxBytes = 64;
inline constexpr std::size_t kBangNameMaxBytes = 256;
inline constexpr std::size_t kBangUrlTemplateMaxBytes = 8192;

enum class EntryProblem {
  alias_empty,
  alias_too_long,
  alias_control,
  target_empty,
  target_too_long,
  target_control,
  trigger_empty,
  trigger_too_long,
  trigger_white_space,  // white space or a control character inside
  name_too_long,
  name_control,
  template_scheme,       // not http:// or https://
  template_placeholder,  // no {query}
  template_control,
  template_too_long,
};

// The key a trigger is stored under before lower-casing: trimmed, the
// leading "!" stripped.
inline std::string_view trigger_key(std::string_view trigger) {
  std::string_view t = trimmed(trigger);
  while (!t.empty() && t.front() == '!') t.remove_prefix(1);
  return t;
}

inline std::optional<EntryProblem> alias_problem(std::string_view alias, std::string_view target) {
  const std::string_view a = trimmed(alias), t = trimmed(target);
  if (a.empty()) return EntryProblem::alias_empty;
  if (a.size() > kAliasMaxBytes) return EntryProblem::alias_too_long;
  if (has_control(a)) return EntryProblem::alias_control;
  if (t.empty()) return EntryProblem::target_empty;
  if (t.size() > kAliasTargetMaxBytes) return EntryProblem::target_too_long;
  if (has_control(t)) return EntryProblem::target_control;
  return std::nullopt;
}

inline std::optional<EntryProblem> url_template_problem(std::string_view url_template) {
  const std::string_view u = trimmed(url_template);
  if (u.size() > kBangUrlTemplateMaxBytes) return EntryProblem::template_too_long;
  auto starts_ci = [u](std::string_view prefix) {
    if (u.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = u[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (!starts_ci("http://") && !starts_ci("https://")) return EntryProblem::template_scheme;
  if (u.find("{query}") == std::string_view::npos) return EntryProblem::template_placeholder;
  if (has_control(u)) return EntryProblem::template_control;
  return std::nullopt;
}

inline std::optional<EntryProblem> bang_problem(std::string_view trigger, std::string_view name,
                                                std::string_view url_template) {
  const std::string_view key = trigger_key(trigger);
  if (key.empty()) return EntryProblem::trigger_empty;
  if (key.size() > kBangTriggerMaxBytes) return EntryProblem::trigger_too_long;
  if (has_white_space(key) || has_control(key)) return EntryProblem::trigger_white_space;
  const std::string_view n = trimmed(name);
  if (n.size() > kBangNameMaxBytes) return EntryProblem::name_too_long;
  if (has_control(n)) return EntryProblem::name_control;
  return url_template_problem(url_template);
}

// The example address the template texts name.
inline constexpr const char* kBangTemplateExample = "https://www.google.com/search?q={query}";

// The sentence the user reads.
inline std::string entry_problem_text(EntryProblem p, bool english) {
  const std::string example = kBangTemplateExample;
  auto n = [](std::size_t v) { return std::to_string(v); };
  switch (p) {
    case EntryProblem::alias_empty: return english ? "Enter an alias, e.g. wx." : "请填写别名，例如 wx。";
    case EntryProblem::alias_too_long:
      return english ? "The alias is longer than " + n(kAliasMaxBytes) + " bytes."
                     : "别名超过 " + n(kAliasMaxBytes) + " 字节。";
    case EntryProblem::alias_control:
      return english ? "The alias holds a control character." : "别名含有控制字符。";
    case EntryProblem::target_empty:
      return english ? "Enter a target ID, or click Choose App…" : "请填写目标标识，或点击「选择应用…」。";
    case EntryProblem::target_too_long:
      return english ? "The target ID is longer than " + n(kAliasTargetMaxBytes) + " bytes."
                     : "目标标识超过 " + n(kAliasTargetMaxBytes) + " 字节。";
    case EntryProblem::target_control:
      return english ? "The target ID holds a control character." : "目标标识含有控制字符。";
    case EntryProblem::trigger_empty: return english ? "Enter a trigger, e.g. so." : "请填写指令，例如 so。";
    case EntryProblem::trigger_too_long:
      return english ? "The trigger is longer than " + n(kBangTriggerMaxBytes) + " bytes."
                     : "指令超过 " + n(kBangTriggerMaxBytes) + " 字节。";
    case EntryProblem::trigger_white_space:
      return english ? "The trigger cannot hold spaces or control characters, e.g. so."
                     : "指令不能包含空格或控制字符，例如 so。";
    case EntryProblem::name_too_long:
      return english ? "The site name is longer than " + n(kBangNameMaxBytes) + " bytes."
                     : "站点名称超过 " + n(kBangNameMaxBytes) + " 字节。";
    case EntryProblem::name_control:
      return english ? "The site name holds a control character." : "站点名称含有控制字符。";
    case EntryProblem::template_scheme:
      return english ? "URL template must start with http:// or https://, e.g. " + example
                     : "搜索链接必须以 http:// 或 https:// 开头，例如 " + example;
    case EntryProblem::template_placeholder:
      return english ? "URL template must include {query}, e.g. " + example
                     : "搜索链接必须包含 {query} 占位符，例如 " + example;
    case EntryProblem::template_control:
      return english ? "The URL template holds a control character." : "搜索链接含有控制字符。";
    case EntryProblem::template_too_long:
      return english ? "The URL template is longer than " + n(kBangUrlTemplateMaxBytes) + " bytes."
                     : "搜索链接超过 " + n(kBangUrlTemplateMaxBytes) + " 字节。";
  }
  return {};
}

// Whether the problem lies in the URL template (the settings window titles
// those "Invalid URL Template").
inline bool is_template_problem(EntryProblem p) {
  return p == EntryProblem::template_scheme || p == EntryProblem::template_placeholder ||
         p == EntryProblem::template_control || p == EntryProblem::template_too_long;
}

// ---- settings --------------------------------------------------------------

// The interface language as the settings keep it: "zh-Hans", "en", or
// "system" for anything else.
inline std::string app_language_setting(std::string_view language) {
  if (language == "zh-Hans" || language == "zh_CN" || language == "zh") return "zh-Hans";
  if (language == "en") return "en";
  return "system";
}

}  // namespace kelvane_rules
