// How long releasing the engine takes while the file index is being built or
// written, through the engine's C interface as the front end releases it.
//
//   file_release_bench [--tree DIR | --entries N] [--work DIR] [--delays MS,MS,...]
//                      [--during MS,MS,...] [--keep]
//
// Three moments, each release in a fresh process on the same tree:
//  - during the first build: a data folder without an index, released the
//    given times after start (--during; default 500,1500,3000 ms);
//  - after the first Ready of a first build: released 0 to 600 ms after it
//    (--delays);
//  - after the first Ready of a start that adopts the stored index: the quiet
//    rescan that brings it up to date runs then, released 0 to 600 ms after
//    Ready (--delays).
// Each line gives the release's time and whether the index file then on disk
// is whole; a closing line the median and largest release per moment.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "home_tree.h"
#include "tessarin/search_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// Counts status reports; a watch-limited index is ready too.
class Statuses : public tessarin::SearchCallback {
 public:
  void onResults(tessarin::SearchResultBatch) override {}
  void onIndexStatus(tessarin::IndexStatus status) override {
    std::lock_guard lock(mu_);
    const bool ready = status.getIf<tessarin::IndexStatus::Ready>() ||
                       status.getIf<tessarin::IndexStatus::PermissionDegraded>() ||
                       status.getIf<tessarin::IndexStatus::WatchLimited>();
    if (ready && !ready_at_) ready_at_ = Clock::now();
    cv_.notify_all();
  }
  void onStoreFailure(tessarin::StoreFailure) override {}
  void onLog(std::string line) override {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(line));
  }
  std::optional<Clock::time_point> wait_ready(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return ready_at_.has_value(); });
    return ready_at_;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Clock::time_point> ready_at_;
  std::vector<std::string> log_;
};

void write_settings(const std::string& data, const std::string& tree) {
  fs::create_directories(data);
  std::ofstream(data + "/config.toml") << "root_set = [\"" << tree << "\"]\n";
}

