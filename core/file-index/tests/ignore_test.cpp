#include <gtest/gtest.h>

#include "kv/file_index/ignore.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

constexpr const char* kHome = "/Users/me";

enum class Kind { Dir, File };

struct Decision {
  const char* rules;  // the ignore file's text
  Kind kind;
  const char* path;
  bool left_out;
};

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

TEST(IgnoreRules, DecisionTable) {
  const Decision cases[] = {
      // Built-in folder names, and a user "!" rule that overrides one.
      {"", Kind::Dir, "/Users/me/p/Node_Modules", true},
      {"!node_modules", Kind::Dir, "/Users/me/p/Node_Modules", false},
      {"node_modules/", Kind::Dir, "/Users/me/p/node_modules", true},
      {"", Kind::Dir, "/Users/me/p/.git", true},
      {"", Kind::Dir, "/Users/me/p/src", false},
      // A "/" pattern is a substring test on the path, so it reaches below too.
      {"!Library/Application Support", Kind::Dir, "/Users/me/Library/Application Support", false},
      {"!Library/Application Support", Kind::Dir, "/Users/me/Library/Application Support/x/node_modules", false},
      {"", Kind::Dir, "/Users/me/Library/Application Support", true},
      {"/build", Kind::Dir, "/Users/me/buildings", true},
      {"/build", Kind::File, "/Users/me/buildings.txt", true},
      // "*." patterns are for files; for folders they compare as names.
      {"*.log", Kind::File, "/Users/me/Build.LOG", true},
      {"*.log", Kind::Dir, "/Users/me/x.log", false},
      {"*.log", Kind::File, "/Users/me/log", false},
      {"*.log", Kind::File, "/Users/me/catalog", false},
      {"!", Kind::Dir, "/Users/me/p/.git", true},  // "!" alone is no rule
      {"/", Kind::Dir, "/Users/me/p", false},      // nor is "/" alone
      // The last matching rule decides.
      {"foo\n!foo", Kind::Dir, "/Users/me/foo", false},
      {"!foo\nfoo", Kind::Dir, "/Users/me/foo", true},
      {"  #comment\r\n\r\n  FOO  \r\n", Kind::File, "/Users/me/foo", true},
      {"#foo", Kind::File, "/Users/me/#foo", false},
      // Built-in file names.
      {"", Kind::File, "/Users/me/.DS_Store", true},
      {"", Kind::File, "/Users/me/Thumbs.db", true},
      {"!.ds_store", Kind::File, "/Users/me/.DS_Store", false},
      {"", Kind::File, "/Users/me/notes.txt", false},
      {"", Kind::File, "/Users/me/node_modules", false},  // folder names do not skip files
      // Home-folder patterns, anchored to the real home folder.
      {"", Kind::Dir, "/Users/me/.config", false},
      {"", Kind::Dir, "/Users/me/.cache", true},
      {"", Kind::Dir, "/Users/me/.local", true},
      {"", Kind::Dir, "/Users/me/miniconda3", true},
      {"", Kind::Dir, "/Users/me/.cache/x", false},  // deeper folders are not matched, only never reached
      {"", Kind::Dir, "/Users/other/.cache", false},
      {"", Kind::Dir, "/Users/me/Library", false},
      {"", Kind::Dir, "/Users/me/Library/CloudStorage", false},
      {"", Kind::Dir, "/Users/me/Library/Mobile Documents", false},
      {"", Kind::Dir, "/Users/me/Library/Caches", true},
      {"!caches", Kind::Dir, "/Users/me/Library/Caches", false},
      // Caches and application data of Linux programs stay out even where the
      // user re-includes the hidden folder that holds them; documents do not.
      {"!.cache", Kind::Dir, "/Users/me/.cache", false},
      {"!.local", Kind::Dir, "/Users/me/.local/share/Trash", true},
      {"!.local", Kind::Dir, "/Users/me/.local/share/containers", true},
      {"!.local", Kind::Dir, "/Users/me/.local/share/notes", false},
      {"!.var", Kind::Dir, "/Users/me/.var/app/org.mozilla.firefox/cache", true},
      {"!.var", Kind::Dir, "/Users/me/.var/app/org.mozilla.firefox/data", false},
      {"", Kind::Dir, "/Users/me/snap/firefox/common/.cache", true},
      {"", Kind::Dir, "/Users/me/snap/firefox/common", false},
      {"", Kind::Dir, "/Users/other/snap/firefox/common/.cache", false},
      {"!.config", Kind::Dir, "/Users/me/.config/google-chrome/Default/Code Cache", true},
      {"", Kind::Dir, "/Users/me/.config/BraveSoftware/Brave-Browser/Default/Cache", true},
      {"", Kind::Dir, "/Users/me/.config/chromium/Default/Service Worker/CacheStorage", true},
      {"", Kind::Dir, "/Users/me/.config/Code/GPUCache", true},
      {"", Kind::Dir, "/Users/me/.config/Code/User", false},
      {"", Kind::Dir, "/Users/me/Documents/Cache", false},
      {"!gpucache", Kind::Dir, "/Users/me/.config/Code/GPUCache", false},
      // Mounted media are volumes like any other; their desktop trash is not.
      {"", Kind::Dir, "/run/media/me/USB", false},
      {"", Kind::Dir, "/run/media", false},
      {"", Kind::Dir, "/media/usb/Photos", false},
      {"", Kind::Dir, "/mnt/data", false},
      {"", Kind::Dir, "/media/usb/.Trash-1000", true},
      {"!.trash-1000", Kind::Dir, "/media/usb/.Trash-1000", false},
      // System-wide component patterns.
      {"", Kind::Dir, "/usr/local/lib", true},
      {"", Kind::Dir, "/usr/local/lib/x", false},
      {"", Kind::Dir, "/usr/local/bin", false},
      {"", Kind::Dir, "/opt/homebrew/Cellar", true},
      {"", Kind::Dir, "/opt/local/share", true},
      {"", Kind::Dir, "/opt/homebrew/bin", false},
      {"", Kind::Dir, "/Library/Caches", true},
      {"", Kind::Dir, "/Library", false},
      // Build-output suffixes.
      {"", Kind::Dir, "/Users/me/p/target/debug/deps", true},
      {"", Kind::Dir, "/Users/me/p/target/debug", false},
      {"", Kind::Dir, "/Users/me/go/pkg", true},
      // System areas come before the user's rules.
      {"", Kind::Dir, "/System/VolumesX", true},
      {"", Kind::Dir, "/Volumes/.timemachine/x", true},
      {"", Kind::Dir, "/private/var/vm", true},
      {"", Kind::Dir, "/private/var/vm/x", false},
      {"", Kind::Dir, "/dev", true},
      {"", Kind::Dir, "/proc", true},
      {"!proc\n!/proc", Kind::Dir, "/proc/1", true},
      {"", Kind::Dir, "/sys/kernel", true},
      {"", Kind::Dir, "/run/user", true},
      {"", Kind::Dir, "/procedures", false},
      {"", Kind::Dir, "/srv/run", false},
      // Matching sees names composed: a rule typed composed meets a decomposed name.
      {"caf\xC3\xA9", Kind::Dir, "/Users/me/cafe\xCC\x81", true},
      {"CAF\xC3\x89", Kind::File, "/Users/me/caf\xC3\xA9", true},
  };
  for (const Decision& c : cases) {
    const IgnoreRules rules = IgnoreRules::from_text(c.rules, kHome);
    const std::string name = base_name(c.path);
    const bool got = c.kind == Kind::Dir ? rules.should_prune_dir(c.path, name) : rules.should_skip_file(c.path, name);
    EXPECT_EQ(got, c.left_out) << "rules=[" << c.rules << "] " << (c.kind == Kind::Dir ? "dir " : "file ") << c.path;
  }
}

