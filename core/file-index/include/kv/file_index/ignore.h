// Which folders the file index does not enter and which files it leaves out:
// built-in lists, the user's `ignore` file, and the protected-folder test.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kv::file_index {

struct IgnoreRule {
  bool negated = false;  // a "!" line: keep what matches
  std::string pattern;   // lower-cased, no trailing "/", never empty
  bool operator==(const IgnoreRule&) const = default;
};

class IgnoreRules {
 public:
  // Built-in rules plus the rules of the file (none when it is missing or
  // unreadable). `home` is the real home folder; the home-folder patterns
  // (hidden folders, conda installs, caches) are anchored to it.
  static IgnoreRules load(const std::optional<std::filesystem::path>& ignore_file, std::string home);
  // The same from the file's text.
  static IgnoreRules from_text(std::string_view text, std::string home);

  bool should_prune_dir(std::string_view path, std::string_view name) const;
  bool should_skip_file(std::string_view path, std::string_view name) const;
  // Whether a folder above `path` is left out. Only the folders below the
  // root that holds the path count (see `set_roots`); with no such root,
  // every folder up to "/".
  bool is_under_pruned_ancestor(std::string_view path) const;
  // The same, counting only the folders below `top` (`path` lies in `top`);
  // an empty `top` counts every folder up to "/".
  bool is_under_pruned_ancestor(std::string_view path, std::string_view top) const;
  // The folders the index starts from: a scan starts inside a root, so no
  // rule leaves a root out nor anything for what lies above it.
  void set_roots(const std::vector<std::string>& roots);
  // Whether `path` names one of those roots.
  bool is_root(std::string_view path) const;
  std::vector<std::string> user_exclude_globs() const;
  // The built-in folder rules as globs (gitignore syntax, to be matched
  // without case against absolute paths, "/" being the root), for a tool
  // that walks the tree itself. Each leaves out only what these rules leave
  // out; the hidden folders of the home folder and the system areas are not
  // among them, nor a rule that a "!" line takes back.
  std::vector<std::string> builtin_exclude_globs() const;
  // The user's rules as globs for such a tool (gitignore syntax, matched
  // with case against absolute paths, "/" being the root): `paths` leave out
  // folders and files, `file_names` only files. Each leaves out no more than
  // its rule, and a rule that a later "!" line could take back is not among
  // them (the index keeps what that line matches).
  struct UserExcludeGlobs {
    std::vector<std::string> paths;
    std::vector<std::string> file_names;
  };
  UserExcludeGlobs final_user_exclude_globs() const;

  const std::vector<IgnoreRule>& user_rules() const { return user_rules_; }
  const std::string& home() const { return home_; }

 private:
  IgnoreRules();
  bool home_pattern_prunes(const std::vector<std::string_view>& comps) const;
  // Caches and application-internal data in the home folder: ~/.cache, the
  // trash, containers, Flatpak and Snap caches, browser profile caches.
  bool home_cache_prunes(const std::vector<std::string_view>& comps) const;

  // The deepest root holding `path` (or equal to it); empty when none.
  std::string_view root_of(std::string_view path) const;

  std::vector<IgnoreRule> user_rules_;
  std::vector<std::string> roots_;  // without trailing "/", as given and as resolved
  std::string home_;
  std::vector<std::string> home_components_;  // lower-cased
  const std::unordered_set<std::string_view>* pruned_names_;
  const std::unordered_set<std::string_view>* skipped_files_;
};

// A name or path taken literally in a glob (gitignore syntax).
std::string glob_literal(std::string_view s);

// Parses the `ignore` file's text into rules, in file order.
std::vector<IgnoreRule> parse_ignore_rules(std::string_view text);

// Nothing gates reading the file system on Linux, so the probe answers true;
// tests replace it to reach the degraded paths. An empty function restores it.
bool has_full_disk_access();
void set_full_disk_access_probe(std::function<bool()> probe);

// A protected folder directly in the home folder (Desktop, Documents, ...).
bool is_tcc_protected_user_dir(std::string_view path, std::string_view home);

}  // namespace kv::file_index
