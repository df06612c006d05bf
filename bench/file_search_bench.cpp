// File-name search latency, the way the launcher asks: through the engine's
// C interface (client bindings, submit to the final batch's callback), on an
// index the engine built itself from a real tree, beside plocate asked a
// launcher's question on the same tree (`plocate -i -l 50`, and `plocate -i
// -b -l 50` comparing names only). Every row prints each tool's match count
// beside its time, so where the tools answer different questions it shows.
//
//   file_search_bench [--tree DIR | --list FILE | --entries N] [--home DIR] [--work DIR]
//                     [--reps R] [--peer-reps P] [--no-peers] [--query Q[,Q...]] [--threads T] [--keep]
//                     [--queries N] [--seed S] [--pause-ms MS] [--show-queries] [--per-query]
//                     [--save-cpu FILE] [--compare-cpu FILE] [--decompose N]
//   file_search_bench --write-list FILE [--entries N]
//
// --tree takes an existing tree (HOME is its top folder unless --home says
// otherwise); without it a home tree of N entries is generated on disk below
// the work folder. --list takes a path list (one absolute path a line,
// folders ending in "/") that is not on disk: its index is built in process
// and searched with the same call the engine's query worker makes, on a pool
// of 4 threads unless --threads says otherwise (no C interface, no peers). --write-list writes a generated
// home tree of N entries as such a list.
//
// Queries are drawn from the searched tree's own names (N distinct ones per
// class, 50 by default, the same for the same seed; --show-queries prints
// them; with --list, --per-query prints each one's time, CPU and matches),
// misses are random strings checked to match nothing, and a pause
// goes before every query as keystrokes leave one. Figures are p50 / p95
// over the distinct queries. With --list, --save-cpu keeps the per-class CPU
// figures and --compare-cpu prints this run's growth against such a file
// (the 1M list's figures against the 10M list's, say); --decompose N gives
// the name of every Nth entry, when a file, a decomposed accent at its end (an e and U+0301), as
// names copied from another system's disk may have: the search lists such
// names and reads them composed. The Chinese row is printed beside the
// figures of the same list before the Chinese scan read those lists beside
// its own (kChineseBefore).

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "engine_driver.h"
#include "home_tree.h"
#include "peer_exclusions.h"
#include "query_draw.h"
#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "kv/file_index/snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;
using namespace kv::file_index;

struct Options {
  std::string tree, list, home, work, write_list, only_query, save_cpu, compare_cpu;
  std::size_t entries = 1'000'000;
  std::size_t decompose = 0;  // with --list: every Nth entry's name, when a file, ends in a decomposed accent
  std::size_t per_class = 50;
  std::uint64_t seed = 7;
  int reps = 1, peer_reps = 1, threads = 4, pause_ms = 40;
  bool peers = true, keep = false, show_queries = false, per_query = false;
};

// Whether --query (a comma-separated list) leaves query q in: every query without it.
bool asked(const Options& o, const std::string& q) {
  return o.only_query.empty() || ("," + o.only_query + ",").find("," + q + ",") != std::string::npos;
}

// A sample of the tree's paths to draw queries from (every path when the tree is small).
std::vector<std::string> sample_paths(std::vector<std::string> all, std::size_t keep, std::uint64_t seed) {
  if (all.size() <= keep) return all;
  std::mt19937_64 rng(seed);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(keep);
  return all;
}

std::vector<std::string> walk_paths(const std::string& tree) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(tree, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    out.push_back(it->path().string());
  return out;
}

// The pause a user leaves between two searches, so that no query finds the
// previous one's work still warm in the pool.
void pause_between(const Options& o) {
  if (o.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms));
}