TEST(IgnoreRules, AncestorTest) {
  const IgnoreRules rules = IgnoreRules::from_text("", kHome);
  const std::pair<const char*, bool> cases[] = {
      {"/usr/local/lib/x", true},
      {"/Users/me/Foo.app/Contents/Info.plist", true},
      {"/Users/me/p/node_modules/a/b", true},
      {"/Users/me/.cache/x", true},
      {"/Users/me/p/node_modules", false},  // the path itself is not tested
      {"/Users/me/docs/a", false},
      {"/Users/me/docs/a/", false},
      {"relative/node_modules/x", true},
      {"relative", false},
      {"/Users/me/\xFF/node_modules/x", false},  // stops at an ancestor that is not UTF-8
      {"/Users/me/node_modules/\xFF/x", false},
      {"/Users/me/node_modules/../x", false},   // stops at a component that is not a plain name
  };
  for (auto [path, expected] : cases) EXPECT_EQ(rules.is_under_pruned_ancestor(path), expected) << path;
}

TEST(IgnoreRules, ExplicitReinclusion) {
  struct Case {
    const char* rules;
    const char* path;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"!caches", "/Users/me/Library/Caches", "Caches", true},
      {"!library/logs", "/Users/me/Library/Logs", "Logs", true},
      {"", "/Users/me/Library/Caches", "Caches", false},
      {"!caches\ncaches", "/Users/me/Library/Caches", "Caches", false},
      {"!*.log", "/x/a.log", "a.log", false},  // no "*." form here
      {"!*.log", "/x/*.log", "*.log", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IgnoreRules::from_text(c.rules, kHome).is_explicitly_unignored(c.path, c.name), c.expected)
        << c.rules << " " << c.path;
}

