// Fuzzy matcher throughput against `fzf --filter` on the same generated path
// list, and the cost of building pinyin indexes for Chinese titles.
//
//   matcher_bench [path-count [query]]   (default 1,000,000; a query: ours only, for profiling)
//   matcher_bench --short [--benchmark_...]  (ns per call on short file names)
//   matcher_bench --short-fixed needle calls [all]  (a fixed number of calls on
//                 the names it matches, or on all, for instruction counts under callgrind)
//   matcher_bench --names list-file needle  (ns per call on the last component
//                 of every path of a list, one a line)
//
// Our matcher runs on one thread; fzf is timed as a whole process (reading
// the list, matching on every core, sorting and printing), which is what a
// user of it waits for.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "kv/matcher/matcher.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---------------------------------------------------------------------------
// A path list shaped like a developer's disk: home projects with source
// trees, dependency folders, documents, media, and system folders.

const char* const kWords[] = {
    "main", "util", "config", "server", "client", "index", "parser", "render", "widget", "button", "layout",
    "cache", "store", "model", "view", "controller", "service", "helper", "types", "common", "core", "engine",
    "matcher", "search", "query", "result", "ranking", "storage", "network", "socket", "stream", "buffer",
    "thread", "worker", "pool", "task", "event", "handler", "logger", "format", "string", "vector", "image",
    "audio", "video", "player", "editor", "window", "panel", "theme", "color", "font", "icon", "menu", "report",
    "invoice", "budget", "notes", "draft", "meeting", "summary", "photo", "backup", "archive", "settings",
    "profile", "session", "token", "auth", "crypto", "hash", "codec", "decoder", "encoder", "shader", "mesh",
    "texture", "physics", "input", "keyboard", "mouse", "display", "screen", "printer", "driver", "kernel",
    "module", "plugin", "extension", "package", "bundle", "release", "debug", "test", "spec", "bench", "docs"};
const char* const kExts[] = {"cpp", "h", "hpp", "c", "rs", "go", "py", "js", "ts", "tsx", "json", "toml", "yaml",
                             "md", "txt", "png", "jpg", "svg", "pdf", "docx", "xlsx", "mp3", "mp4", "o", "so",
                             "html", "css", "sh", "cmake", "lock"};
const char* const kTop[] = {"/home/alex/projects", "/home/alex/Documents", "/home/alex/Downloads",
                            "/home/alex/.cache", "/home/alex/.config", "/home/alex/Pictures", "/usr/share",
                            "/usr/lib/python3/dist-packages", "/usr/include", "/opt", "/var/lib",
                            "/home/alex/projects/web/node_modules"};

class PathGen {
 public:
  explicit PathGen(std::uint32_t seed) : rng_(seed) {}

  std::string word() { return kWords[pick(std::size(kWords))]; }

  std::string name() {
    switch (pick(6)) {
      case 0: return word() + "_" + word();
      case 1: {
        std::string a = word(), b = word();
        b[0] = static_cast<char>(b[0] - 32);
        return a + b;
      }
      case 2: return word() + "-" + word() + "-" + std::to_string(pick(100));
      case 3: {
        std::string a = word();
        a[0] = static_cast<char>(a[0] - 32);
        return a;
      }
      default: return word();
    }
  }