// The index's files on disk (the index, its letter pairs, whatever else the
// index folder keeps), each with its bytes per entry, and their sum.
void print_disk(const std::string& index_dir, double entries) {
  std::uintmax_t total = 0;
  std::string parts;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(index_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::uintmax_t size = fs::file_size(f, ec);
    if (ec) continue;
    total += size;
    char one[160];
    std::snprintf(one, sizeof one, "%s%s %.1f", parts.empty() ? "" : " + ", f.filename().c_str(),
                  static_cast<double>(size) / entries);
    parts += one;
  }
  std::printf("index on disk: %.1f bytes/entry (%s) over %.0f entries\n", static_cast<double>(total) / entries,
              parts.c_str(), entries);
}

// Time of starting a program that does nothing: a peer's own figures include it.
double process_start_ms() {
  std::vector<double> t;
  for (int i = 0; i < 20; ++i) {
    const auto a = Clock::now();
    run_counting_lines({"/bin/true"});
    t.push_back(ms_since(a));
  }
  return percentile(t, 0.5);
}

struct Timed {
  std::vector<double> ms, cpu;
  std::uint32_t total = 0;
};

// The Chinese class on lists this bench writes (--write-list, seed 7, run
// with --list, 4 threads, --reps 3 or 5) while the Chinese scan still
// searched the index's lists of names not UTF-8, not stored composed, or
// that may fold, once per name it read, and composed every name stored
// decomposed. Measured on a machine of 8 CPUs shared with other builds
// (load average 17 to 27), two to four runs each, some asking 20 of the
// class's 31 queries at 10M: the lowest and highest p50 and CPU p50 of the
// runs. After it, in runs alternating with these, p50 and CPU p50: 1M 3.6
// to 4.6 and 3.6 to 4.4 ms; 10M 24.9 to 39.7 and 29.2 to 35.5 ms (these
// lists hold no name stored decomposed or not UTF-8, so the old scan
// searched nothing per name either: alike within the machine's noise);
// with --decompose 10 (92,489 and 924,529 such names), 1M 4.1 to 4.6 and
// 4.5 to 4.9 ms, 10M 38.2 and 43.4 ms.
struct ChineseBefore {
  std::size_t entries, decompose;
  double p50_low, p50_high, cpu_low, cpu_high;
};
constexpr ChineseBefore kChineseBefore[] = {
    {1'000'000, 0, 2.80, 5.50, 3.57, 4.73},
    {10'000'000, 0, 19.00, 46.44, 29.07, 33.19},
    {1'000'000, 10, 9.66, 12.03, 9.05, 11.03},
    {10'000'000, 10, 109.77, 137.44, 98.10, 105.82},
};

// ---------------------------------------------------------------------------
// Index of a path list, built in process

IndexData index_of_list(const std::vector<GenEntry>& entries) {
  IndexBuilder b(false);
  std::vector<std::uint32_t> index_of(entries.size());
  std::vector<std::size_t> dir_pos(entries.size());
  std::vector<std::uint32_t> parents;
  std::vector<std::size_t> open_ends;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    while (!open_ends.empty() && open_ends.back() <= i) {
      open_ends.pop_back();
      parents.pop_back();
    }
    const GenEntry& e = entries[i];
    const bool root = parents.empty();
    const std::string name = root ? e.path : e.path.substr(e.path.rfind('/') + 1);
    const std::uint32_t parent = root ? kNoParent : index_of[parents.back()];
    const bool in_build = e.path.find("/build/") != std::string::npos || e.path.find("/target/") != std::string::npos ||
                          e.path.ends_with("/build") || e.path.ends_with("/target");
    const auto pushed =
        b.push_entry(name, e.path, parent, e.dir, false, false, in_build, e.mtime);
    index_of[i] = pushed.index;
    if (e.dir) {
      dir_pos[i] = *pushed.dir_position;
      parents.push_back(static_cast<std::uint32_t>(i));
      open_ends.push_back(e.end);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].dir) b.set_subtree_end(dir_pos[i], static_cast<std::uint32_t>(entries[i].end));
  return b.finish({}, 0, 0);
}

