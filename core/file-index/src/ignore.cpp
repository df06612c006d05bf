#include "kv/file_index/ignore.h"

#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>

#include "kv/fs.h"
#include "kv/log.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

using namespace std::string_view_literals;

constexpr std::array kPrunedFolderNames = {
    "node_modules"sv,  ".git"sv,          "__pycache__"sv,  ".venv"sv,        "venv"sv,
    ".next"sv,         ".nuxt"sv,         ".svelte-kit"sv,  ".turbo"sv,       ".parcel-cache"sv,
    ".ruff_cache"sv,   ".dart_tool"sv,    ".gradle"sv,      ".tox"sv,         ".mypy_cache"sv,
    ".pytest_cache"sv, "bower_components"sv, ".trash"sv,    ".trashes"sv,     ".spotlight-v100"sv,
    ".fseventsd"sv,    ".temporaryitems"sv, ".ssh"sv,       ".gnupg"sv,       ".aws"sv,
};

// The tables here are never destroyed: an indexer left running at exit
// (stuck past the release's bound) may still test names against them.
const std::unordered_set<std::string_view>& pruned_folder_names() {
  static const auto* set = new std::unordered_set<std::string_view>([] {
    // Xcode's DerivedData and the Pods and Carthage of iOS projects are
    // ordinary names on Linux (a podcasts folder, a history essay's notes).
    std::unordered_set<std::string_view> s(kPrunedFolderNames.size());
    for (auto n : kPrunedFolderNames) s.insert(n);
    return s;
  }());
  return *set;
}

const std::unordered_set<std::string_view>& skipped_file_names() {
  static const auto* set = new std::unordered_set<std::string_view>([] {
    std::unordered_set<std::string_view> s(7);
    for (auto n : {".ds_store"sv, ".localized"sv, ".temporaryitems"sv, ".spotlight-v100"sv, ".trashes"sv,
                   "desktop.ini"sv, "thumbs.db"sv})
      s.insert(n);
    return s;
  }());
  return *set;
}

// The lengths and first bytes, in either case, of the skipped names: most
// names differ from all of them in one or the other and need no lookup.
struct SkipFilter {
  std::uint64_t lengths = 0;
  std::bitset<256> firsts;
  bool may_hold(std::string_view name) const {
    if (name.empty() || name.size() >= 64) return true;
    return ((lengths >> name.size()) & 1) != 0 && firsts[static_cast<unsigned char>(name[0])];
  }
};

const SkipFilter& skip_filter() {
  static const SkipFilter filter = [] {
    SkipFilter f;
    for (const std::string_view n : skipped_file_names()) {
      if (n.empty() || n.size() >= 64) continue;  // may_hold lets such lengths through
      f.lengths |= std::uint64_t{1} << n.size();
      const auto c = static_cast<unsigned char>(n[0]);
      f.firsts.set(c);
      if (c >= 'a' && c <= 'z') f.firsts.set(c - 'a' + 'A');
    }
    return f;
  }();
  return filter;
}

constexpr std::array kBuildOutputSuffixes = {
    "/go/pkg"sv,
    "/target/debug/deps"sv,
    "/target/debug/build"sv,
    "/target/debug/incremental"sv,
    "/target/debug/.fingerprint"sv,
    "/target/release/deps"sv,
    "/target/release/build"sv,
    "/target/release/incremental"sv,
    "/target/release/.fingerprint"sv,
};

constexpr std::array kProtectedHomeFolders = {
    "desktop"sv,          "documents"sv,          "downloads"sv,
    "library/safari"sv,   "library/contacts"sv,   "library/calendars"sv,
    "library/mobile documents"sv, "pictures/photos library.photoslibrary"sv,
};

// Cache folders that Chromium-based browsers and Electron programs keep in
// their profiles below ~/.config.
constexpr std::array kConfigCacheNames = {
    "cache"sv,       "code cache"sv,  "gpucache"sv,  "cachestorage"sv,      "scriptcache"sv,
    "shadercache"sv, "grshadercache"sv, "dawncache"sv, "graphitedawncache"sv,
};