  std::string path() {
    std::string p = kTop[pick(std::size(kTop))];
    const std::size_t depth = 1 + pick(7);
    for (std::size_t i = 0; i < depth; ++i) {
      p += '/';
      p += pick(8) == 0 ? std::string(pick(2) ? "src" : "include") : name();
    }
    p += '/';
    p += name();
    p += '.';
    p += kExts[pick(std::size(kExts))];
    return p;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

// ---------------------------------------------------------------------------

struct OurRun {
  double secs = 0;
  std::size_t matches = 0;
};

OurRun run_ours(const std::vector<std::string>& paths, const std::string& query) {
  const auto t0 = Clock::now();
  kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(query);
  kv::matcher::Matcher matcher;
  // Keep the best 100 like a launcher would; count every match.
  std::priority_queue<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::pair<std::uint32_t, std::uint32_t>>,
                      std::greater<>>
      top;
  OurRun r;
  for (std::uint32_t i = 0; i < paths.size(); ++i) {
    std::optional<std::uint32_t> s = matcher.score_utf8(pattern, paths[i]);
    if (!s) continue;
    ++r.matches;
    if (top.size() < 100) {
      top.emplace(*s, i);
    } else if (*s > top.top().first) {
      top.pop();
      top.emplace(*s, i);
    }
  }
  r.secs = seconds_since(t0);
  return r;
}

struct FzfRun {
  double secs = -1;
  double cpu_secs = 0;  // user + system time of the fzf process
  std::size_t matches = 0;
};

FzfRun run_fzf(const std::string& list_file, const std::string& query) {
  FzfRun r;
  int in = ::open(list_file.c_str(), O_RDONLY | O_CLOEXEC);
  int pipefd[2];
  if (in < 0 || ::pipe2(pipefd, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  std::string filter = "--filter=" + query;
  char* argv[] = {const_cast<char*>("fzf"), filter.data(), nullptr};
  // A clean environment: no user defaults may change the matching.
  std::string path_env = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  char* envp[] = {path_env.data(), const_cast<char*>("FZF_DEFAULT_OPTS="), nullptr};
  pid_t pid;
  const auto t0 = Clock::now();
  int rc = posix_spawnp(&pid, "fzf", &fa, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return r;
  }
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    r.matches += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
  }
  ::close(pipefd[0]);
  int status = 0;
  struct rusage ru {};
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  r.secs = seconds_since(t0);
  r.cpu_secs = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // fzf exits 1 when nothing matched; that is still a finished run.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) r.secs = -1;
  return r;
}

// ---------------------------------------------------------------------------

// Common characters of app names, documents and folders.
const char* const kChinese =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
    "十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相"
    "全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果"
    "料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则"
    "任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带"
    "安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装"
    "影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选"
    "标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞微云网络音乐视频照片";

double build_pinyin_titles(std::size_t count, std::size_t* distinct) {
  std::vector<char32_t> chars;
  std::string_view pool(kChinese);
  for (std::size_t i = 0; i < pool.size();) {
    unsigned char c = static_cast<unsigned char>(pool[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 3 ? ((c & 0x0F) << 12) | ((pool[i + 1] & 0x3F) << 6) | (pool[i + 2] & 0x3F) : c;
    chars.push_back(cp);
    i += len;
  }
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  *distinct = chars.size();
  std::mt19937 rng(42);
  std::vector<std::string> titles;
  titles.reserve(count);
  auto append = [](std::string& s, char32_t c) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string t;
    const int n = 2 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) append(t, chars[rng() % chars.size()]);
    if (rng() % 3 == 0) t += " " + std::string(kWords[rng() % std::size(kWords)]) + "_v" + std::to_string(rng() % 10);
    if (rng() % 4 == 0) t += ".docx";
    titles.push_back(std::move(t));
  }
  const auto t0 = Clock::now();
  std::size_t total = 0;
  for (const std::string& t : titles) total += kv::matcher::PinyinIndex::build(t).full.size();
  const double secs = seconds_since(t0);
  if (total == 0) std::printf("(no spellings?)\n");
  return secs;
}

// ---------------------------------------------------------------------------
// Cost of one call on short file names (what the file search scores by the
// hundred thousand per query): names like "project_notes-2024.txt",
// "scheduler.cpp", "CacheEntry.h"; needles of 2-4 letters.

std::vector<std::string> short_names(std::size_t count) {
  std::mt19937 rng(4711);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto word = [&] { return std::string(kWords[pick(std::size(kWords))]); };
  auto cap = [](std::string w) {
    w[0] = static_cast<char>(w[0] - 32);
    return w;
  };
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string n;
    switch (pick(6)) {
      case 0: n = word() + "_" + word() + "-" + std::to_string(2000 + pick(30)); break;
      case 1: n = cap(word()) + cap(word()); break;
      case 2: n = word() + "-" + word(); break;
      case 3: n = word() + std::to_string(pick(100)); break;
      default: n = word(); break;
    }
    if (pick(5) != 0) n += std::string(".") + kExts[pick(std::size(kExts))];
    names.push_back(std::move(n));
  }
  return names;
}

const char* const kShortNeedles[] = {"che", "cfg", "mt", "sch", "main", "cE"};

// arg 0: the needle; arg 1: 1 = only names the needle matches (as the file
// search mostly scores names that passed its letter masks), 0 = all names.
void BM_ShortName(benchmark::State& state) {
  const char* needle = kShortNeedles[state.range(0)];
  const kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(needle);
  kv::matcher::Matcher matcher;
  std::vector<std::string> names = short_names(8192);
  if (state.range(1)) {
    std::erase_if(names, [&](const std::string& n) { return !matcher.score_utf8(pattern, n); });
  }
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    std::optional<std::uint32_t> s = matcher.score_utf8(pattern, names[i]);
    benchmark::DoNotOptimize(s);
    hits += s.has_value();
    if (++i == names.size()) i = 0;
  }
  state.SetLabel(std::string(needle) + (state.range(1) ? " matching" : " all") + ", " +
                 std::to_string(names.size()) + " names");
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_ShortName)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}});

