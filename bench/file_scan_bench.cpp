// Time to Ready of the file index through the engine's C interface (engine
// start, full scan with its folder watches, file write, index opened) beside
// updatedb and fdfind -HI on the same tree, and beside a bare walk that only
// asks the kernel what the index needs; memory of the build; and a burst of
// changed files beside the full scan of the same tree.
//
//   file_scan_bench [--tree DIR | --list FILE | --entries N] [--home DIR]
//                   [--work DIR] [--runs R] [--burst N] [--no-peers] [--keep]
//
// --tree takes an existing tree; --list a path list (one absolute path a
// line, folders ending in "/"), put on disk below the work folder; otherwise
// a home tree of N entries is generated there. HOME is the tree's top folder
// unless --home says otherwise. Every tool runs once untimed first (warm
// cache); figures are medians of R runs, tools alternating run by run.
// updatedb builds its database from nothing each run, like the engine.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "engine_driver.h"
#include "home_tree.h"
#include "peer_exclusions.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

struct Options {
  std::string tree, list, home, work;
  std::size_t entries = 1'000'000;
  int runs = 3;
  std::size_t burst = 25'000;
  bool peers = true;
  bool keep = false;
};

void usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [--tree DIR | --list FILE | --entries N] [--home DIR] [--work DIR] [--runs R] [--burst N]\n"
               "          [--no-peers] [--keep]\n",
               argv0);
}