constexpr std::array kOptSystemFolders = {
    "lib"sv, "var"sv, "opt"sv, "etc"sv, "man"sv, "share"sv, "cellar"sv, "library"sv, "include"sv, "caskroom"sv,
    "frameworks"sv, "completions"sv,
};
constexpr std::array kUsrLocalSystemFolders = {
    "lib"sv, "var"sv, "opt"sv, "etc"sv, "share"sv, "cellar"sv, "include"sv, "texlive"sv, "caskroom"sv,
    "homebrew"sv, "microsoft"sv, "frameworks"sv, "remotedesktop"sv,
};
constexpr std::array kCondaFolders = {"anaconda3"sv, "miniconda3"sv, "miniforge3"sv, "mambaforge"sv};

template <class List>
bool contains(const List& list, std::string_view s) {
  for (std::string_view x : list)
    if (x == s) return true;
  return false;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Case-insensitive comparisons work on lower-cased, composed text, so a name
// stored decomposed on disk still meets a rule typed composed.
std::string fold(std::string_view s) {
  if (is_ascii(s)) return kv::text::ascii_lower(s);
  return kv::text::nfc(kv::text::to_lower(s));
}

std::vector<std::string_view> split_components(std::string_view lp) {
  while (!lp.empty() && lp.front() == '/') lp.remove_prefix(1);
  std::vector<std::string_view> out;
  if (lp.empty()) return out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = lp.find('/', pos);
    out.push_back(lp.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

bool under(std::string_view path, std::string_view area) {
  return path == area || (path.size() > area.size() && path.starts_with(area) && path[area.size()] == '/');
}

bool is_system_area(std::string_view raw_path, std::string_view lp) {
  if (lp.starts_with("/system/volumes") || lp.starts_with("/volumes/.timemachine")) return true;
  if (lp == "/private/var/vm" || lp == "/dev") return true;
  // Linux's kernel and runtime file systems; removable media mount below /run/media.
  if (under(raw_path, "/run")) return !under(raw_path, "/run/media");
  return under(raw_path, "/proc") || under(raw_path, "/sys");
}

enum class RuleUse { Folder, File };

bool rule_matches(const IgnoreRule& r, std::string_view lp, std::string_view ln, RuleUse use) {
  if (use == RuleUse::File && r.pattern.size() > 1 && r.pattern.starts_with("*.")) {
    const std::string_view rest = std::string_view(r.pattern).substr(2);
    return ln.size() > rest.size() && ln.ends_with(rest) && ln[ln.size() - rest.size() - 1] == '.';
  }
  if (r.pattern.find('/') != std::string::npos) return lp.find(r.pattern) != std::string_view::npos;
  return ln == r.pattern;
}

// The decision of the last matching user rule: true = leave out, false = keep.
std::optional<bool> user_decision(const std::vector<IgnoreRule>& rules, std::string_view lp, std::string_view ln,
                                  RuleUse use) {
  std::optional<bool> out;
  for (const IgnoreRule& r : rules)
    if (rule_matches(r, lp, ln, use)) out = !r.negated;
  return out;
}

std::function<bool()>& fda_probe() {
  static auto* probe = new std::function<bool()>();
  return *probe;
}
std::mutex& fda_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::vector<IgnoreRule> parse_ignore_rules(std::string_view text) {
  std::vector<IgnoreRule> rules;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = kv::text::trim(line);
    if (line.empty() || line.front() == '#') continue;
    IgnoreRule rule;
    if (line.front() == '!') {
      rule.negated = true;
      line = kv::text::trim(line.substr(1));
    }
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    rule.pattern = fold(line);
    if (rule.pattern.empty()) continue;
    rules.push_back(std::move(rule));
  }
  return rules;
}

IgnoreRules::IgnoreRules() : pruned_names_(&pruned_folder_names()), skipped_files_(&skipped_file_names()) {}

IgnoreRules IgnoreRules::from_text(std::string_view text, std::string home) {
  IgnoreRules r = load(std::nullopt, std::move(home));
  r.user_rules_ = parse_ignore_rules(text);
  return r;
}

IgnoreRules IgnoreRules::load(const std::optional<std::filesystem::path>& ignore_file, std::string home) {
  IgnoreRules r;
  r.home_ = std::move(home);
  std::string_view h = r.home_;
  while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
  if (!h.empty() && h != "/") {
    const std::string lh = fold(h);
    for (std::string_view c : split_components(lh)) r.home_components_.emplace_back(c);
  }
  if (ignore_file) {
    // A FIFO or device in its place is never waited on: only a regular file
    // is read, and anything else there is reported and left alone.
    const std::optional<std::string> text = kv::fs::read_file(ignore_file->string(), kv::fs::kMaxIgnoreFileBytes);
    struct stat st {};
    if (!text && errno == EFBIG)
      kv::log::line("The ignore file holds more than " + std::to_string(kv::fs::kMaxIgnoreFileBytes) +
                    " bytes; no user rules apply: " + kv::text::sanitize_utf8(ignore_file->string()));
    else if (!text && ::lstat(ignore_file->c_str(), &st) == 0)
      kv::log::line("The ignore file is not a readable regular file; no user rules apply: " +
                    kv::text::sanitize_utf8(ignore_file->string()));
    else if (text && kv::text::is_valid_utf8(*text))
      r.user_rules_ = parse_ignore_rules(*text);
  }
  return r;
}

bool IgnoreRules::home_pattern_prunes(const std::vector<std::string_view>& comps) const {
  // ~/Library is a user's own folder on Linux, not the system's application data.
  const std::size_t h = home_components_.size();
  if (h == 0 || comps.size() != h + 1) return false;
  for (std::size_t i = 0; i < h; ++i)
    if (comps[i] != home_components_[i]) return false;
  const std::string_view first = comps[h];
  return (first.starts_with('.') && first != ".config") || contains(kCondaFolders, first);
}

bool IgnoreRules::home_cache_prunes(const std::vector<std::string_view>& comps) const {
  const std::size_t h = home_components_.size();
  if (h == 0 || comps.size() <= h) return false;
  for (std::size_t i = 0; i < h; ++i)
    if (comps[i] != home_components_[i]) return false;
  const std::span<const std::string_view> r(comps.data() + h, comps.size() - h);
  switch (r.size()) {
    case 1: return r[0] == ".cache";
    case 3:
      if (r[0] == ".local" && r[1] == "share" && (r[2] == "trash" || r[2] == "containers")) return true;
      break;
    case 4:
      if (r[0] == ".var" && r[1] == "app" && r[3] == "cache") return true;              // Flatpak
      if (r[0] == "snap" && r[2] == "common" && r[3] == ".cache") return true;         // Snap
      break;
    default: break;
  }
  if (r.size() >= 3 && r[0] == ".config")
    for (std::string_view n : kConfigCacheNames)
      if (r.back() == n) return true;
  return false;
}

bool IgnoreRules::should_prune_dir(std::string_view path, std::string_view name) const {
  const std::string lp = fold(path);
  if (is_system_area(path, lp)) return true;
  if (!user_rules_.empty()) {
    const std::string ln = fold(name);
    if (auto d = user_decision(user_rules_, lp, ln, RuleUse::Folder)) return *d;
    if (pruned_names_->contains(ln)) return true;
  } else if (pruned_names_->contains(fold(name))) {
    return true;
  }

  const std::vector<std::string_view> c = split_components(lp);
  if (c.size() == 3 && c[0] == "opt" && (c[1] == "homebrew" || c[1] == "local") && contains(kOptSystemFolders, c[2]))
    return true;
  if (c.size() == 3 && c[0] == "usr" && c[1] == "local" && contains(kUsrLocalSystemFolders, c[2])) return true;
  if (c.size() == 2 && c[0] == "library") return true;
  if (home_pattern_prunes(c) || home_cache_prunes(c)) return true;
  // Trash folders that desktops keep at the top of other volumes (.Trash-1000).
  if (!c.empty() && c.back().starts_with(".trash-")) return true;

  for (std::string_view suffix : kBuildOutputSuffixes)
    if (lp.ends_with(suffix)) return true;
  return false;
}

bool IgnoreRules::should_skip_file(std::string_view path, std::string_view name) const {
  // Every file of a scan asks: a plain name is lower-cased in place.
  char lowered[64];
  if (user_rules_.empty() && name.size() <= sizeof lowered && is_ascii(name)) {
    if (!skip_filter().may_hold(name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return skipped_files_->contains(std::string_view(lowered, name.size()));
  }
  const std::string ln = fold(name);
  if (!user_rules_.empty()) {
    if (auto d = user_decision(user_rules_, fold(path), ln, RuleUse::File)) return *d;
  }
  return skipped_files_->contains(ln);
}

bool IgnoreRules::is_under_pruned_ancestor(std::string_view path) const {
  return is_under_pruned_ancestor(path, root_of(path));
}

bool IgnoreRules::is_under_pruned_ancestor(std::string_view path, std::string_view top) const {
  while (top.size() > 1 && top.back() == '/') top.remove_suffix(1);
  if (top == "/") top = {};
  std::string_view cur = path;
  while (true) {
    while (cur.size() > 1 && cur.back() == '/') cur.remove_suffix(1);
    const std::size_t slash = cur.rfind('/');
    if (slash == std::string_view::npos) return false;
    std::string_view parent = cur.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty() || parent == "/") return false;
    if (!top.empty() && !under(parent, top)) return false;
    if (parent == top) return false;
    if (!kv::text::is_valid_utf8(parent)) return false;
    const std::size_t ps = parent.rfind('/');
    const std::string_view name = ps == std::string_view::npos ? parent : parent.substr(ps + 1);
    if (name.empty() || name == "." || name == "..") return false;
    if (should_prune_dir(parent, name)) return true;
    cur = parent;
  }
}

void IgnoreRules::set_roots(const std::vector<std::string>& roots) {
  roots_.clear();
  auto add = [&](std::string_view r) {
    while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
    if (r.empty() || std::find(roots_.begin(), roots_.end(), r) != roots_.end()) return;
    roots_.emplace_back(r);
  };
  for (const std::string& r : roots) {
    if (r.empty() || r.find('\0') != std::string::npos) continue;
    add(r);
    // A root reached through a link is indexed under its real path.
    if (char* real = ::realpath(r.c_str(), nullptr)) {
      add(real);
      std::free(real);
    }
  }
}

std::string_view IgnoreRules::root_of(std::string_view path) const {
  std::string_view best;
  for (const std::string& r : roots_)
    if (r.size() > best.size() && (r == "/" ? path.starts_with('/') : under(path, r))) best = r;
  return best;
}

bool IgnoreRules::is_root(std::string_view path) const {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::find(roots_.begin(), roots_.end(), path) != roots_.end();
}

std::vector<std::string> IgnoreRules::user_exclude_globs() const {
  std::vector<std::string> out;
  for (const IgnoreRule& r : user_rules_)
    if (!r.negated) out.push_back(r.pattern);
  return out;
}

std::string glob_literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\*?[]{}!").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

std::string glob_choice(std::span<const std::string_view> names) {
  if (names.size() == 1) return glob_literal(names[0]);
  std::string out = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += glob_literal(names[i]);
  }
  out.push_back('}');
  return out;
}

}  // namespace

std::vector<std::string> IgnoreRules::builtin_exclude_globs() const {
  // A "!" line keeps what it matches although a built-in rule would leave it
  // out. One on a name keeps the folders of that name. One on a path keeps a
  // folder whose path holds its text: for the folder's own name to decide,
  // the text after its last "/" begins that name.
  std::vector<std::string_view> taken_back, name_starts;
  for (const IgnoreRule& r : user_rules_) {
    if (!r.negated) continue;
    const std::size_t slash = r.pattern.rfind('/');
    if (slash == std::string::npos) taken_back.push_back(r.pattern);
    else name_starts.push_back(std::string_view(r.pattern).substr(slash + 1));
  }
  std::vector<std::string> out;
  // `leaves`: the names (fnmatch patterns) of the folders the glob leaves out.
  auto add = [&](std::string glob, std::span<const std::string_view> leaves) {
    for (std::string_view leaf : leaves) {
      for (std::string_view n : taken_back)
        if (::fnmatch(std::string(leaf).c_str(), std::string(n).c_str(), 0) == 0) return;
      const std::string_view fixed = leaf.substr(0, leaf.find('*'));
      const bool wild = fixed.size() < leaf.size();
      for (std::string_view start : name_starts)
        if (fixed.starts_with(start) || (wild && start.starts_with(fixed))) return;
    }
    out.push_back(std::move(glob));
  };
  auto one = [](const std::string_view& s) { return std::span<const std::string_view>(&s, 1); };

  for (std::string_view n : kPrunedFolderNames) add("**/" + glob_literal(n) + "/**", one(n));
  static constexpr std::string_view kTrashes = ".trash-*";
  add("**/.trash-*/**", one(kTrashes));
  for (std::string_view suffix : kBuildOutputSuffixes) {
    const std::string_view leaf = suffix.substr(suffix.rfind('/') + 1);
    add("**" + glob_literal(suffix) + "/**", one(leaf));
  }
  add("/opt/{homebrew,local}/" + glob_choice(kOptSystemFolders) + "/**", kOptSystemFolders);
  add("/usr/local/" + glob_choice(kUsrLocalSystemFolders) + "/**", kUsrLocalSystemFolders);
  static constexpr std::string_view kAny = "*";
  add("/library/*/**", one(kAny));

  if (home_components_.empty()) return out;
  std::string h;
  for (const std::string& c : home_components_) h += "/" + glob_literal(c);
  static constexpr std::array kCache = {".cache"sv};
  static constexpr std::array kShared = {"trash"sv, "containers"sv};
  static constexpr std::array kAppCache = {"cache"sv};
  add(h + "/" + glob_choice(kCondaFolders) + "/**", kCondaFolders);
  add(h + "/.cache/**", kCache);
  add(h + "/.local/share/{trash,containers}/**", kShared);
  add(h + "/.var/app/*/cache/**", kAppCache);
  add(h + "/snap/*/common/.cache/**", kCache);
  add(h + "/.config/*/**/" + glob_choice(kConfigCacheNames) + "/**", kConfigCacheNames);
  return out;
}

namespace {

bool is_extension_rule(const IgnoreRule& r) { return r.pattern.size() > 1 && r.pattern.starts_with("*."); }

// A name that an extension rule ("*.log") leaves out.
std::string a_name_for(const IgnoreRule& ext_rule) { return "x" + ext_rule.pattern.substr(1); }

// Whether the "!" line `back` can keep something that `rule` leaves out
// through its glob. A glob leaves out a folder (or a file) of one name and
// all below it; the index never looks below a folder it leaves out, so only
// that name counts. A "!" line that tests the path may match anywhere.
bool can_take_back(const IgnoreRule& rule, const IgnoreRule& back) {
  if (back.pattern.find('/') != std::string::npos) return true;
  if (is_extension_rule(rule)) {
    const std::string named = is_extension_rule(back) ? a_name_for(back) : back.pattern;
    return rule_matches(rule, named, named, RuleUse::File) ||
           (is_extension_rule(back) && rule_matches(back, a_name_for(rule), a_name_for(rule), RuleUse::File));
  }
  const std::string_view name = std::string_view(rule.pattern).substr(rule.pattern.rfind('/') + 1);
  return rule_matches(back, name, name, RuleUse::Folder) || rule_matches(back, name, name, RuleUse::File);
}

}  // namespace

IgnoreRules::UserExcludeGlobs IgnoreRules::final_user_exclude_globs() const {
  UserExcludeGlobs out;
  for (std::size_t i = 0; i < user_rules_.size(); ++i) {
    const IgnoreRule& r = user_rules_[i];
    if (r.negated) continue;
    bool taken_back = false;
    for (std::size_t j = i + 1; j < user_rules_.size() && !taken_back; ++j)
      taken_back = user_rules_[j].negated && can_take_back(r, user_rules_[j]);
    if (taken_back) continue;
    if (r.pattern.find('/') != std::string::npos) {
      // The index finds such a pattern anywhere in a folder's path; as a
      // glob from the root it leaves out that one place. One that begins
      // like an extension rule leaves out no file in the index.
      if (!r.pattern.starts_with("*.")) out.paths.push_back(glob_literal(r.pattern));
    } else if (is_extension_rule(r)) {
      out.file_names.push_back("*." + glob_literal(std::string_view(r.pattern).substr(2)));
    } else {
      out.paths.push_back("**/" + glob_literal(r.pattern) + "/**");
    }
  }
  return out;
}

bool has_full_disk_access() {
  std::lock_guard<std::mutex> lock(fda_mutex());
  return fda_probe() ? fda_probe()() : true;
}

void set_full_disk_access_probe(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(fda_mutex());
  fda_probe() = std::move(probe);
}

bool is_tcc_protected_user_dir(std::string_view path, std::string_view home) {
  if (home.empty() || path.size() < home.size() || !path.starts_with(home)) return false;
  std::string_view rest = path.substr(home.size());
  // Only at a component boundary: "/home/meDocuments" is not in "/home/me".
  if (!rest.empty() && rest.front() != '/' && home.back() != '/') return false;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::string lr = fold(rest);
  for (std::string_view p : kProtectedHomeFolders)
    if (lr == p) return true;
  return false;
}

}  // namespace kv::file_index
