// What of a realistic Linux home the file index and content search reach:
// documents in folders whose names macOS gives to packages and system areas
// (a books folder under ~/Library, podcasts under Pods, a project named
// shop.app, yearly plans under a folder named target), beside build output,
// vendored packages and version-control objects, which both leave out. The
// engine runs as the front end drives it, through its C interface, on a home
// of these folders alone; per area one file query and one content query
// (ripgrep when installed) count how many of the area's files each finds.
//
//   file_reach_bench [--files N] [--work DIR] [--keep]
//
// Exits 1 when a document is missed or a left-out file is found.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "engine_driver.h"
#include "home_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

struct Area {
  const char* label;
  const char* folder;  // below the home folder
  const char* word;    // in every file's name and text
  bool document;       // a user's document: both searches must find it
};

constexpr Area kAreas[] = {
    {"~/Library/Books", "Library/Books", "books", true},
    {"~/Library/Scores/Bach", "Library/Scores/Bach", "scores", true},
    {"~/Music/Pods", "Music/Pods", "podcasts", true},
    {"~/Projects/shop.app", "Projects/shop.app/docs", "shopapp", true},
    {"~/Documents/Carthage", "Documents/Carthage", "punic", true},
    {"~/Documents/target/2025", "Documents/target/2025", "goals", true},
    {"~/Documents/Notes", "Documents/Notes", "notes", true},
    {"~/Projects/engine/target/debug/deps", "Projects/engine/target/debug/deps", "deps", false},
    {"~/Projects/web/node_modules", "Projects/web/node_modules/left-pad", "vendored", false},
    {"~/Projects/web/.git", "Projects/web/.git/objects", "gitobjects", false},
};

}  // namespace

int main(int argc, char** argv) {
  std::string work;
  int files = 10;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--files" && i + 1 < argc) files = std::max(1, std::min(25, std::atoi(argv[++i])));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--files N (at most 25)] [--work DIR] [--keep]\n", argv[0]);
      return 2;
    }
  }
  bool made_work = false;
  work = work_folder(work, "kv-reach-bench", made_work);
  if (work.empty()) return 1;
  const std::string home = work + "/home/me";
  for (const Area& a : kAreas) {
    fs::create_directories(home + "/" + a.folder);
    for (int n = 1; n <= files; ++n) {
      std::ofstream out(home + "/" + a.folder + "/kvreach-" + a.word + "-" + std::to_string(n) + ".txt");
      out << "kvreach " << a.word << " entry " << n << "\n";
    }
  }

  BenchEngine engine(work + "/data", {home}, home);
  engine.start();
  const std::optional<std::uint32_t> count = engine.wait_ready();
  if (!count) {
    std::fprintf(stderr, "the index did not become ready\n");
    return 1;
  }
  std::printf("home %s: %zu areas of %d files each; the index holds %u entries\n\n", home.c_str(),
              std::size(kAreas), files, *count);
  std::printf("%-38s %9s %12s %15s\n", "area", "files", "file index", "content search");
  int status = 0;
  int docs = 0, indexed = 0, searched = 0;
  for (const Area& a : kAreas) {
    const std::string q = std::string("kvreach ") + a.word;
    const std::uint32_t by_name = engine.query(q, tessarin::SearchScope::file).total;
    const std::uint32_t by_text = engine.query(q, tessarin::SearchScope::content).total;
    std::printf("%-38s %9d %12u %15u  %s\n", a.label, files, by_name, by_text, a.document ? "document" : "left out");
    if (a.document) {
      docs += files;
      indexed += static_cast<int>(by_name);
      searched += static_cast<int>(by_text);
      if (by_name != static_cast<std::uint32_t>(files) || by_text != static_cast<std::uint32_t>(files)) status = 1;
    } else if (by_name != 0 || by_text != 0) {
      status = 1;
    }
  }
  std::printf("\nuser documents: %d; found by the file index %d, by content search %d\n", docs, indexed, searched);
  std::printf("content search ran %s\n", fs::exists("/usr/bin/rg") || fs::exists("/usr/local/bin/rg")
                                             ? "ripgrep"
                                             : "the in-process scan (no ripgrep installed)");

  drop_work_folder(work, made_work, keep, home);
  return status;
}