// Memory is the process's anonymous resident memory (RssAnon: heap, stacks,
// private mappings), beside its value before the engine started: the pages
// of shared libraries that the work touches are not the build's.
struct ReadyRun {
  double ms = 0;
  double cpu_ms = 0;  // the process's CPU time (every thread) from start to Ready
  std::uint32_t entries = 0;
  double peak_kib = 0;  // largest RssAnon seen while building
  double held_kib = 0;  // RssAnon after Ready and a pause
};

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// The largest anonymous resident size (the heap and other private memory;
// library pages left out) seen by a sampling thread every 5 ms, in KiB.
class RssSampler {
 public:
  RssSampler() : thread_([this] {
      while (!stop_.load()) {
        peak_.store(std::max(peak_.load(), status_kb("RssAnon:")));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  ~RssSampler() { stop(); }
  long stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// The least a live index that keeps a time for every entry asks of the
// kernel: each folder watched, opened and listed, and one statx for it and
// for every entry in it, on `threads` threads, nothing kept. The engine's CPU
// is read beside it.
struct BareWalk {
  double ms = 0, cpu_ms = 0;
  std::size_t entries = 0;
};

BareWalk bare_walk(const std::string& tree, const Exclusions& ex, unsigned threads) {
  const std::set<std::string, std::less<>> names(ex.names.begin(), ex.names.end()),
      paths(ex.paths.begin(), ex.paths.end());
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> todo = {tree};
  std::size_t busy = 0;
  std::atomic<std::size_t> entries{1};
  // An inotify instance per thread, as the engine has: one shared instance
  // makes the threads spin on its lock.
  std::vector<int> inos(threads, -1);
  for (int& fd : inos) fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  std::atomic<unsigned> next_ino{0};
  auto list = [&](int ino, const std::string& dir, std::vector<char>& buf, std::vector<std::string>& found) {
    if (ino >= 0)
      ::inotify_add_watch(ino, dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct statx st;
    ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MTIME, &st);
    std::size_t n = 0;
    for (long got; (got = ::syscall(SYS_getdents64, fd, buf.data(), buf.size())) > 0;) {
      for (long pos = 0; pos < got;) {
        const char* rec = buf.data() + pos;
        std::uint16_t reclen = 0;
        std::memcpy(&reclen, rec + 16, 2);
        pos += reclen;
        const unsigned char type = static_cast<unsigned char>(rec[18]);
        const char* name = rec + 19;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (type == DT_DIR) {
          const std::string path = dir + "/" + name;
          if (names.contains(std::string_view(name)) || paths.contains(path)) continue;
          found.push_back(path);
        } else {
          ::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MTIME, &st);
        }
        ++n;
      }
    }
    ::close(fd);
    entries += n;
  };
  auto work = [&] {
    const int ino = inos[next_ino++ % inos.size()];
    std::vector<char> buf(32 << 10);
    std::vector<std::string> found;
    std::unique_lock<std::mutex> lock(m);
    while (true) {
      cv.wait(lock, [&] { return !todo.empty() || busy == 0; });
      if (todo.empty()) return;
      const std::string dir = std::move(todo.back());
      todo.pop_back();
      ++busy;
      lock.unlock();
      found.clear();
      list(ino, dir, buf, found);
      lock.lock();
      for (std::string& f : found) todo.push_back(std::move(f));
      --busy;
      cv.notify_all();
    }
  };
  const double cpu0 = process_cpu_ms();
  const auto t0 = Clock::now();
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  BareWalk out{ms_since(t0), process_cpu_ms() - cpu0, entries.load()};
  for (const int fd : inos)
    if (fd >= 0) ::close(fd);
  return out;
}

// One engine in this process: start, Ready, memory; optionally the burst.
// Prints one line "RUN ms entries peak_kib held_kib cpu_ms [found_ms gone_ms written_ms]".
int child_run(const std::string& data, const std::string& tree, const std::string& home, std::size_t burst) {
  fs::remove_all(data);
  BenchEngine engine(data, std::vector<std::string>{tree}, home);
  const long before = status_kb("RssAnon:");
  RssSampler sampler;
  const double cpu0 = process_cpu_ms();
  const auto t0 = Clock::now();
  engine.start();
  const std::optional<std::uint32_t> count = engine.wait_ready();
  const double ready_ms = ms_since(t0);
  const double ready_cpu = process_cpu_ms() - cpu0;
  const long peak = sampler.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the build's threads and buffers go
  const long held = status_kb("RssAnon:");
  if (!count) return 1;
  std::printf("RUN %.1f %u %ld %ld %.1f", ready_ms, *count, peak - before, held - before, ready_cpu);
  if (burst > 0) {
    std::string folder = tree + "/Downloads";
    if (!fs::is_directory(folder)) folder = tree;
    const std::string stem = "burst-" + std::to_string(::getpid()) + "-";
    const std::string last_name = stem + std::to_string(burst - 1) + ".txt";
    const std::string last = folder + "/" + last_name;
    auto b0 = Clock::now();
    for (std::size_t i = 0; i < burst; ++i) {
      const int fd = ::open((folder + "/" + stem + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    const double written = ms_since(b0);
    double found_ms = -1;
    while (ms_since(b0) < 600'000) {
      if (engine.query(last_name).first_target == last) {
        found_ms = ms_since(b0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    b0 = Clock::now();
    for (std::size_t i = 0; i < burst; ++i) ::unlink((folder + "/" + stem + std::to_string(i) + ".txt").c_str());
    double gone_ms = -1;
    while (ms_since(b0) < 600'000) {
      if (engine.query(last_name).first_target != last) {
        gone_ms = ms_since(b0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf(" %.1f %.1f %.1f", found_ms, gone_ms, written);
  }
  std::printf("\n");
  std::fflush(stdout);
  fs::remove_all(data);
  return 0;
}

// Runs this program again for one measured engine start, so that every run
// starts from a fresh process.
std::vector<double> spawn_run(const std::string& data, const std::string& tree, const std::string& home,
                              std::size_t burst) {
  const std::vector<std::string> args = {"/proc/self/exe", "--child", data, tree, home, std::to_string(burst)};
  // The child's only output line starts with "RUN".
  std::string out = run_capturing_output(args, false).value_or("");
  const std::size_t at = out.rfind("RUN ");
  std::vector<double> v;
  if (at == std::string::npos) return v;
  char* p = out.data() + at + 4;
  while (*p != '\0' && *p != '\n') {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(x);
    p = end;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child")
    return child_run(argv[2], argv[3], argv[4], std::strtoull(argv[5], nullptr, 10));
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--tree") o.tree = next();
    else if (a == "--list") o.list = next();
    else if (a == "--home") o.home = next();
    else if (a == "--work") o.work = next();
    else if (a == "--entries") o.entries = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--runs") o.runs = std::max(1, std::atoi(next().c_str()));
    else if (a == "--burst") o.burst = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--no-peers") o.peers = false;
    else if (a == "--keep") o.keep = true;
    else {
      usage(argv[0]);
      return 2;
    }
  }

  bool made_work = false;
  o.work = work_folder(o.work, "kv-scan-bench", made_work);
  if (o.work.empty()) return 1;

  // The tree.
  std::string tree = o.tree;
  bool generated = false;
  if (tree.empty() && !o.list.empty()) {
    auto t0 = Clock::now();
    std::vector<GenEntry> entries = read_path_list(o.list);
    if (entries.empty()) {
      std::fprintf(stderr, "no usable paths in %s\n", o.list.c_str());
      return 1;
    }
    for (GenEntry& e : entries) e.path = o.work + "/list" + e.path;
    tree = entries.front().path;
    if (!fs::exists(tree)) {
      std::printf("putting %zu listed entries on disk below %s ...\n", entries.size(), tree.c_str());
      create_on_disk(entries);
      generated = true;
    }
    std::printf("path list read (%.0f ms)\n", ms_since(t0));
  } else if (tree.empty()) {
    tree = generated_tree(o.work, o.entries, generated);
  }
  while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
  const std::string home = o.home.empty() ? tree : o.home;
  print_machine();
  std::printf("tree %s, HOME %s\n", tree.c_str(), home.c_str());

  const bool have_updatedb = o.peers && have_program("updatedb") && have_program("plocate");
  const bool have_fd = o.peers && have_program("fdfind");
  const std::string db = o.work + "/plocate.db";
  // The peers leave out what the engine leaves out, so all do the same work.
  const Exclusions ex = engine_exclusions(tree, home);
  std::printf("the engine's rules leave out %zu folder names and %zu further folders; the peers are given the same\n",
              ex.names.size(), ex.paths.size());
  std::vector<std::string> updatedb_args = {"updatedb", "--prunefs", "", "-l", "no", "-U", tree, "-o", db};
  for (std::string& a : updatedb_exclusion_args(ex)) updatedb_args.push_back(std::move(a));
  std::vector<std::string> fd_args = {"fdfind", "-HI"};
  for (const std::string& n : ex.names) fd_args.insert(fd_args.end(), {"--exclude", n});
  for (const std::string& p : ex.paths) fd_args.insert(fd_args.end(), {"--exclude", p.substr(tree.size())});
  fd_args.insert(fd_args.end(), {"", tree});
  double cpu_updatedb = 0, cpu_fd = 0;
  // Without its old database, as the engine starts without an index: given
  // one, updatedb copies unchanged folders from it instead of listing them.
  auto run_updatedb = [&] {
    std::error_code ec;
    fs::remove(db, ec);
    run_counting_lines(updatedb_args, {}, nullptr, &cpu_updatedb);
  };
  auto run_fd = [&] { return run_counting_lines(fd_args, {}, nullptr, &cpu_fd); };

  // Warm the cache: every tool once.
  if (have_fd) run_fd();
  if (have_updatedb) run_updatedb();

  // The engine's scan takes as many threads as there are cores, up to 8.
  const unsigned walk_threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<ReadyRun> ours;
  std::vector<double> t_updatedb, t_fd, c_updatedb, c_fd, t_bare1, c_bare1, t_bare, c_bare;
  std::size_t bare_entries = 0;
  std::size_t fd_entries = 0, updatedb_entries = 0;
  for (int r = -1; r < o.runs; ++r) {  // run -1 warms up
    const std::vector<double> v = spawn_run(o.work + "/data-run", tree, home, 0);
    if (v.size() < 4) {
      std::fprintf(stderr, "the index did not become ready\n");
      return 1;
    }
    if (r < 0) continue;
    ReadyRun run{v[0], v.size() > 4 ? v[4] : 0, static_cast<std::uint32_t>(v[1]), v[2], v[3]};
    ours.push_back(run);
    std::printf("  run %d: Ready after %.0f ms (%.0f ms CPU), %u entries, peak +%.1f MiB, held +%.1f MiB\n", r + 1,
                run.ms, run.cpu_ms, run.entries, run.peak_kib / 1024, run.held_kib / 1024);
    if (have_updatedb) {
      const auto a2 = Clock::now();
      run_updatedb();
      t_updatedb.push_back(ms_since(a2));
      c_updatedb.push_back(cpu_updatedb);
    }
    if (have_fd) {
      const auto a2 = Clock::now();
      fd_entries = run_fd();
      t_fd.push_back(ms_since(a2));
      c_fd.push_back(cpu_fd);
    }
    const BareWalk one = bare_walk(tree, ex, 1), all = bare_walk(tree, ex, walk_threads);
    t_bare1.push_back(one.ms);
    c_bare1.push_back(one.cpu_ms);
    t_bare.push_back(all.ms);
    c_bare.push_back(all.cpu_ms);
    bare_entries = all.entries;
  }
  if (have_updatedb) {
    std::string line;
    run_counting_lines({"plocate", "-d", db, "-c", "/"}, {}, &line);
    updatedb_entries = std::strtoull(line.c_str(), nullptr, 10);
  }

  std::vector<double> t_ours, c_ours, peaks, helds;
  for (const ReadyRun& r : ours) {
    t_ours.push_back(r.ms);
    c_ours.push_back(r.cpu_ms);
    peaks.push_back(r.peak_kib);
    helds.push_back(r.held_kib);
  }
  const double n = ours.back().entries > 0 ? ours.back().entries : 1;
  const double kv = median(t_ours), ud = median(t_updatedb), fd = median(t_fd);
  const double kv_cpu = median(c_ours), ud_cpu = median(c_updatedb), fd_cpu = median(c_fd);
  const double start = have_updatedb || have_fd ? median([] {
    std::vector<double> t;
    for (int i = 0; i < 20; ++i) {
      const auto a = Clock::now();
      run_counting_lines({"/bin/true"});
      t.push_back(ms_since(a));
    }
    return t;
  }())
                                                : 0;
  std::printf("\ntime to Ready from engine start (warm cache, median of %d runs; load average now %s);\n"
              "a peer's figures include starting its process: /bin/true takes %.1f ms\n",
              o.runs, load_average().c_str(), start);
  std::printf("  %-34s %9s %9s %10s\n", "", "wall", "CPU", "entries");
  std::printf("  %-34s %6.0f ms %6.0f ms %10u\n", "kv engine: scan + watches + write", kv, kv_cpu,
              ours.back().entries);
  if (have_updatedb)
    std::printf("  %-34s %6.0f ms %6.0f ms %10zu\n", "updatedb (same exclusions)", ud, ud_cpu, updatedb_entries);
  if (have_fd) std::printf("  %-34s %6.0f ms %6.0f ms %10zu\n", "fdfind -HI (same exclusions)", fd, fd_cpu, fd_entries);
  const double bare1_cpu = median(c_bare1), bare_cpu = median(c_bare);
  std::printf("  %-34s %6.0f ms %6.0f ms %10zu\n", "bare walk + watches, 1 thread", median(t_bare1), bare1_cpu, bare_entries);
  std::printf("  %-32s%2u %6.0f ms %6.0f ms %10zu\n", "bare walk + watches, threads:", walk_threads, median(t_bare), bare_cpu,
              bare_entries);
  std::printf("(a bare walk watches and lists every folder and asks one statx per entry, in this process, and\n"
              " keeps nothing: the least the kernel is asked for a live index that keeps each entry's time)\n");
  std::printf("memory of the build (anonymous resident memory of the process, beside the idle engine)\n");
  std::printf("  peak     %+8.1f MiB = %6.1f bytes/entry (median)\n", median(peaks) / 1024, median(peaks) * 1024 / n);
  std::printf("  held     %+8.1f MiB = %6.1f bytes/entry after Ready (median)\n", median(helds) / 1024,
              median(helds) * 1024 / n);
  std::printf("goals\n");
  if (have_updatedb) {
    std::printf("  Ready <= 0.6 x updatedb: %.2f x  %s\n", kv / ud, met(kv <= 0.6 * ud));
    std::printf("  CPU <= 1.5 x updatedb: %.2f x  %s\n", kv_cpu / ud_cpu, met(kv_cpu <= 1.5 * ud_cpu));
  }
  if (have_fd) std::printf("  Ready <= 1.2 x fdfind -HI: %.2f x  %s\n", kv / fd, met(kv <= 1.2 * fd));
  std::printf("  build peak <= 80 bytes/entry: %s\n", met(median(peaks) * 1024 / n <= 80));
  std::printf("  the build's heap given back (held <= 16 bytes/entry, the watches' table): %s\n",
              met(median(helds) * 1024 / n <= 16));
  std::printf("beside the bare walk: the engine's CPU is %.2f x the bare walk's on as many threads\n", kv_cpu / bare_cpu);
  if (have_updatedb)
    std::printf("  the bare walk's CPU is %.2f x updatedb's on 1 thread and %.2f x on %u\n", bare1_cpu / ud_cpu,
                bare_cpu / ud_cpu, walk_threads);

  // A burst of new files in one folder, then their removal, each timed until
  // a query through the engine shows the change.
  if (o.burst > 0) {
    const std::vector<double> v = spawn_run(o.work + "/data-burst", tree, home, o.burst);
    if (v.size() >= 8) {
      std::printf("\nburst of %zu new files in one folder (written in %.0f ms), engine Ready after %.0f ms\n", o.burst,
                  v[7], v[0]);
      std::printf("  %-34s %9.0f ms\n", "created -> last one findable", v[5]);
      std::printf("  %-34s %9.0f ms\n", "removed -> last one gone", v[6]);
      std::printf("  %-34s %9.0f ms\n", "full scan of the tree (Ready)", kv);
      std::printf("  goal: burst <= full scan: %s\n", met(v[5] >= 0 && v[6] >= 0 && v[5] <= kv && v[6] <= kv));
    }
  }

  if (!o.keep && (made_work || generated)) {
    std::error_code ec;
    fs::remove_all(made_work ? fs::path(o.work) : fs::path(tree), ec);
  }
  return 0;
}