// One engine in this process. `moment`: "during" (release `delay_ms` after
// start), "ready" (release `delay_ms` after the first Ready). Prints
// "RELEASE ms ready_ms" (ready_ms -1 when released before Ready).
int child_run(const std::string& data, const std::string& tree, const std::string& moment, long delay_ms) {
  ::setenv("HOME", tree.c_str(), 1);
  auto cb = std::make_shared<Statuses>();
  auto engine = std::make_unique<tessarin::SearchEngine>(tessarin::EngineConfig(data, "en"), cb);
  const auto t0 = Clock::now();
  engine->startBackgroundServices();
  double ready_ms = -1;
  if (moment == "ready") {
    const std::optional<Clock::time_point> at = cb->wait_ready(std::chrono::seconds(1800));
    if (!at) return 1;
    ready_ms = std::chrono::duration<double, std::milli>(*at - t0).count();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  const auto r0 = Clock::now();
  engine.reset();
  const double release_ms = ms_since(r0);
  int unfinished = 0;
  for (const std::string& line : cb->log())
    if (line.find("indexer") != std::string::npos && line.find("release") != std::string::npos) ++unfinished;
  std::printf("RELEASE %.1f %.1f %d\n", release_ms, ready_ms, unfinished);
  std::fflush(stdout);
  // Whatever the release left running ends with the process.
  std::_Exit(0);
}

struct Released {
  double release_ms = -1, ready_ms = -1;
  int unfinished = 0;
};

std::optional<Released> spawn_run(const std::string& data, const std::string& tree, const std::string& moment,
                                  long delay_ms) {
  const std::vector<std::string> args = {"/proc/self/exe", "--child", data, tree, moment, std::to_string(delay_ms)};
  const std::optional<std::string> printed = run_capturing_output(args);
  if (!printed) return std::nullopt;
  const std::string& out = *printed;
  const std::size_t at = out.find("RELEASE ");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(out.substr(at + 8));
  Released r;
  in >> r.release_ms >> r.ready_ms >> r.unfinished;
  return r;
}

std::vector<long> parse_list(const std::string& text) {
  std::vector<long> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(std::strtol(part.c_str(), nullptr, 10));
  return out;
}

// Whether the stored index is there, and no temporary file beside it.
std::string index_state(const std::string& data) {
  const fs::path index = fs::path(data) / "index" / "file_index.bin";
  std::error_code ec;
  const bool tmp = fs::exists(fs::path(data) / "index" / "file_index.bin.tmp", ec);
  std::string s = fs::exists(index, ec) ? "index " + std::to_string(fs::file_size(index, ec) >> 20) + " MiB" : "no index";
  if (tmp) s += ", temporary file left";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child")
    return child_run(argv[2], argv[3], argv[4], std::strtol(argv[5], nullptr, 10));
  std::string tree_arg, work;
  std::size_t entries = 500'000;
  std::vector<long> delays = {0, 100, 200, 300, 400, 500, 600};
  std::vector<long> during = {500, 1500, 3000};
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--tree") tree_arg = next();
    else if (a == "--entries") entries = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--work") work = next();
    else if (a == "--delays") delays = parse_list(next());
    else if (a == "--during") during = parse_list(next());
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--tree DIR | --entries N] [--work DIR] [--delays MS,...] [--during MS,...] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  bool made_work = false;
  work = work_folder(work, "kv-release-bench", made_work);
  if (work.empty()) return 1;
  bool generated = false;
  std::string tree = tree_arg.empty() ? generated_tree(work, entries, generated) : tree_arg;
  print_machine();
  std::printf("tree %s\n", tree.c_str());

  const std::string data = work + "/data";
  struct Moment {
    const char* name;
    std::vector<double> ms;
  };
  std::vector<Moment> moments;

  auto one = [&](const char* label, const char* moment, long delay, Moment& into) {
    const std::optional<Released> r = spawn_run(data, tree, moment, delay);
    if (!r) {
      std::printf("  %-34s %5ld ms: no result\n", label, delay);
      return;
    }
    into.ms.push_back(r->release_ms);
    std::printf("  %-34s %5ld ms: release %8.1f ms", label, delay, r->release_ms);
    if (r->ready_ms >= 0) std::printf(" (Ready after %.0f ms)", r->ready_ms);
    if (r->unfinished > 0) std::printf(" [indexer left running]");
    std::printf("; then %s\n", index_state(data).c_str());
    std::fflush(stdout);
  };

  Moment first_build{"during the first build", {}};
  for (long d : during) {
    fs::remove_all(data);
    write_settings(data, tree);
    one("released during the first build,", "during", d, first_build);
  }
  Moment after_first{"after the first Ready of a build", {}};
  for (long d : delays) {
    fs::remove_all(data);
    write_settings(data, tree);
    one("released after a first build's Ready,", "ready", d, after_first);
  }
  // A stored index for the adopting starts: one whole build.
  fs::remove_all(data);
  write_settings(data, tree);
  {
    const auto t0 = Clock::now();
    const std::optional<Released> r = spawn_run(data, tree, "ready", 1000);
    std::printf("  stored index built (%.0f ms): %s\n", ms_since(t0), index_state(data).c_str());
    if (!r) return 1;
  }
  Moment after_adopt{"after an adopting start's Ready", {}};
  for (long d : delays) one("released after an adopted Ready,", "ready", d, after_adopt);
  moments = {first_build, after_first, after_adopt};

  std::printf("\nrelease times (ms):\n");
  for (const Moment& m : moments) {
    if (m.ms.empty()) continue;
    std::printf("  %-34s median %8.1f  max %8.1f  (%zu runs)\n", m.name, percentile(m.ms, 0.5),
                *std::max_element(m.ms.begin(), m.ms.end()), m.ms.size());
  }
  if (!keep) {
    std::error_code ec;
    fs::remove_all(data, ec);
    if (made_work) fs::remove_all(work, ec);
  }
  return 0;
}