int run_list(const Options& o) {
  print_machine();
  auto t0 = Clock::now();
  PathListCounts counts;
  std::vector<GenEntry> entries = read_path_list(o.list, &counts);
  if (entries.empty()) {
    std::fprintf(stderr, "no usable paths in %s\n", o.list.c_str());
    return 1;
  }
  if (o.decompose > 0) {
    std::size_t made = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].dir && (i + 1) % o.decompose == 0) {
        entries[i].path += "e\xCC\x81";
        ++made;
      }
    std::printf("%zu file names end in a decomposed accent\n", made);
  }
  std::printf("read %zu entries, %zu of them folders (%zu marked with \"/\", %zu more as parents of other paths), "
              "from %zu lines of %s (%.0f ms)\n",
              entries.size(), count_dirs(entries), counts.marked_folders, counts.parent_folders, counts.lines,
              o.list.c_str(), ms_since(t0));
  const std::string top = entries.front().path;
  const std::string home = o.home.empty() ? top : o.home;
  const std::string index_path = o.work + "/index/file_index.bin";
  t0 = Clock::now();
  {
    IndexData data = index_of_list(entries);
    auto written = write_index_file(index_path, data);
    if (!written) {
      std::fprintf(stderr, "write failed: %s\n", written.error().message().c_str());
      return 1;
    }
  }
  std::printf("index built and written (%.0f ms)\n", ms_since(t0));
  std::vector<GenEntry> overlay_sources;
  {
    std::mt19937 rng(5);
    for (int i = 0; i < 10000; ++i) overlay_sources.push_back(entries[rng() % entries.size()]);
  }
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const GenEntry& e : entries) paths.push_back(e.path);
  paths = sample_paths(std::move(paths), 300'000, o.seed);
  entries.clear();
  entries.shrink_to_fit();

  auto opened = MmapIndex::open_and_verify_header(index_path);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().message().c_str());
    return 1;
  }
  auto snapshot = std::make_shared<IndexSnapshot>();
  snapshot->base = LazyMmapBase::from_opened(index_path, opened.value());
  // As the indexer does before publishing an index: names checked, letter pairs beside the file.
  t0 = Clock::now();
  if (auto aids = prepare_search_aids(index_path, opened.value()->header())) snapshot->base->set_search_aids(std::move(*aids));
  std::printf("search aids prepared (%.0f ms)\n", ms_since(t0));
  const double n = opened.value()->entry_count();
  print_disk(o.work + "/index", n);

  kv::RankingState ranking;
  std::atomic<std::uint64_t> generation{1};
  tbb::task_arena arena(o.threads);
  const std::int64_t now = 1'760'000'000;
  auto run = [&](const IndexSnapshot& s, const std::string& q) {
    return search_files(arena, s, q, 50, false, ranking, now, home, 1, generation);
  };

  std::vector<QueryClass> classes;
  std::thread([&] {
    classes = draw_queries(paths, o.per_class, o.seed,
                           [&](const std::string& q) { return run(*snapshot, q).total_matched == 0; });
  }).join();
  if (o.show_queries) print_queries(classes);
  std::printf("\nper class, direct calls on a pool of %d threads (no C interface): p50 / p95 ms over the class's "
              "distinct queries (median of %d runs each), %d ms pause between queries\n",
              o.threads, o.reps, o.pause_ms);
  std::printf("%-13s %7s %17s %12s %12s\n", "class", "queries", "kv p50 / p95", "cpu p50 ms", "cpu p95 ms");
  bool all_under = true;
  std::vector<double> class_cpu(classes.size(), 0);
  std::thread([&] {
    for (std::size_t ci = 0; ci < classes.size(); ++ci) {
      const QueryClass& qc = classes[ci];
      std::vector<double> t, cpu;
      for (const Query& q : qc.queries) {
        if (!asked(o, q.ours)) continue;
        std::vector<double> qt, qcpu;
        for (int r = 0; r < o.reps; ++r) {
          pause_between(o);
          const double c0 = process_cpu_ms();
          const auto a = Clock::now();
          run(*snapshot, q.ours);
          qt.push_back(ms_since(a));
          qcpu.push_back(process_cpu_ms() - c0);
        }
        t.push_back(percentile(qt, 0.5));
        cpu.push_back(percentile(qcpu, 0.5));
        if (o.per_query)
          std::printf("  %-13s %-40s %8.2f ms %8.2f cpu ms %9u matches\n", qc.name, q.ours.c_str(), t.back(), cpu.back(),
                      run(*snapshot, q.ours).total_matched);
      }
      if (t.empty()) continue;
      all_under &= percentile(t, 0.95) < 20.0;
      class_cpu[ci] = percentile(cpu, 0.5);
      std::printf("%-13s %7zu %7.2f / %7.2f %12.2f %12.2f\n", qc.name, t.size(), percentile(t, 0.5),
                  percentile(t, 0.95), percentile(cpu, 0.5), percentile(cpu, 0.95));
      if (std::string_view(qc.name) == "Chinese")
        for (const ChineseBefore& b : kChineseBefore)
          if (b.decompose == o.decompose && n > 0.95 * static_cast<double>(b.entries) &&
              n < 1.05 * static_cast<double>(b.entries))
            std::printf("  before the name lists were read beside the pinyin list, on such a list: p50 %.2f to "
                        "%.2f ms, cpu p50 %.2f to %.2f ms\n",
                        b.p50_low, b.p50_high, b.cpu_low, b.cpu_high);
    }
    if (!o.only_query.empty()) return;  // one query only: for profiling
    std::printf("\nmatches per class (median over its queries):");
    for (const QueryClass& qc : classes) {
      std::vector<double> m;
      for (const Query& q : qc.queries) m.push_back(run(*snapshot, q.ours).total_matched);
      std::printf(" %s=%.0f", qc.name, percentile(m, 0.5));
    }
    std::printf("\n");
    // Per-class CPU of this list against an earlier run's (a smaller list):
    // how the cost grows with the entries.
    if (!o.save_cpu.empty()) {
      std::ofstream out(o.save_cpu);
      out << n << "\n";
      for (std::size_t ci = 0; ci < classes.size(); ++ci) out << classes[ci].name << "\t" << class_cpu[ci] << "\n";
    }
    if (!o.compare_cpu.empty()) {
      std::ifstream in(o.compare_cpu);
      double base_n = 0;
      in >> base_n;
      in.ignore();
      std::string line;
      std::printf("\nCPU per query against %s (%.0f entries; entries grew %.1f x):\n", o.compare_cpu.c_str(), base_n,
                  base_n > 0 ? n / base_n : 0.0);
      while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab);
        const double before = std::atof(line.c_str() + tab + 1);
        for (std::size_t ci = 0; ci < classes.size(); ++ci)
          if (name == classes[ci].name)
            std::printf("  %-13s %8.3f -> %8.3f ms  %6.1f x\n", name.c_str(), before, class_cpu[ci],
                        before > 0 ? class_cpu[ci] / before : 0.0);
      }
    }

    // The word class over a full overlay: 20,000 removed base entries and 10,000 added ones.
    auto heavy = std::make_shared<IndexSnapshot>(*snapshot);
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) heavy->overlay.removed.add(static_cast<std::uint32_t>(rng() % static_cast<std::uint32_t>(n)));
    for (const GenEntry& e : overlay_sources) {
      const std::string path = e.path + "-new";
      heavy->overlay.entries.push_back(
          make_overlay_entry(path, path.substr(path.rfind('/') + 1), e.dir, false, false, false, e.mtime, false));
    }
    heavy->seal();
    // Timed as the classes are (the median of the runs of each query), each
    // run beside one on the snapshot without the overlay, so that what the
    // overlay costs is read under the same conditions.
    std::vector<double> t, t_plain;
    for (const Query& q : classes[1].queries) {
      std::vector<double> qt, qt_plain;
      for (int r = 0; r < o.reps; ++r) {
        pause_between(o);
        auto a = Clock::now();
        run(*heavy, q.ours);
        qt.push_back(ms_since(a));
        pause_between(o);
        a = Clock::now();
        run(*snapshot, q.ours);
        qt_plain.push_back(ms_since(a));
      }
      t.push_back(percentile(qt, 0.5));
      t_plain.push_back(percentile(qt_plain, 0.5));
    }
    std::printf("word class with 20,000 removed and 10,000 overlay entries: p50 %.2f ms, p95 %.2f ms "
                "(without them, in the same runs: p50 %.2f ms, p95 %.2f ms)\n",
                percentile(t, 0.5), percentile(t, 0.95), percentile(t_plain, 0.5), percentile(t_plain, 0.95));
  }).join();
  print_large_pages(o.work + "/index/");
  // The goal is set for a tree of 10M entries: a smaller tree only shows
  // where its own figures stand.
  constexpr double kGoalEntries = 10'000'000;
  if (n >= kGoalEntries)
    std::printf("goal: p95 < 20 ms for every class at 10M entries, on this tree of %.0f entries: %s\n", n,
                met(all_under));
  else
    std::printf("goal: p95 < 20 ms for every class at 10M entries: not measured (this tree has %.0f entries); "
                "every class's p95 under 20 ms on this tree: %s\n",
                n, all_under ? "yes" : "no");
  std::printf("load average now %s\n", load_average().c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// A real tree through the engine

int run_tree(Options o) {
  bool made_work = false;
  o.work = work_folder(o.work, "kv-search-bench", made_work);
  if (o.work.empty()) return 1;
  std::string tree = o.tree;
  bool generated = false;
  if (tree.empty()) tree = generated_tree(o.work, o.entries, generated);
  while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
  const std::string home = o.home.empty() ? tree : o.home;
  print_machine();
  std::printf("tree %s, HOME %s\n", tree.c_str(), home.c_str());

  const std::string data = o.work + "/data-search";
  fs::remove_all(data);
  BenchEngine engine(data, {tree}, home);
  // The paths the queries are drawn from are read before the baseline, and
  // the heap the reading freed is given back, so that the bench's own memory
  // is not counted as the index's.
  std::vector<std::string> paths = sample_paths(walk_paths(tree), 300'000, o.seed);
  ::malloc_trim(0);
  // The index's memory: the process's anonymous memory beside the idle
  // engine's, and the resident pages of the index's own mapped files.
  auto index_kb = [&] { return status_kb("RssAnon:") + mapped_file_kb(data); };
  const long rss0 = status_kb("VmRSS:");
  const long mem0 = index_kb();
  auto t0 = Clock::now();
  engine.start();
  const std::optional<std::uint32_t> count = engine.wait_ready();
  if (!count) {
    std::fprintf(stderr, "the index did not become ready\n");
    return 1;
  }
  std::printf("engine Ready after %.0f ms with %u entries\n", ms_since(t0), *count);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long rss_ready = status_kb("VmRSS:");
  const long mem_ready = index_kb();
  const double n = *count > 0 ? *count : 1;

  const std::string db = o.work + "/plocate.db";
  const bool have_plocate = o.peers && have_program("plocate") && have_program("updatedb");
  if (have_plocate) {
    t0 = Clock::now();
    // plocate indexes what the engine indexes.
    std::vector<std::string> args = {"updatedb", "--prunefs", "", "-l", "no", "-U", tree, "-o", db};
    for (std::string& a : updatedb_exclusion_args(engine_exclusions(tree, home))) args.push_back(std::move(a));
    run_counting_lines(args);
    std::printf("updatedb over the tree (%.0f ms), database %.1f bytes/entry of ours\n", ms_since(t0),
                fs::exists(db) ? static_cast<double>(fs::file_size(db)) / n : 0.0);
  }
  auto locate = [&](const std::vector<std::string>& pre, const std::vector<std::string>& patterns, bool count_only) {
    std::vector<std::string> args = {"plocate", "-d", db, "-i"};
    args.insert(args.end(), pre.begin(), pre.end());
    if (count_only) args.push_back("-c");
    else args.insert(args.end(), {"-l", "50"});
    args.insert(args.end(), patterns.begin(), patterns.end());
    std::string first;
    const std::size_t lines = run_counting_lines(args, {}, count_only ? &first : nullptr);
    return count_only ? static_cast<std::size_t>(std::strtoull(first.c_str(), nullptr, 10)) : lines;
  };

  const std::vector<QueryClass> classes =
      draw_queries(paths, o.per_class, o.seed, [&](const std::string& q) { return engine.query(q).total == 0; });
  if (o.show_queries) print_queries(classes);
  const double start_ms = have_plocate ? process_start_ms() : 0;

  std::printf("\nthrough the C interface, submit to callback: p50 / p95 ms over the class's distinct queries "
              "(median of %d runs each), %d ms pause between queries; peers: median of %d runs per query, tools "
              "alternating query by query; \"start\" is starting /bin/true, which every peer figure includes\n",
              o.reps, o.pause_ms, o.peer_reps);
  std::printf("%-13s %7s %17s %9s %16s %16s %7s\n", "class", "queries", "kv p50 / p95", "kv cpu", "plocate -l 50",
              "plocate -b -l 50", "start");
  struct Row {
    std::string q;
    double kv_p50, kv_p95, cpu, loc, locb;
    std::uint32_t kv_total;
    std::size_t loc_total, locb_total;
  };
  std::vector<Row> rows;
  bool all_under = true;
  for (const QueryClass& qc : classes) {
    std::vector<double> t, cpu, tl, tb;
    for (const Query& q : qc.queries) {
      if (!asked(o, q.ours)) continue;
      Row row{q.ours, 0, 0, 0, 0, 0, 0, 0, 0};
      std::vector<double> qt, qc2;
      for (int r = 0; r < o.reps; ++r) {
        pause_between(o);
        const QueryAnswer a = engine.query(q.ours);
        qt.push_back(a.ms);
        qc2.push_back(a.cpu_ms);
        row.kv_total = a.total;
      }
      std::vector<double> ql, qb;
      if (have_plocate) {
        for (int r = 0; r < o.peer_reps; ++r) {
          auto a = Clock::now();
          locate({}, q.locate, false);
          ql.push_back(ms_since(a));
          a = Clock::now();
          locate({"-b"}, {q.basename}, false);
          qb.push_back(ms_since(a));
        }
        row.loc_total = locate({}, q.locate, true);
        row.locb_total = locate({"-b"}, {q.basename}, true);
      }
      row.kv_p50 = percentile(qt, 0.5);
      row.kv_p95 = percentile(qt, 0.95);
      row.cpu = percentile(qc2, 0.5);
      row.loc = percentile(ql, 0.5);
      row.locb = percentile(qb, 0.5);
      rows.push_back(row);
      t.push_back(row.kv_p50);
      cpu.push_back(row.cpu);
      if (have_plocate) {
        tl.push_back(row.loc);
        tb.push_back(row.locb);
      }
    }
    if (t.empty()) continue;
    all_under &= percentile(t, 0.95) < 5.0;
    std::printf("%-13s %7zu %7.2f / %7.2f %9.2f %16.1f %16.1f %7.1f\n", qc.name, t.size(), percentile(t, 0.5),
                percentile(t, 0.95), percentile(cpu, 0.5), percentile(tl, 0.5), percentile(tb, 0.5), start_ms);
  }
  std::printf("\nper query (medians, ms; matches in brackets):\n%-16s %20s %9s %22s %22s\n", "query", "kv", "kv cpu",
              "plocate -i -l 50", "plocate -i -b -l 50");
  for (const Row& r : rows)
    std::printf("%-16s %9.2f [%8u] %9.2f %10.1f [%9zu] %10.1f [%9zu]\n", r.q.c_str(), r.kv_p50, r.kv_total, r.cpu,
                r.loc, r.loc_total, r.locb, r.locb_total);

  const long rss_queries = status_kb("VmRSS:");
  const long mem_queries = index_kb();
  std::printf("\n");
  print_large_pages(data);
  std::printf("\nresident memory of the index (anonymous memory beside the idle engine's, and the resident pages of "
              "the index's mapped files):\n  after Ready %+.1f MiB = %.1f bytes/entry; after the queries %+.1f MiB = "
              "%.1f bytes/entry\n",
              (mem_ready - mem0) / 1024.0, (mem_ready - mem0) * 1024.0 / n, (mem_queries - mem0) / 1024.0,
              (mem_queries - mem0) * 1024.0 / n);
  std::printf("  (the whole process, libraries' pages included: after Ready %+.1f MiB, after the queries %+.1f MiB)\n",
              (rss_ready - rss0) / 1024.0, (rss_queries - rss0) / 1024.0);
  print_disk(data + "/index", n);
  std::printf("goals on this tree of %.0f entries: p95 < 5 ms for every class: %s; resident after queries <= 60 "
              "bytes/entry: %s\n",
              n, met(all_under), met((mem_queries - mem0) * 1024.0 / n <= 60));
  std::printf("load average now %s\n", load_average().c_str());

  if (!o.keep && (made_work || generated)) {
    std::error_code ec;
    fs::remove_all(made_work ? fs::path(o.work) : fs::path(tree), ec);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--tree") o.tree = next();
    else if (a == "--list") o.list = next();
    else if (a == "--home") o.home = next();
    else if (a == "--work") o.work = next();
    else if (a == "--write-list") o.write_list = next();
    else if (a == "--entries") o.entries = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--reps") o.reps = std::max(1, std::atoi(next().c_str()));
    else if (a == "--threads") o.threads = std::max(1, std::atoi(next().c_str()));
    else if (a == "--peer-reps") o.peer_reps = std::max(1, std::atoi(next().c_str()));
    else if (a == "--no-peers") o.peers = false;
    else if (a == "--query") o.only_query = next();
    else if (a == "--queries") o.per_class = std::max<std::size_t>(1, std::strtoull(next().c_str(), nullptr, 10));
    else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--pause-ms") o.pause_ms = std::max(0, std::atoi(next().c_str()));
    else if (a == "--show-queries") o.show_queries = true;
    else if (a == "--per-query") o.per_query = true;
    else if (a == "--save-cpu") o.save_cpu = next();
    else if (a == "--compare-cpu") o.compare_cpu = next();
    else if (a == "--decompose") o.decompose = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--keep") o.keep = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--tree DIR | --list FILE | --entries N] [--home DIR] [--work DIR] [--reps R]\n"
                   "          [--peer-reps P] [--no-peers] [--query Q[,Q...]] [--threads T (--list)] [--keep]\n"
                   "          [--queries N per class] [--seed S] [--pause-ms MS] [--show-queries]\n"
                   "          [--save-cpu FILE] [--compare-cpu FILE] [--decompose N] (--list)\n"
                   "       %s --write-list FILE [--entries N]\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  if (!o.write_list.empty()) {
    const auto t0 = Clock::now();
    const std::vector<GenEntry> entries = TreeGen("/home/me", o.entries).run();
    if (!write_path_list(o.write_list, entries)) return 1;
    std::printf("wrote %zu entries (%zu folders) to %s (%.0f ms)\n", entries.size(), count_dirs(entries),
                o.write_list.c_str(), ms_since(t0));
    return 0;
  }
  if (!o.list.empty()) {
    bool made_work = false;
    o.work = work_folder(o.work, "kv-search-bench", made_work);
    if (o.work.empty()) return 1;
    const int rc = run_list(o);
    std::error_code ec;
    if (made_work) fs::remove_all(o.work, ec);
    return rc;
  }
  return run_tree(o);
}
