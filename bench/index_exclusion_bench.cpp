// What the file index's built-in exclusions leave out of a real-looking Linux
// home: the generated home tree plus the cache and application-data layout of
// a desktop (browsers, Flatpak, Snap, trash, containers, thumbnails, ...) and,
// with --cache-from, the names of a real ~/.cache mirrored into the tree's.
// The full scan runs twice: with the built-in rules, and with "!" rules that
// take the caches back in. It prints both entry counts, the count per cache
// area, and checks that every user document is indexed.
//
//   index_exclusion_bench [--entries N] [--work DIR] [--cache-from DIR]
//                         [--cache-cap N] [--keep]
//
// Exits 1 when a user document is missing or a cache entry is indexed.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_util.h"
#include "home_tree.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/scanner.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

struct Options {
  std::size_t entries = 200'000;
  std::string work;
  std::string cache_from;
  std::size_t cache_cap = 50'000;
  bool keep = false;
};

void usage(const char* argv0) {
  std::fprintf(stderr, "usage: %s [--entries N] [--work DIR] [--cache-from DIR] [--cache-cap N] [--keep]\n", argv0);
}

void touch(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

// Folders of `n` hashed file names, the way caches name their entries.
void hashed_files(std::mt19937_64& rng, const std::string& dir, std::size_t n, const char* suffix = "") {
  for (std::size_t i = 0; i < n; ++i) {
    std::string h;
    for (int c = 0; c < 16; ++c) h += "0123456789abcdef"[rng() % 16];
    touch(dir + "/" + h + suffix);
  }
}

// The caches and application data that a Debian desktop home holds: each
// area is a folder the index leaves out, with the name it is reported under.
std::vector<std::pair<std::string, std::string>> cache_layout(const std::string& home) {
  std::mt19937_64 rng(7);
  const std::vector<std::pair<std::string, std::string>> areas = {
      {"~/.cache", home + "/.cache"},
      {"~/.local/share/Trash", home + "/.local/share/Trash"},
      {"~/.local/share/containers", home + "/.local/share/containers"},
      {"~/.var/app/*/cache", home + "/.var/app/org.mozilla.firefox/cache"},
      {"~/.var/app/*/cache", home + "/.var/app/com.spotify.Client/cache"},
      {"~/snap/*/common/.cache", home + "/snap/firefox/common/.cache"},
      {"~/snap/*/common/.cache", home + "/snap/chromium/common/.cache"},
      {"browser profile caches", home + "/.config/google-chrome/Default/Cache"},
      {"browser profile caches", home + "/.config/google-chrome/Default/Code Cache"},
      {"browser profile caches", home + "/.config/google-chrome/Default/GPUCache"},
      {"browser profile caches", home + "/.config/google-chrome/Default/Service Worker/CacheStorage"},
      {"browser profile caches", home + "/.config/BraveSoftware/Brave-Browser/Default/Cache"},
      {"browser profile caches", home + "/.config/Code/Cache"},
      {"browser profile caches", home + "/.config/Code/GPUCache"},
  };
  const std::string c = home + "/.cache";
  for (int p = 0; p < 4; ++p) hashed_files(rng, c + "/mozilla/firefox/abcd1234.default-release/cache2/entries", 900);
  hashed_files(rng, c + "/google-chrome/Default/Cache/Cache_Data", 2500);
  hashed_files(rng, c + "/google-chrome/Default/Code Cache/js", 1200);
  hashed_files(rng, c + "/thumbnails/normal", 1800, ".png");
  hashed_files(rng, c + "/thumbnails/large", 600, ".png");
  hashed_files(rng, c + "/pip/http-v2/a/b/c", 700);
  hashed_files(rng, c + "/fontconfig", 40, "-le64.cache-8");
  hashed_files(rng, c + "/mesa_shader_cache/index", 300);
  hashed_files(rng, c + "/tracker3/files", 20);
  hashed_files(rng, home + "/.local/share/Trash/files", 150, ".pdf");
  hashed_files(rng, home + "/.local/share/Trash/info", 150, ".trashinfo");
  hashed_files(rng, home + "/.local/share/containers/storage/overlay/l", 3000);
  hashed_files(rng, home + "/.var/app/org.mozilla.firefox/cache/mozilla/firefox/x.default/cache2/entries", 1500);
  hashed_files(rng, home + "/.var/app/com.spotify.Client/cache/spotify/Data/0a", 800, ".file");
  hashed_files(rng, home + "/snap/firefox/common/.cache/mozilla/firefox/y.default/cache2/entries", 1500);
  hashed_files(rng, home + "/snap/chromium/common/.cache/chromium/Default/Cache/Cache_Data", 1200);
  hashed_files(rng, home + "/.config/google-chrome/Default/Cache/Cache_Data", 400);
  hashed_files(rng, home + "/.config/google-chrome/Default/Code Cache/wasm", 300);
  hashed_files(rng, home + "/.config/google-chrome/Default/GPUCache", 10);
  hashed_files(rng, home + "/.config/google-chrome/Default/Service Worker/CacheStorage/0f", 600);
  hashed_files(rng, home + "/.config/BraveSoftware/Brave-Browser/Default/Cache/Cache_Data", 500);
  hashed_files(rng, home + "/.config/Code/Cache/Cache_Data", 400);
  hashed_files(rng, home + "/.config/Code/GPUCache", 10);
  return areas;
}

// Files a user keeps, some in folders whose names look like caches or macOS
// packages: each must stay in the index.
std::vector<std::string> user_extras(const std::string& home) {
  const std::vector<std::string> files = {
      home + "/Documents/Cache/notes on caching.md",
      home + "/Documents/Library/reading list.odt",
      home + "/Documents/containers/shipping.pdf",
      home + "/Music/cache/demo.flac",
      home + "/Desktop/trash ideas.txt",
      home + "/Desktop/Trash/keep.txt",
      home + "/snap-notes/common/.cachet.md",
      home + "/.config/Code/User/settings.json",
      home + "/.config/google-chrome/Default/Bookmarks",
      home + "/snap/firefox/common/Downloads/report.pdf",
      // Names that macOS gives to packages, system areas and Xcode or
      // CocoaPods output: a user's own folders on Linux.
      home + "/Library/Books/novel.epub",
      home + "/Library/Caches/notes.md",
      home + "/Music/Pods/episode 12.mp3",
      home + "/Projects/shop.app/README.md",
      home + "/Projects/Tool.bundle/src/main.c",
      home + "/Downloads/setup.pkg/readme.txt",
      home + "/Documents/Carthage/punic wars.md",
      home + "/Documents/target/2025/goals.md",
      home + "/Projects/ios/DerivedData/notes.txt",
  };
  for (const std::string& f : files) touch(f);
  return files;
}

// Mirrors the names (not the contents) of a real cache folder, up to `cap`.
std::size_t mirror_names(const std::string& from, const std::string& to, std::size_t cap) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator() && n < cap; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), from, ec).string();
    if (ec) break;
    std::error_code e2;
    if (it->is_directory(e2) && !it->is_symlink(e2)) {
      fs::create_directories(to + "/" + rel, e2);
    } else {
      touch(to + "/" + rel);
    }
    ++n;
  }
  return n;
}

