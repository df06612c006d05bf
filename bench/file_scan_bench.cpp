// Full-scan throughput of the file index on a generated tree, beside find(1)
// doing the same system calls (a listing plus one stat per entry) and fd.
//
//   file_scan_bench [--entries N] [--keep DIR] [--runs R]
//
// Without --keep the tree is generated in a temporary folder and removed at
// the end; with --keep it is generated once in DIR and reused by later runs.
// Figures are for a warm page cache (every tool runs once before timing).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// 20 × 20 × 10 folders; the files are spread over the 4,000 leaves.
std::size_t generate_tree(const std::string& root, std::size_t entries) {
  static const char* const kExts[] = {".txt", ".pdf", ".cpp", ".h", ".png", ".jpg", ".md", ".json", "", ".tar.gz"};
  static const char* const kWords[] = {"report", "notes", "image", "draft", "main", "index", "报告", "文档", "data"};
  std::size_t made = 0;
  std::vector<std::string> leaves;
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      for (int c = 0; c < 10; ++c) {
        const std::string dir = root + "/area" + std::to_string(a) + "/Project " + std::to_string(b) + "/part_" +
                                std::to_string(c);
        fs::create_directories(dir);
        leaves.push_back(dir);
      }
  made += 20 + 400 + 4000;
  const std::size_t files = entries > made ? entries - made : 0;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string& dir = leaves[i % leaves.size()];
    std::string name = kWords[(i / 7) % 9];
    name += "_" + std::to_string(i) + kExts[i % 10];
    const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      ++made;
    }
  }
  return made;
}

using bench::run_counting_lines;

struct Timing {
  double seconds = 0;
  std::size_t entries = 0;
};

// Median of `runs` timed runs after one untimed warm-up.
Timing measure(int runs, const std::function<std::size_t()>& fn) {
  fn();
  std::vector<double> t;
  std::size_t entries = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    entries = fn();
    t.push_back(seconds_since(t0));
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], entries};
}

bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(pos, colon - pos) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    pos = colon + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t want = 520'000;
  std::string keep;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) want = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--keep DIR] [--runs R]\n", argv[0]);
      return 2;
    }
  }

  std::string root;
  bool remove_after = false;
  if (keep.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kv-scan-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    root = tmpl;
    remove_after = true;
  } else {
    root = keep;
    fs::create_directories(root);
  }
  const std::string tree = root + "/tree";
  if (!fs::exists(tree + "/area19")) {
    std::printf("generating %zu entries in %s ...\n", want, tree.c_str());
    const auto t0 = Clock::now();
    const std::size_t made = generate_tree(tree, want);
    std::printf("generated %zu entries in %.1f s\n", made, seconds_since(t0));
  }

  using namespace kv::file_index;
  const IgnoreRules rules = IgnoreRules::load(std::nullopt, "");
  IndexData data;
  const Timing ours = measure(runs, [&] {
    data = build_full_index({tree}, rules, true, "");
    return data.entry_count();
  });
  const std::string index_path = root + "/index/file_index.bin";
  const auto w0 = Clock::now();
  auto header = write_index_file(index_path, data);
  const double write_s = seconds_since(w0);
  if (!header) {
    std::fprintf(stderr, "write failed: %s\n", header.error().message().c_str());
    return 1;
  }
  const auto o0 = Clock::now();
  auto opened = MmapIndex::open_and_verify_full(index_path);
  const double open_s = seconds_since(o0);

  const Timing find_t = measure(runs, [&] { return run_counting_lines({"find", tree, "-printf", "%T@ %p\n"}); });
  Timing fd_t;
  const bool have_fd = have_program("fdfind");
  if (have_fd) fd_t = measure(runs, [&] { return run_counting_lines({"fdfind", "-HI", "", tree}); });

  auto rate = [](const Timing& t) { return t.seconds > 0 ? static_cast<double>(t.entries) / t.seconds : 0.0; };
  std::printf("\nfull scan of %s (warm cache, median of %d runs)\n", tree.c_str(), runs);
  std::printf("  %-28s %9zu entries  %7.3f s  %11.0f entries/s\n", "kv full scan (1 thread)", ours.entries,
              ours.seconds, rate(ours));
  std::printf("  %-28s %9zu entries  %7.3f s  %11.0f entries/s\n", "find -printf '%T@ %p\\n'", find_t.entries,
              find_t.seconds, rate(find_t));
  if (have_fd)
    std::printf("  %-28s %9zu entries  %7.3f s  %11.0f entries/s\n", "fdfind -HI (parallel)", fd_t.entries,
                fd_t.seconds, rate(fd_t));
  std::printf("ratios (kv entries/s over peer entries/s)\n");
  std::printf("  kv / find   %.2f\n", rate(find_t) > 0 ? rate(ours) / rate(find_t) : 0.0);
  if (have_fd) std::printf("  kv / fdfind %.2f\n", rate(fd_t) > 0 ? rate(ours) / rate(fd_t) : 0.0);
  std::printf("index file\n");
  std::printf("  %llu bytes, %.1f bytes per entry\n", static_cast<unsigned long long>(header->file_len),
              static_cast<double>(header->file_len) / std::max<std::size_t>(1, data.entry_count()));
  std::printf("  write (fsync + rename) %.3f s, open with full checksum %.3f s%s\n", write_s, open_s,
              opened ? "" : " (FAILED)");

  if (remove_after) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
