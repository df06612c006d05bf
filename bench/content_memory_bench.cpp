// What content search leaves behind in the process when ripgrep reports very
// long matching lines: a home holding files of one single line that matches
// tens of thousands of times (ripgrep's record of such a line lists every
// match). The engine runs as the front end drives it, through its C
// interface; the resident size is read before the first content query and
// after each round of queries.
//
//   content_memory_bench [--line-kb N] [--matches N] [--files N] [--queries N] [--work DIR] [--keep]
//
// Defaults: one file of an 800 KB line matching 47,000 times, 10 queries.
// Exits 1 when a query does not find every file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr const char* kWord = "kvmw";

// One line of `bytes` bytes holding the word `matches` times, evenly spread.
std::string long_line(std::size_t bytes, std::size_t matches) {
  const std::size_t unit = std::max<std::size_t>(bytes / std::max<std::size_t>(matches, 1), std::strlen(kWord) + 1);
  std::string out;
  out.reserve(bytes + unit);
  for (std::size_t i = 0; i < matches; ++i) {
    out += kWord;
    out.append(unit - std::strlen(kWord), ' ');
  }
  if (out.size() < bytes) out.append(bytes - out.size(), '.');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string work;
  long line_kb = 800, matches = 47'000, files = 1, queries = 10;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](long& out, long lo, long hi) { out = std::clamp(std::atol(argv[++i]), lo, hi); };
    if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--line-kb" && i + 1 < argc) number(line_kb, 1, 1000);
    else if (a == "--matches" && i + 1 < argc) number(matches, 1, 500'000);
    else if (a == "--files" && i + 1 < argc) number(files, 1, 50);
    else if (a == "--queries" && i + 1 < argc) number(queries, 1, 1000);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--line-kb N] [--matches N] [--files N] [--queries N] [--work DIR] [--keep]\n", argv[0]);
      return 2;
    }
  }
  bool made_work = false;
  work = work_folder(work, "kv-content-memory-bench", made_work);
  if (work.empty()) return 1;
  const std::string home = work + "/home/me";
  fs::create_directories(home + "/notes");
  const std::string line = long_line(static_cast<std::size_t>(line_kb) * 1000, static_cast<std::size_t>(matches));
  for (long n = 1; n <= files; ++n) {
    std::ofstream out(home + "/notes/long-" + std::to_string(n) + ".txt");
    out << line << "\n";
  }

  BenchEngine engine(work + "/data", {home}, home);
  engine.start();
  if (!engine.wait_ready()) {
    std::fprintf(stderr, "the index did not become ready\n");
    return 1;
  }
  const bool rg = fs::exists("/usr/bin/rg") || fs::exists("/usr/local/bin/rg");
  std::printf("home %s: %ld file(s) of one %zu-byte line matching %ld times; content search runs %s\n", home.c_str(),
              files, line.size(), matches, rg ? "ripgrep" : "the in-process scan (no ripgrep installed)");
  // A first file query brings in what any query needs, so that the figure
  // below is content search's own.
  (void)engine.query("long", tessarin::SearchScope::file);
  const long rss0 = status_kb("VmRSS:");
  int status = 0;
  std::printf("%8s %10s %8s %14s\n", "query", "ms", "hits", "RSS +MiB");
  for (long q = 1; q <= queries; ++q) {
    const QueryAnswer a = engine.query(kWord, tessarin::SearchScope::content);
    if (a.hits != static_cast<std::size_t>(files)) status = 1;
    std::printf("%8ld %10.1f %8zu %14.2f\n", q, a.ms, a.hits, static_cast<double>(status_kb("VmRSS:") - rss0) / 1024.0);
  }
  std::printf("\nresident size after %ld content queries: %+.2f MiB; peak %.1f MiB\n", queries,
              static_cast<double>(status_kb("VmRSS:") - rss0) / 1024.0, static_cast<double>(status_kb("VmHWM:")) / 1024.0);

  drop_work_folder(work, made_work, keep, home);
  return status;
}