std::vector<std::string> indexed_paths(const kv::file_index::IndexData& d) {
  std::vector<std::string> paths(d.entry_count());
  for (std::size_t i = 0; i < d.entry_count(); ++i) {
    const std::string_view name(d.names.data() + d.name_offsets[i], d.name_offsets[i + 1] - d.name_offsets[i]);
    const std::uint32_t p = d.parents[i];
    paths[i] = p == kv::file_index::kNoParent || p >= i ? std::string(name) : paths[p] + "/" + std::string(name);
  }
  return paths;
}

bool under(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--entries") o.entries = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--work") o.work = next();
    else if (a == "--cache-from") o.cache_from = next();
    else if (a == "--cache-cap") o.cache_cap = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--keep") o.keep = true;
    else {
      usage(argv[0]);
      return 2;
    }
  }
  bool made_work = false;
  o.work = work_folder(o.work, "kv-exclusion-bench", made_work);
  if (o.work.empty()) return 1;

  bool generated = false;
  const std::string home = generated_tree(o.work, o.entries, generated);
  const auto areas = cache_layout(home);
  const std::vector<std::string> extras = user_extras(home);
  if (!o.cache_from.empty())
    std::printf("mirrored %zu names of %s into ~/.cache/real\n",
                mirror_names(o.cache_from, home + "/.cache/real", o.cache_cap), o.cache_from.c_str());

  // The user's documents: every file of the generated document, photo, music
  // and download folders, and the extras.
  std::vector<std::string> documents = extras;
  for (const char* section : {"/Documents", "/Pictures", "/Music", "/Downloads"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home + section, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file()) documents.push_back(it->path().string());
  }

  using kv::file_index::IgnoreRules;
  const IgnoreRules builtin = IgnoreRules::from_text("", home);
  // "!" rules take every cache area back in: the count without the exclusions.
  const IgnoreRules caches_kept = IgnoreRules::from_text(
      "!.cache\n!.local\n!.var\n!trash\n!containers\n!cache\n!code cache\n!gpucache\n!cachestorage\n", home);
  kv::file_index::ScanOptions opts;
  const kv::file_index::ForeignMounts none;
  opts.foreign_mounts = &none;

  auto t0 = Clock::now();
  const auto with = indexed_paths(kv::file_index::build_full_index({home}, builtin, true, home, opts));
  const double with_ms = ms_since(t0);
  t0 = Clock::now();
  const auto without = indexed_paths(kv::file_index::build_full_index({home}, caches_kept, true, home, opts));
  const double without_ms = ms_since(t0);

  std::printf("\nentries indexed, caches kept:      %10zu  (scan %.0f ms)\n", without.size(), without_ms);
  std::printf("entries indexed, caches left out:  %10zu  (scan %.0f ms)\n", with.size(), with_ms);
  std::printf("dropped:                           %10zu  (%.1f%%)\n\n", without.size() - with.size(),
              without.empty() ? 0.0 : 100.0 * static_cast<double>(without.size() - with.size()) /
                                           static_cast<double>(without.size()));

  int status = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> per_area;  // kept, left-out counts
  for (const auto& [label, dir] : areas) {
    auto& [kept, left] = per_area[label];
    for (const std::string& p : without) kept += under(p, dir) && p != dir;
    for (const std::string& p : with) left += under(p, dir) && p != dir;
  }
  std::printf("%-28s %12s %12s\n", "area", "caches kept", "left out");
  for (const auto& [label, counts] : per_area) {
    std::printf("%-28s %12zu %12zu\n", label.c_str(), counts.first, counts.second);
    if (counts.second != 0) status = 1;
  }

  const std::unordered_set<std::string> indexed(with.begin(), with.end());
  std::size_t lost = 0;
  for (const std::string& d : documents)
    if (!indexed.contains(d)) {
      if (lost++ < 10) std::printf("  not indexed: %s\n", d.c_str());
    }
  std::printf("\nuser documents: %zu on disk, %zu indexed, %zu lost\n", documents.size(), documents.size() - lost,
              lost);
  if (lost != 0) status = 1;

  if (made_work && !o.keep) {
    std::error_code ec;
    fs::remove_all(o.work, ec);
  } else {
    std::printf("tree kept at %s\n", home.c_str());
  }
  return status;
}