// The same with positions, as the highlights of the shown rows are made.
void BM_ShortNameIndices(benchmark::State& state) {
  const char* needle = kShortNeedles[state.range(0)];
  const kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(needle);
  kv::matcher::Matcher matcher;
  std::vector<std::string> names = short_names(8192);
  std::erase_if(names, [&](const std::string& n) { return !matcher.score_utf8(pattern, n); });
  std::vector<std::uint32_t> indices;
  std::size_t i = 0;
  for (auto _ : state) {
    indices.clear();
    benchmark::DoNotOptimize(matcher.score_utf8(pattern, names[i], &indices));
    if (++i == names.size()) i = 0;
  }
  state.SetLabel(needle);
}
BENCHMARK(BM_ShortNameIndices)->Arg(0)->Arg(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::strcmp(argv[1], "--short-fixed") == 0) {
    const kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(argv[2]);
    kv::matcher::Matcher matcher;
    std::vector<std::string> names = short_names(8192);
    if (argc <= 4 || std::strcmp(argv[4], "all") != 0)
      std::erase_if(names, [&](const std::string& n) { return !matcher.score_utf8(pattern, n); });
    const std::size_t calls = std::strtoull(argv[3], nullptr, 10);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < calls; ++i) sum += matcher.score_utf8(pattern, names[i % names.size()]).value_or(0);
    std::printf("%zu calls over %zu names, score sum %llu\n", calls, names.size(),
                static_cast<unsigned long long>(sum));
    return 0;
  }
  if (argc > 3 && std::strcmp(argv[1], "--names") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == '/') line.pop_back();
      const std::size_t slash = line.rfind('/');
      names.push_back(slash == std::string::npos ? line : line.substr(slash + 1));
    }
    const kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(argv[3]);
    kv::matcher::Matcher matcher;
    std::vector<const std::string*> matching;
    for (const std::string& n : names)
      if (matcher.score_utf8(pattern, n)) matching.push_back(&n);
    // Best of five passes: the machine is shared.
    auto time_pass = [&](auto&& each) {
      double best = 1e300;
      for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = Clock::now();
        std::uint64_t sum = each();
        best = std::min(best, seconds_since(t0));
        if (sum == 1) std::printf(" ");
      }
      return best;
    };
    const double all = time_pass([&] {
      std::uint64_t sum = 0;
      for (const std::string& n : names) sum += matcher.score_utf8(pattern, n).value_or(0);
      return sum;
    });
    const double hits = time_pass([&] {
      std::uint64_t sum = 0;
      for (const std::string* n : matching) sum += *matcher.score_utf8(pattern, *n);
      return sum;
    });
    std::printf("%s: %zu names: %.1f ns per call; %zu matching: %.1f ns per call\n", argv[3], names.size(),
                all * 1e9 / static_cast<double>(names.size()), matching.size(),
                hits * 1e9 / static_cast<double>(std::max<std::size_t>(matching.size(), 1)));
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--short") == 0) {
    argv[1] = argv[0];
    int bargc = argc - 1;
    benchmark::Initialize(&bargc, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;

  std::printf("generating %zu paths...\n", count);
  PathGen gen(20240607);
  std::vector<std::string> paths;
  paths.reserve(count);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    paths.push_back(gen.path());
    bytes += paths.back().size() + 1;
  }
  if (argc > 2) {
    // Profiling aid: our matcher alone on one query.
    for (int rep = 0; rep < 5; ++rep) {
      OurRun r = run_ours(paths, argv[2]);
      std::printf("%s: %.1f ms, %zu hits\n", argv[2], r.secs * 1e3, r.matches);
    }
    return 0;
  }
  char dir_template[] = "/tmp/kv-matcher-bench-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string list_file = std::string(dir) + "/paths.txt";
  {
    std::ofstream f(list_file, std::ios::binary);
    for (const std::string& p : paths) f << p << '\n';
  }
  std::printf("%zu paths, %.1f MB, e.g. %s\n\n", paths.size(), static_cast<double>(bytes) / 1e6, paths[0].c_str());

  const std::vector<std::pair<const char*, std::string>> queries = {
      {"short", "main"},
      {"short2", "cfg"},
      {"long", "projects/matcher/src/search_query.cpp"},
      {"scattered", "prjsrcwdgbtn"},
      {"words", "matcher src test"},
      {"no-match", "zqxjvk"},
  };

  std::printf("%-10s %-40s %9s %9s %11s %9s %9s %12s %8s\n", "kind", "query", "ours ms", "fzf ms",
              "fzf cpu ms", "ours hits", "fzf hits", "ours Mpath/s", "ratio");
  double total_ours = 0, total_fzf = 0, total_fzf_cpu = 0;
  bool fzf_ok = true;
  for (const auto& [kind, q] : queries) {
    run_ours(paths, q);  // warm caches
    OurRun ours = run_ours(paths, q);
    FzfRun fzf = run_fzf(list_file, q);
    fzf_ok = fzf_ok && fzf.secs >= 0;
    total_ours += ours.secs;
    total_fzf += fzf.secs;
    total_fzf_cpu += fzf.cpu_secs;
    std::printf("%-10s %-40s %9.1f %9.1f %11.1f %9zu %9zu %12.1f %7.2fx\n", kind, q.c_str(), ours.secs * 1e3,
                fzf.secs * 1e3, fzf.cpu_secs * 1e3, ours.matches, fzf.matches,
                static_cast<double>(count) / ours.secs / 1e6, fzf.secs / ours.secs);
  }
  if (fzf_ok)
    std::printf("\nall queries: ours %.1f ms (1 thread), fzf %.1f ms wall (%.1f ms CPU, %u cores): "
                "ours is %.2fx faster (goal: 2x)\n",
                total_ours * 1e3, total_fzf * 1e3, total_fzf_cpu * 1e3, std::thread::hardware_concurrency(),
                total_fzf / total_ours);
  else
    std::printf("\nfzf could not be run (is it installed?)\n");

  std::filesystem::remove_all(dir);

  std::size_t distinct = 0;
  const double cold = build_pinyin_titles(100'000, &distinct);
  const double warm = build_pinyin_titles(100'000, &distinct);
  std::printf("\npinyin: 100,000 titles (%zu distinct ideographs): %.1f ms cold (incl. transliterator set-up and "
              "first romanisation of each character), %.1f ms warm\n",
              distinct, cold * 1e3, warm * 1e3);
  return 0;
}