TEST(IgnoreRules, ParsesTheFileAndListsPlainPatterns) {
  test::TempDir dir;
  test::write_file(dir / "ignore", "  Secret/ \r\n!Keep\n\n# note\n*.TMP//\n! \n");
  const IgnoreRules rules = IgnoreRules::load(dir / "ignore", kHome);
  EXPECT_EQ(rules.user_rules(),
            (std::vector<IgnoreRule>{{false, "secret"}, {true, "keep"}, {false, "*.tmp"}}));
  EXPECT_EQ(rules.user_exclude_globs(), (std::vector<std::string>{"secret", "*.tmp"}));

  test::write_file(dir / "bad", "node_modules\n\xFF\n");
  EXPECT_TRUE(IgnoreRules::load(dir / "bad", kHome).user_rules().empty());
  EXPECT_TRUE(IgnoreRules::load(dir / "missing", kHome).user_rules().empty());
  EXPECT_TRUE(IgnoreRules::load(std::nullopt, kHome).user_rules().empty());
}

TEST(IgnoreRules, PackageSuffixes) {
  const std::pair<const char*, bool> cases[] = {
      {"Foo.APP", true},     {".app", true},  {"app", false},      {"Photos Library.photoslibrary", true},
      {"x.pkg", true},       {"x.utm", true}, {"x.apps", false},   {"Project.xcodeproj", true},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(is_bundle_like_dir(name), expected) << name;
}

TEST(ProtectedFolders, OnlyTheNamedFoldersDirectlyInHome) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/Users/me//Documents", kHome, true},
      {"/Users/me/Desktop", kHome, true},
      {"/Users/me/Library/Safari", kHome, true},
      {"/Users/me/Pictures/Photos Library.photoslibrary", kHome, true},
      {"/Users/me/Documents/Work", kHome, false},
      {"/Users/me", kHome, false},
      {"/Users/Me/Documents", kHome, false},  // the home prefix is compared byte for byte
      {"/Users/me/Documents", "", false},
      {"/Users", kHome, false},
      {"/Users/meDocuments", kHome, false},  // not below the home folder
      {"/Users/me/Downloads", "/Users/me/", true},
  };
  for (auto [path, home, expected] : cases) EXPECT_EQ(is_tcc_protected_user_dir(path, home), expected) << path;
}

TEST(FullDiskAccess, GrantedOnLinuxAndInjectable) {
  EXPECT_TRUE(has_full_disk_access());
  set_full_disk_access_probe([] { return false; });
  EXPECT_FALSE(has_full_disk_access());
  set_full_disk_access_probe(nullptr);
  EXPECT_TRUE(has_full_disk_access());
}

}  // namespace
}  // namespace kv::file_index
