#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <algorithm>

#include "kv/file_index/ignore.h"
#include "kv/file_index/manager.h"
#include "kv/fs.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

constexpr const char* kHome = "/Users/me";

enum class EntryKind { Dir, File };

struct Decision {
  const char* rules;  // the ignore file's text
  EntryKind kind;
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
      {"", EntryKind::Dir, "/Users/me/p/Node_Modules", true},
      {"!node_modules", EntryKind::Dir, "/Users/me/p/Node_Modules", false},
      {"node_modules/", EntryKind::Dir, "/Users/me/p/node_modules", true},
      {"", EntryKind::Dir, "/Users/me/p/.git", true},
      {"", EntryKind::Dir, "/Users/me/p/src", false},
      // A "/" pattern is a substring test on the path, so it reaches below too.
      {"!Library/Application Support", EntryKind::Dir, "/Users/me/Library/Application Support", false},
      {"!Library/Application Support", EntryKind::Dir, "/Users/me/Library/Application Support/x/node_modules", false},
      {"Application Support", EntryKind::Dir, "/Users/me/Library/Application Support", true},
      {"/build", EntryKind::Dir, "/Users/me/buildings", true},
      {"/build", EntryKind::File, "/Users/me/buildings.txt", true},
      // "*." patterns are for files; for folders they compare as names.
      {"*.log", EntryKind::File, "/Users/me/Build.LOG", true},
      {"*.log", EntryKind::Dir, "/Users/me/x.log", false},
      {"*.log", EntryKind::File, "/Users/me/log", false},
      {"*.log", EntryKind::File, "/Users/me/catalog", false},
      {"!", EntryKind::Dir, "/Users/me/p/.git", true},  // "!" alone is no rule
      {"/", EntryKind::Dir, "/Users/me/p", false},      // nor is "/" alone
      // The last matching rule decides.
      {"foo\n!foo", EntryKind::Dir, "/Users/me/foo", false},
      {"!foo\nfoo", EntryKind::Dir, "/Users/me/foo", true},
      {"  #comment\r\n\r\n  FOO  \r\n", EntryKind::File, "/Users/me/foo", true},
      {"#foo", EntryKind::File, "/Users/me/#foo", false},
      // Built-in file names.
      {"", EntryKind::File, "/Users/me/.DS_Store", true},
      {"", EntryKind::File, "/Users/me/Thumbs.db", true},
      {"!.ds_store", EntryKind::File, "/Users/me/.DS_Store", false},
      {"", EntryKind::File, "/Users/me/notes.txt", false},
      {"", EntryKind::File, "/Users/me/node_modules", false},  // folder names do not skip files
      // Home-folder patterns, anchored to the real home folder.
      {"", EntryKind::Dir, "/Users/me/.config", false},
      {"", EntryKind::Dir, "/Users/me/.cache", true},
      {"", EntryKind::Dir, "/Users/me/.local", true},
      {"", EntryKind::Dir, "/Users/me/miniconda3", true},
      {"", EntryKind::Dir, "/Users/me/.cache/x", false},  // deeper folders are not matched, only never reached
      {"", EntryKind::Dir, "/Users/other/.cache", false},
      // What macOS keeps as packages, system areas and Xcode or CocoaPods
      // output are a user's own folders on Linux.
      {"", EntryKind::Dir, "/Users/me/Library", false},
      {"", EntryKind::Dir, "/Users/me/Library/Books", false},
      {"", EntryKind::Dir, "/Users/me/Library/Caches", false},
      {"", EntryKind::Dir, "/Users/me/Library/Application Support", false},
      {"", EntryKind::Dir, "/Users/me/Music/Pods", false},
      {"", EntryKind::Dir, "/Users/me/Documents/Carthage", false},
      {"", EntryKind::Dir, "/Users/me/p/DerivedData", false},
      {"", EntryKind::Dir, "/Users/me/Documents/target", false},
      {"", EntryKind::Dir, "/Users/me/Documents/target/2025", false},
      {"", EntryKind::Dir, "/Users/me/Projects/shop.app", false},
      {"", EntryKind::Dir, "/Users/me/Projects/Tool.bundle", false},
      {"", EntryKind::Dir, "/Users/me/Downloads/setup.pkg", false},
      {"library/caches", EntryKind::Dir, "/Users/me/Library/Caches", true},
      // Caches and application data of Linux programs stay out even where the
      // user re-includes the hidden folder that holds them; documents do not.
      {"!.cache", EntryKind::Dir, "/Users/me/.cache", false},
      {"!.local", EntryKind::Dir, "/Users/me/.local/share/Trash", true},
      {"!.local", EntryKind::Dir, "/Users/me/.local/share/containers", true},
      {"!.local", EntryKind::Dir, "/Users/me/.local/share/notes", false},
      {"!.var", EntryKind::Dir, "/Users/me/.var/app/org.mozilla.firefox/cache", true},
      {"!.var", EntryKind::Dir, "/Users/me/.var/app/org.mozilla.firefox/data", false},
      {"", EntryKind::Dir, "/Users/me/snap/firefox/common/.cache", true},
      {"", EntryKind::Dir, "/Users/me/snap/firefox/common", false},
      {"", EntryKind::Dir, "/Users/other/snap/firefox/common/.cache", false},
      {"!.config", EntryKind::Dir, "/Users/me/.config/google-chrome/Default/Code Cache", true},
      {"", EntryKind::Dir, "/Users/me/.config/BraveSoftware/Brave-Browser/Default/Cache", true},
      {"", EntryKind::Dir, "/Users/me/.config/chromium/Default/Service Worker/CacheStorage", true},
      {"", EntryKind::Dir, "/Users/me/.config/Code/GPUCache", true},
      {"", EntryKind::Dir, "/Users/me/.config/Code/User", false},
      {"", EntryKind::Dir, "/Users/me/Documents/Cache", false},
      {"!gpucache", EntryKind::Dir, "/Users/me/.config/Code/GPUCache", false},
      // Mounted media are volumes like any other; their desktop trash is not.
      {"", EntryKind::Dir, "/run/media/me/USB", false},
      {"", EntryKind::Dir, "/run/media", false},
      {"", EntryKind::Dir, "/media/usb/Photos", false},
      {"", EntryKind::Dir, "/mnt/data", false},
      {"", EntryKind::Dir, "/media/usb/.Trash-1000", true},
      {"!.trash-1000", EntryKind::Dir, "/media/usb/.Trash-1000", false},
      // System-wide component patterns.
      {"", EntryKind::Dir, "/usr/local/lib", true},
      {"", EntryKind::Dir, "/usr/local/lib/x", false},
      {"", EntryKind::Dir, "/usr/local/bin", false},
      {"", EntryKind::Dir, "/opt/homebrew/Cellar", true},
      {"", EntryKind::Dir, "/opt/local/share", true},
      {"", EntryKind::Dir, "/opt/homebrew/bin", false},
      {"", EntryKind::Dir, "/Library/Caches", true},
      {"", EntryKind::Dir, "/Library", false},
      // Build-output suffixes.
      {"", EntryKind::Dir, "/Users/me/p/target/debug/deps", true},
      {"", EntryKind::Dir, "/Users/me/p/target/debug", false},
      {"", EntryKind::Dir, "/Users/me/go/pkg", true},
      // System areas come before the user's rules.
      {"", EntryKind::Dir, "/System/VolumesX", true},
      {"", EntryKind::Dir, "/Volumes/.timemachine/x", true},
      {"", EntryKind::Dir, "/private/var/vm", true},
      {"", EntryKind::Dir, "/private/var/vm/x", false},
      {"", EntryKind::Dir, "/dev", true},
      {"", EntryKind::Dir, "/proc", true},
      {"!proc\n!/proc", EntryKind::Dir, "/proc/1", true},
      {"", EntryKind::Dir, "/sys/kernel", true},
      {"", EntryKind::Dir, "/run/user", true},
      {"", EntryKind::Dir, "/procedures", false},
      {"", EntryKind::Dir, "/srv/run", false},
      // Matching sees names composed: a rule typed composed meets a decomposed name.
      {"caf\xC3\xA9", EntryKind::Dir, "/Users/me/cafe\xCC\x81", true},
      {"CAF\xC3\x89", EntryKind::File, "/Users/me/caf\xC3\xA9", true},
      // The system's own litter files, in any case, and only by their whole name.
      {"", EntryKind::File, "/Users/me/.DS_Store", true},
      {"", EntryKind::File, "/Users/me/THUMBS.DB", true},
      {"", EntryKind::File, "/Users/me/Desktop.ini", true},
      {"", EntryKind::File, "/Users/me/desktop.ini.bak", false},
      {"", EntryKind::File, "/Users/me/.ds_storex", false},
      {"", EntryKind::File, "/Users/me/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false},  // longer than the in-place buffer
      {"*.bak", EntryKind::File, "/Users/me/Thumbs.db", true},
  };
  for (const Decision& c : cases) {
    const IgnoreRules rules = IgnoreRules::from_text(c.rules, kHome);
    const std::string name = base_name(c.path);
    const bool got = c.kind == EntryKind::Dir ? rules.should_prune_dir(c.path, name) : rules.should_skip_file(c.path, name);
    EXPECT_EQ(got, c.left_out) << "rules=[" << c.rules << "] " << (c.kind == EntryKind::Dir ? "dir " : "file ") << c.path;
  }
}

TEST(IgnoreRules, AncestorTest) {
  const IgnoreRules rules = IgnoreRules::from_text("", kHome);
  const std::pair<const char*, bool> cases[] = {
      {"/usr/local/lib/x", true},
      {"/Users/me/Foo.app/Contents/Info.plist", false},
      {"/Users/me/Library/Books/a.epub", false},
      {"/Users/me/Music/Pods/episode.mp3", false},
      {"/Users/me/p/target/debug/deps/x.rlib", true},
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

// The globs a tree walker (content search's ripgrep) takes from the rules:
// built-in folders only, none a "!" line takes back, the home folder's
// rules anchored at its path taken literally.
TEST(IgnoreRules, BuiltinGlobs) {
  struct Case {
    const char* rules;
    std::vector<std::string> present, absent;
  };
  const std::string h = "/home/me \\[x\\]";  // "/home/Me [x]", lower-cased and escaped
  const Case cases[] = {
      {"",
       {"**/node_modules/**", "**/.git/**", "**/target/debug/deps/**", "**/go/pkg/**", "**/.trash-*/**",
        h + "/.cache/**", h + "/{anaconda3,miniconda3,miniforge3,mambaforge}/**", h + "/.var/app/*/cache/**"},
       {"**/pods/**", "**/deriveddata/**", "**/carthage/**", "**/target/**"}},
      {"!node_modules\nsecret", {"**/.git/**"}, {"**/node_modules/**", "**/secret/**"}},
      {"!.trash-1000", {"**/.trash/**"}, {"**/.trash-*/**"}},
      {"!cache", {h + "/.cache/**"}, {h + "/.var/app/*/cache/**"}},
      {"!deps", {"**/target/debug/build/**"}, {"**/target/debug/deps/**", "**/target/release/deps/**"}},
      // A "!" line on a path takes back the folders whose names its last part begins.
      {"build\n!important/build", {"**/node_modules/**", "**/.git/**", "**/.trash-*/**"}, {}},
      {"!Library/Application Support", {"**/node_modules/**", h + "/.cache/**"}, {"/library/*/**"}},
      {"!proj/node_mod", {"**/.git/**"}, {"**/node_modules/**"}},
      {"!x/.trash-1000", {"**/.trash/**"}, {"**/.trash-*/**"}},
      {"!/.tr", {"**/.git/**"}, {"**/.trash/**", "**/.trash-*/**", "**/.trashes/**"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> globs = IgnoreRules::from_text(c.rules, "/home/Me [x]").builtin_exclude_globs();
    for (const std::string& g : c.present)
      EXPECT_NE(std::find(globs.begin(), globs.end(), g), globs.end()) << c.rules << ": " << g;
    for (const std::string& g : c.absent)
      EXPECT_EQ(std::find(globs.begin(), globs.end(), g), globs.end()) << c.rules << ": " << g;
  }
  // Without a home folder only the rules that hold anywhere.
  for (const std::string& g : IgnoreRules::from_text("", "").builtin_exclude_globs())
    EXPECT_TRUE(g.starts_with("**/") || g.starts_with("/opt/") || g.starts_with("/usr/") || g.starts_with("/library/"))
        << g;
}

// The user's rules as globs: taken literally, a rule on file names apart
// (it leaves out no folder), and none that a later "!" line could take back.
TEST(IgnoreRules, FinalUserGlobs) {
  struct Case {
    const char* rules;
    std::vector<std::string> paths, file_names;
  };
  const Case cases[] = {
      {"build\n*.log\nsecret/Stuff\n[a]*", {"**/build/**", "secret/stuff", "**/\\[a\\]\\*/**"}, {"*.log"}},
      {"build\n!important/build", {}, {}},
      {"build\n!build\nbuild", {"**/build/**"}, {}},
      {"build\nlogs/build\n!build", {}, {}},
      {"build\n!keep\n!*.d", {"**/build/**"}, {}},
      {"*.gz\n!*.tar.gz\n*.tar.gz\n!*.gz\n*.zip\n!*.tar", {}, {"*.zip"}},
      {"*.log\n!keep.log\n*.md\n!md", {}, {"*.md"}},
      {"*.d/x\n*.", {}, {"*."}},
  };
  for (const Case& c : cases) {
    const IgnoreRules::UserExcludeGlobs g = IgnoreRules::from_text(c.rules, kHome).final_user_exclude_globs();
    EXPECT_EQ(g.paths, c.paths) << c.rules;
    EXPECT_EQ(g.file_names, c.file_names) << c.rules;
  }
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

// A FIFO, a folder or a dangling link named "ignore" in the data folder: the
// engine's start must neither wait for a writer nor pass over it in silence.
TEST(IgnoreFile, SpecialFilesInItsPlaceAreSetAsideAndSaid) {
  struct Case {
    const char* kind;
    void (*make)(const std::string& path);
    const char* said = "ignore file is not a readable regular file";
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); }},
      // Judged by its size before a byte is read: a gigabyte once took half a minute.
      {"file over the bound",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kv::fs::kMaxIgnoreFileBytes) + 1), 0);
         ::close(fd);
       },
       "ignore file holds more than 1048576 bytes; no user rules apply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    kv::test_support::TempDir dir("kv-ignore-special");
    const std::string ignore = dir / "ignore";
    c.make(ignore);

    ::testing::internal::CaptureStderr();
    std::promise<std::size_t> rules;
    std::thread start([&] {
      FileIndexManager manager(dir.path(), {dir.path()});
      rules.set_value(manager.ignore_rules()->user_rules().size());
    });
    auto got = rules.get_future();
    const bool returned = got.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) {
      // Lets a constructor stuck on the FIFO go, so the test fails rather than hangs.
      const int fd = ::open(ignore.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    start.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned) << "the constructor waited on the ignore file";
    EXPECT_EQ(got.get(), 0u);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find(ignore), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace kv::file_index
