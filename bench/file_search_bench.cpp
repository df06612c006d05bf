// File-name search latency on a generated home folder of about a million
// entries, beside plocate (database from updatedb over the same tree) and
// fzf --filter (over the same path list), with ratios.
//
//   file_search_bench [--entries N] [--reps R] [--peer-reps P] [--no-peers] [--keep DIR]
//
// The index is built in memory from the generated entries and written as a
// real index file; the tree itself is created on disk only for updatedb and
// removed at the end (unless --keep names a folder to reuse).

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_util.h"
#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search.h"
#include "kv/file_index/snapshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kv::file_index;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------------------
// A generated home folder

struct GenEntry {
  std::string path;
  bool dir = false;
  std::uint32_t mtime = 0;
  std::size_t end = 0;  // folders: one past the last entry of the subtree (position in the list)
};

class TreeGen {
 public:
  TreeGen(std::string root, std::size_t budget) : root_(std::move(root)), budget_(budget), rng_(20240611) {}

  std::vector<GenEntry> run() {
    const std::size_t r = open_dir(root_);
    const std::size_t b = budget_;
    section("Projects", b * 52 / 100, [&](const std::string& p, std::size_t n) { projects(p, n); });
    section("Pictures", b * 12 / 100, [&](const std::string& p, std::size_t n) { pictures(p, n); });
    section("Music", b * 8 / 100, [&](const std::string& p, std::size_t n) { music(p, n); });
    section("Documents", b * 12 / 100, [&](const std::string& p, std::size_t n) { documents(p, n, 0); });
    section("Downloads", b * 5 / 100, [&](const std::string& p, std::size_t n) { flat(p, n); });
    section(".cache", b * 6 / 100, [&](const std::string& p, std::size_t n) { cache(p, n, 0); });
    section(".config", budget_ > out_.size() ? budget_ - out_.size() - 1 : 1,
            [&](const std::string& p, std::size_t n) { cache(p, n, 0); });
    close_dir(r);
    return std::move(out_);
  }

 private:
  template <class T, std::size_t N>
  const T& pick(const T (&a)[N]) {
    return a[rng_() % N];
  }
  std::size_t rnd(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  std::uint32_t mtime() {
    // Most files are old; a few changed within the last week.
    const std::uint32_t now = 1'760'000'000;
    return rnd(50) == 0 ? now - static_cast<std::uint32_t>(rnd(604800)) : now - static_cast<std::uint32_t>(rnd(200'000'000));
  }
  // Paths stay unique: a repeated name gets a " (n)" suffix, as a copy would.
  std::string unique(std::string path) {
    if (seen_.insert(path).second) return path;
    for (int k = 2;; ++k) {
      std::string alt = path + " (" + std::to_string(k) + ")";
      if (seen_.insert(alt).second) return alt;
    }
  }
  std::size_t open_dir(const std::string& path) {
    out_.push_back({unique(path), true, mtime(), 0});
    return out_.size() - 1;
  }
  std::string path_of(std::size_t i) const { return out_[i].path; }
  void close_dir(std::size_t i) { out_[i].end = out_.size(); }
  void file(const std::string& path) { out_.push_back({unique(path), false, mtime(), 0}); }
  std::size_t left(std::size_t limit_end) const { return limit_end > out_.size() ? limit_end - out_.size() : 0; }

  void section(const char* name, std::size_t n, const std::function<void(const std::string&, std::size_t)>& fill) {
    const std::size_t d = open_dir(root_ + "/" + name);
    fill(path_of(d), n);
    close_dir(d);
  }

  // Code repositories: sources in nested modules, build output, vendored
  // packages with deep chains and version-control objects.
  void projects(const std::string& base, std::size_t n) {
    static const char* const kRepos[] = {"kelvin-ui", "data-pipeline", "tessarin-notes", "webshop", "ml-experiments",
                                         "dotfiles", "rust-raytracer", "api-gateway", "blog", "thesis",
                                         "mobile-app", "infra", "scraper", "game-engine", "crm-backend"};
    const std::size_t end = out_.size() + n;
    for (int i = 0; left(end) > 0; ++i) {
      std::string name = pick(kRepos);
      if (i >= 15) name += "-" + std::to_string(i);
      const std::size_t d = open_dir(base + "/" + name);
      const std::string repo = path_of(d);
      const std::size_t share = std::min(left(end), 4000 + rnd(30000));
      repo_body(repo, share);
      close_dir(d);
    }
  }

  void repo_body(const std::string& repo, std::size_t n) {
    static const char* const kTop[] = {"README.md", "LICENSE", "CMakeLists.txt", "package.json", "Cargo.toml",
                                       ".gitignore", "Makefile", "setup.py", "go.mod", "docker-compose.yml"};
    const std::size_t end = out_.size() + n;
    for (int i = 0; i < 5 && left(end) > 0; ++i) file(repo + "/" + pick(kTop));
    const std::size_t src = open_dir(repo + "/src");
    code_tree(repo + "/src", left(end) * 30 / 100, 0);
    close_dir(src);
    if (rnd(2)) {
      const std::size_t b = open_dir(repo + "/" + (rnd(2) ? "build" : "target"));
      code_tree(path_of(b), left(end) * 15 / 100, 3);
      close_dir(b);
    }
    const std::size_t nm = open_dir(repo + "/node_modules");
    vendored(repo + "/node_modules", left(end) * 60 / 100);
    close_dir(nm);
    const std::size_t g = open_dir(repo + "/.git");
    const std::size_t o = open_dir(repo + "/.git/objects");
    while (left(end) > 0) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(rnd(256)));
      const std::size_t od = open_dir(repo + "/.git/objects/" + hex);
      const std::string dir = path_of(od);
      for (std::size_t k = 0, m = 1 + rnd(40); k < m && left(end) > 0; ++k) {
        std::string h;
        for (int c = 0; c < 38; ++c) h += "0123456789abcdef"[rnd(16)];
        file(dir + "/" + h);
      }
      close_dir(od);
    }
    close_dir(o);
    close_dir(g);
  }

  void code_tree(const std::string& base, std::size_t n, int depth) {
    static const char* const kModules[] = {"core", "util", "net", "ui", "storage", "parser", "render", "auth",
                                           "api", "models", "views", "handlers", "common", "internal", "tests"};
    static const char* const kStems[] = {"main", "utils", "config", "index", "server", "client", "parser",
                                         "lexer", "matcher", "widget", "helpers", "types", "session", "cache",
                                         "router", "logger", "schema", "query_builder", "EventLoop",
                                         "HttpClient", "StringUtils", "file_index", "search_engine"};
    static const char* const kExts[] = {".cpp", ".h", ".py", ".js", ".ts", ".rs", ".go", ".java", ".md", ".json"};
    const std::size_t end = out_.size() + n;
    while (left(end) > 0) {
      if (depth < 6 && rnd(4) == 0) {
        const std::size_t d = open_dir(base + "/" + pick(kModules) + (rnd(3) == 0 ? std::to_string(rnd(10)) : ""));
        code_tree(path_of(d), std::min(left(end), 20 + rnd(400)), depth + 1);
        close_dir(d);
      } else {
        std::string f = pick(kStems);
        if (rnd(3) == 0) f += "_" + std::string(pick(kStems));
        if (rnd(6) == 0) f += "_test";
        file(base + "/" + f + pick(kExts));
      }
    }
  }

  void vendored(const std::string& base, std::size_t n) {
    static const char* const kPkgs[] = {"lodash", "react", "react-dom", "@babel", "typescript", "webpack",
                                        "eslint", "chalk", "debug", "ms", "semver", "core-js", "@types",
                                        "express", "body-parser", "uuid", "minimist", "yargs", "rxjs", "tslib"};
    static const char* const kParts[] = {"lib", "dist", "esm", "cjs", "src", "internal", "helpers", "utils"};
    static const char* const kFiles[] = {"index.js", "index.d.ts", "package.json", "README.md", "LICENSE",
                                         "utils.js", "core.js", "map.js", "CHANGELOG.md", "index.mjs"};
    const std::size_t end = out_.size() + n;
    while (left(end) > 0) {
      std::string dir = base + "/" + pick(kPkgs);
      if (rnd(3) == 0) dir += "-" + std::to_string(rnd(100));
      const std::size_t top = open_dir(dir);
      dir = path_of(top);
      std::vector<std::size_t> opened;
      for (std::size_t depth = 0, max = 1 + rnd(9); depth < max && left(end) > 0; ++depth) {
        for (std::size_t k = 0, m = rnd(6); k < m && left(end) > 0; ++k) file(dir + "/" + pick(kFiles));
        opened.push_back(open_dir(dir + "/" + pick(kParts)));
        dir = path_of(opened.back());
      }
      for (std::size_t k = 0, m = 1 + rnd(12); k < m && left(end) > 0; ++k) file(dir + "/" + pick(kFiles));
      for (auto it = opened.rbegin(); it != opened.rend(); ++it) close_dir(*it);
      close_dir(top);
    }
  }

  void pictures(const std::string& base, std::size_t n) {
    const std::size_t end = out_.size() + n;
    for (int year = 2012; left(end) > 0; ++year) {
      const std::size_t yd = open_dir(base + "/" + std::to_string(year));
      const std::string y = path_of(yd);
      for (int month = 1; month <= 12 && left(end) > 0; ++month) {
        char m[64];
        std::snprintf(m, sizeof m, "/%02d", month);
        const std::size_t md = open_dir(y + m);
        const std::string month_dir = path_of(md);
        for (std::size_t k = 0, cnt = 200 + rnd(600); k < cnt && left(end) > 0; ++k) {
          char name[96];
          switch (rnd(5)) {
            case 0:
              std::snprintf(name, sizeof name, "DSC%05zu.JPG", rnd(100000));
              break;
            case 1:
              std::snprintf(name, sizeof name, "Screenshot %d-%02d-%02zu at %02zu.%02zu.%02zu.png", year, month,
                            1 + rnd(28), rnd(24), rnd(60), rnd(60));
              break;
            case 2:
              std::snprintf(name, sizeof name, "照片_%04zu.jpg", rnd(10000));
              break;
            default:
              std::snprintf(name, sizeof name, "IMG_%d%02d%02zu_%06zu.jpg", year, month, 1 + rnd(28), rnd(1000000));
          }
          file(month_dir + "/" + name);
        }
        close_dir(md);
      }
      close_dir(yd);
    }
  }

  void music(const std::string& base, std::size_t n) {
    static const char* const kArtists[] = {"Radiohead", "Miles Davis", "Daft Punk", "周杰伦", "Nina Simone",
                                           "Arcade Fire", "Björk", "王菲", "The Beatles", "Aphex Twin",
                                           "Bon Iver", "Massive Attack", "Kraftwerk", "坂本龍一"};
    static const char* const kWords[] = {"Love", "Night", "Blue", "Live", "Dream", "Light", "River", "Song",
                                         "Home", "Paris", "Electric", "Silent", "Golden", "晴天", "红豆"};
    const std::size_t end = out_.size() + n;
    for (int i = 0; left(end) > 0; ++i) {
      const std::size_t ad = open_dir(base + "/" + pick(kArtists) + (i >= 14 ? " " + std::to_string(i) : ""));
      const std::string artist = path_of(ad);
      for (std::size_t a = 0, albums = 2 + rnd(10); a < albums && left(end) > 0; ++a) {
        const std::size_t al =
            open_dir(artist + "/" + pick(kWords) + " " + pick(kWords) + " (" + std::to_string(1965 + rnd(60)) + ")");
        const std::string album = path_of(al);
        for (std::size_t t = 1, tracks = 8 + rnd(10); t <= tracks && left(end) > 0; ++t) {
          char num[8];
          std::snprintf(num, sizeof num, "%02zu", t);
          file(album + "/" + num + " - " + pick(kWords) + " " + pick(kWords) + (rnd(4) ? ".mp3" : ".flac"));
        }
        close_dir(al);
      }
      close_dir(ad);
    }
  }

  void documents(const std::string& base, std::size_t n, int depth) {
    static const char* const kDirs[] = {"Work", "Personal", "Finance", "Taxes", "Meetings", "Contracts", "报告",
                                        "文档", "Travel", "Health", "School", "Archive", "Clients", "项目资料"};
    static const char* const kStems[] = {"Quarterly Report", "invoice", "meeting notes", "budget", "draft",
                                         "final", "summary", "presentation", "contract", "resume", "cover letter",
                                         "工作报告", "会议记录", "年度总结", "报告", "合同", "receipt", "minutes",
                                         "proposal", "project plan", "roadmap", "timesheet"};
    static const char* const kExts[] = {".pdf", ".docx", ".xlsx", ".pptx", ".txt", ".md", ".odt", ".csv", ".key"};
    const std::size_t end = out_.size() + n;
    while (left(end) > 0) {
      if (depth < 5 && rnd(10) == 0) {
        const std::size_t d = open_dir(base + "/" + pick(kDirs) + (rnd(2) ? " " + std::to_string(2015 + rnd(10)) : ""));
        documents(path_of(d), std::min(left(end), 30 + rnd(800)), depth + 1);
        close_dir(d);
      } else {
        std::string f = pick(kStems);
        switch (rnd(4)) {
          case 0: f += " " + std::to_string(2015 + rnd(10)); break;
          case 1: f += "_v" + std::to_string(1 + rnd(9)); break;
          case 2: f += " Q" + std::to_string(1 + rnd(4)) + " " + std::to_string(2015 + rnd(10)); break;
          default: f += "-" + std::to_string(rnd(1000)); break;
        }
        file(base + "/" + f + pick(kExts));
      }
    }
  }

  void flat(const std::string& base, std::size_t n) {
    static const char* const kNames[] = {"setup", "installer", "statement", "ticket", "boarding-pass", "photo",
                                         "archive", "report", "invoice", "dataset", "slides", "报告"};
    static const char* const kExts[] = {".zip", ".pdf", ".dmg", ".tar.gz", ".deb", ".csv", ".jpg", ".mp4"};
    for (std::size_t k = 0; k < n; ++k)
      file(base + "/" + pick(kNames) + " (" + std::to_string(k) + ")" + pick(kExts));
  }

  void cache(const std::string& base, std::size_t n, int depth) {
    static const char* const kDirs[] = {"fontconfig", "mozilla", "pip", "thumbnails", "google-chrome", "Code",
                                        "gtk-3.0", "pulse", "yarn", "go-build", "jedi", "mesa_shader_cache"};
    const std::size_t end = out_.size() + n;
    while (left(end) > 0) {
      if (depth < 4 && rnd(8) == 0) {
        const std::size_t d = open_dir(base + "/" + pick(kDirs) + (rnd(2) ? std::to_string(rnd(100)) : ""));
        cache(path_of(d), std::min(left(end), 50 + rnd(2000)), depth + 1);
        close_dir(d);
      } else {
        std::string h;
        for (int c = 0; c < 16; ++c) h += "0123456789abcdef"[rnd(16)];
        file(base + "/" + h + (rnd(3) ? ".cache" : ""));
      }
    }
  }

  std::string root_;
  std::size_t budget_;
  std::mt19937_64 rng_;
  std::vector<GenEntry> out_;
  std::unordered_set<std::string> seen_;
};

IndexData build_index(const std::vector<GenEntry>& entries) {
  IndexBuilder b(false);
  std::vector<std::uint32_t> index_of(entries.size());
  std::vector<std::size_t> dir_pos(entries.size());
  std::vector<std::uint32_t> parents;  // open folders (list positions)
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
        b.push_entry(name, e.path, parent, e.dir, e.dir && is_bundle_like_dir(name), false, in_build, e.mtime);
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

void create_on_disk(const std::vector<GenEntry>& entries) {
  if (!entries.empty()) fs::create_directories(fs::path(entries.front().path).parent_path());
  for (const GenEntry& e : entries) {
    if (e.dir) {
      ::mkdir(e.path.c_str(), 0755);
    } else {
      const int fd = ::open(e.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
}

// ---------------------------------------------------------------------------
// Peers

using bench::run_counting_lines;

bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    if (::access((dirs.substr(pos, colon - pos) + "/" + name).c_str(), X_OK) == 0) return true;
    pos = colon + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Queries

struct Query {
  std::string ours;
  std::vector<std::string> fzf;      // arguments after "fzf"
  std::vector<std::string> plocate;  // arguments after "plocate -d DB"
};

struct QueryClass {
  const char* name;
  std::vector<Query> queries;
};

std::vector<QueryClass> query_classes() {
  return {
      {"2-3 letters",
       {{"ab", {"--filter", "ab"}, {"-i", "-c", "ab"}},
        {"rep", {"--filter", "rep"}, {"-i", "-c", "rep"}},
        {"mn", {"--filter", "mn"}, {"-i", "-c", "mn"}}}},
      {"word",
       {{"invoice", {"--filter", "invoice"}, {"-i", "-c", "invoice"}},
        {"matcher", {"--filter", "matcher"}, {"-i", "-c", "matcher"}},
        {"screenshot", {"--filter", "screenshot"}, {"-i", "-c", "screenshot"}}}},
      {"two words",
       {{"meeting notes", {"--filter", "meeting notes"}, {"-i", "-c", "meeting", "notes"}},
        {"parser test", {"--filter", "parser test"}, {"-i", "-c", "parser", "test"}},
        {"radiohead love", {"--filter", "radiohead love"}, {"-i", "-c", "radiohead", "love"}}}},
      {"abbreviation",
       {{"qrtrpt", {"--filter", "qrtrpt"}, {"-i", "-c", "--regex", "q[^/]*r[^/]*t[^/]*r[^/]*p[^/]*t[^/]*$"}},
        {"cmklst", {"--filter", "cmklst"}, {"-i", "-c", "--regex", "c[^/]*m[^/]*k[^/]*l[^/]*s[^/]*t[^/]*$"}},
        {"hcljs", {"--filter", "hcljs"}, {"-i", "-c", "--regex", "h[^/]*c[^/]*l[^/]*j[^/]*s[^/]*$"}}}},
      {"ext: filter",
       {{"ext:pdf invoice", {"--filter", "invoice .pdf$"}, {"-i", "-c", "--regex", "invoice[^/]*\\.pdf$"}},
        {"ext:md readme", {"--filter", "readme .md$"}, {"-i", "-c", "--regex", "readme[^/]*\\.md$"}},
        {"ext:flac", {"--filter", ".flac$"}, {"-i", "-c", "--regex", "\\.flac$"}}}},
      {"in:",
       {{"in:src main", {"--filter", "src/ main"}, {"-i", "-c", "--regex", "/src/.*main[^/]*$"}},
        {"in:2019 img", {"--filter", "2019/ img"}, {"-i", "-c", "--regex", "/2019/.*img[^/]*$"}},
        {"in:work budget", {"--filter", "work/ budget"}, {"-i", "-c", "--regex", "work[^/]*/.*budget[^/]*$"}}}},
      {"Chinese",
       {{"报告", {"--filter", "报告"}, {"-c", "报告"}},
        {"会议记录", {"--filter", "会议记录"}, {"-c", "会议记录"}},
        {"照片", {"--filter", "照片"}, {"-c", "照片"}}}},
      {"miss",
       {{"zqxjv", {"--filter", "zqxjv"}, {"-i", "-c", "zqxjv"}},
        {"xylophonium", {"--filter", "xylophonium"}, {"-i", "-c", "xylophonium"}},
        {"qqqwww", {"--filter", "qqqwww"}, {"-i", "-c", "qqqwww"}}}},
  };
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

std::size_t resident_bytes(const MmapIndex& ix) {
  const std::string_view s0 = ix.section(kSecMasks);
  if (s0.empty()) return 0;
  const char* base = s0.data() - ix.header().sections[kSecMasks].offset;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t len = ix.mapped_length();
  std::vector<unsigned char> vec((len + page - 1) / page);
  if (::mincore(const_cast<char*>(base), len, vec.data()) != 0) return 0;
  std::size_t pages = 0;
  for (unsigned char v : vec) pages += v & 1;
  return pages * page;
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t want = 1'000'000;
  int reps = 30, peer_reps = 3;
  bool peers = true;
  std::string keep, only_query;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) want = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--peer-reps" && i + 1 < argc) peer_reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-peers") peers = false;
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--query" && i + 1 < argc) only_query = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--reps R] [--peer-reps P] [--no-peers] [--keep DIR] [--query Q]\n", argv[0]);
      return 2;
    }
  }

  std::string work;
  if (keep.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kv-search-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    work = tmpl;
  } else {
    work = keep;
    fs::create_directories(work);
  }
  const std::string root = work + "/home/me";

  auto t0 = Clock::now();
  const std::vector<GenEntry> entries = TreeGen(root, want).run();
  std::printf("generated %zu entries (%.0f ms)\n", entries.size(), ms_since(t0));
  std::size_t max_depth = 0, depth_sum = 0;
  for (const GenEntry& e : entries) {
    const std::size_t d = static_cast<std::size_t>(std::count(e.path.begin(), e.path.end(), '/'));
    max_depth = std::max(max_depth, d);
    depth_sum += d;
  }
  std::printf("path depth: mean %.1f, max %zu (\"/\" count)\n", static_cast<double>(depth_sum) / entries.size(),
              max_depth);

  t0 = Clock::now();
  const IndexData data = build_index(entries);
  const std::string index_path = work + "/index/file_index.bin";
  auto written = write_index_file(index_path, data);
  if (!written) {
    std::fprintf(stderr, "write failed: %s\n", written.error().message().c_str());
    return 1;
  }
  std::printf("index built and written (%.0f ms)\n", ms_since(t0));

  // Drop the written pages from the cache so the resident figure shows what a query touches.
  if (int fd = ::open(index_path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  auto opened = MmapIndex::open_and_verify_header(index_path);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().message().c_str());
    return 1;
  }
  auto snapshot = std::make_shared<IndexSnapshot>();
  snapshot->base = LazyMmapBase::from_opened(index_path, opened.value());
  const MmapIndex& ix = *opened.value();
  const double n = ix.entry_count();
  const double file_size = static_cast<double>(fs::file_size(index_path));

  kv::RankingState ranking;
  std::atomic<std::uint64_t> generation{1};
  tbb::task_arena arena1(1), arena4(4);
  const std::int64_t now = 1'760'000'000;
  auto run = [&](tbb::task_arena& arena, const std::string& q) {
    return search_files(arena, *snapshot, q, 50, false, ranking, now, "/home/me", 1, generation);
  };

  // Queries run on a thread of their own, as on the query pool, away from the
  // heap the generator filled and emptied on this one.
  std::thread([&] {
  if (!only_query.empty()) {
    // One query only, for profiling.
    for (tbb::task_arena* arena : {&arena1, &arena4}) {
      std::vector<double> t, cpu;
      std::uint32_t total = 0;
      for (int r = 0; r < reps; ++r) {
        timespec c0{}, c1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto a = Clock::now();
        total = run(*arena, only_query).total_matched;
        t.push_back(ms_since(a));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        cpu.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6);
      }
      std::printf("%s on %d thread(s): p50 %.2f ms, p95 %.2f ms (cpu p50 %.2f ms), %u matches\n", only_query.c_str(),
                  arena->max_concurrency(), percentile(t, 0.5), percentile(t, 0.95), percentile(cpu, 0.5), total);
    }
    return;
  }

  const long rss_before = status_kb("VmRSS:");
  const auto first = run(arena4, "invoice");
  const std::size_t resident_first = resident_bytes(ix);
  std::printf("\nindex: %u entries, %.0f bytes on disk = %.1f bytes/entry (mapped part %.1f bytes/entry)\n",
              ix.entry_count(), file_size, file_size / n, static_cast<double>(ix.mapped_length()) / n);
  std::printf("resident after one query (\"invoice\", %u matches): %.1f bytes/entry of the mapping, "
              "process RSS +%ld KiB\n",
              first.total_matched, static_cast<double>(resident_first) / n, status_kb("VmRSS:") - rss_before);

  // Peers: the same tree on disk for updatedb, the same path list for fzf.
  const std::string db = work + "/plocate.db";
  const std::string list = work + "/paths.txt";
  const bool have_fzf = peers && have_program("fzf");
  const bool have_plocate = peers && have_program("plocate") && have_program("updatedb");
  if (have_fzf) {
    std::ofstream out(list);
    for (const GenEntry& e : entries) out << e.path << '\n';
  }
  if (have_plocate) {
    if (!fs::exists(root + "/Projects")) {
      t0 = Clock::now();
      create_on_disk(entries);
      std::printf("tree created on disk for updatedb (%.0f ms)\n", ms_since(t0));
    }
    t0 = Clock::now();
    run_counting_lines({"updatedb", "--prunepaths", "", "--prunenames", "", "--prunefs", "", "-l", "no", "-U", root,
                        "-o", db});
    std::printf("updatedb over the tree (%.0f ms), database %.1f bytes/entry\n", ms_since(t0),
                fs::exists(db) ? static_cast<double>(fs::file_size(db)) / n : 0.0);
  }

  std::printf("\nper class: p50 / p95 in ms over %zu queries x %d runs; peers: median of %d runs per query\n",
              std::size_t{3}, reps, peer_reps);
  std::printf("%-13s %17s %17s %10s %10s %10s %11s\n", "class", "kv 1 thread", "kv 4 threads", "fzf", "plocate",
              "fzf/kv4", "plocate/kv4");
  struct PerQuery {
    std::string q;
    double kv4, fzf, plocate;
    std::uint32_t matches;
  };
  std::vector<PerQuery> per_query;
  bool all_under_10 = true, all_10x = true;
  for (const QueryClass& qc : query_classes()) {
    std::vector<double> t1, t4, tf, tp;
    std::uint32_t matches = 0;
    for (const Query& q : qc.queries) {
      run(arena1, q.ours);  // warm
      for (int r = 0; r < reps; ++r) {
        auto a = Clock::now();
        run(arena1, q.ours);
        t1.push_back(ms_since(a));
        a = Clock::now();
        matches = run(arena4, q.ours).total_matched;
        t4.push_back(ms_since(a));
      }
      std::vector<double> q4(t4.end() - reps, t4.end()), qf, qp;
      if (have_fzf) {
        for (int r = 0; r < peer_reps; ++r) {
          std::vector<std::string> args = {"fzf"};
          args.insert(args.end(), q.fzf.begin(), q.fzf.end());
          const auto a = Clock::now();
          run_counting_lines(args, list);
          qf.push_back(ms_since(a));
        }
        tf.insert(tf.end(), qf.begin(), qf.end());
      }
      if (have_plocate) {
        for (int r = 0; r < peer_reps; ++r) {
          std::vector<std::string> args = {"plocate", "-d", db};
          args.insert(args.end(), q.plocate.begin(), q.plocate.end());
          const auto a = Clock::now();
          run_counting_lines(args);
          qp.push_back(ms_since(a));
        }
        tp.insert(tp.end(), qp.begin(), qp.end());
      }
      per_query.push_back({q.ours, percentile(q4, 0.5), percentile(qf, 0.5), percentile(qp, 0.5), matches});
      if (have_fzf && percentile(qf, 0.5) < 10 * percentile(q4, 0.5)) all_10x = false;
    }
    const double p50_4 = percentile(t4, 0.5), p95_4 = percentile(t4, 0.95);
    if (p95_4 >= 10.0) all_under_10 = false;
    std::printf("%-13s %7.2f / %7.2f %7.2f / %7.2f %10.1f %10.1f %9.0fx %10.0fx\n", qc.name, percentile(t1, 0.5),
                percentile(t1, 0.95), p50_4, p95_4, percentile(tf, 0.5), percentile(tp, 0.5),
                p50_4 > 0 && have_fzf ? percentile(tf, 0.5) / p50_4 : 0.0,
                p50_4 > 0 && have_plocate ? percentile(tp, 0.5) / p50_4 : 0.0);
  }

  std::printf("\nper query (medians, ms):\n%-18s %9s %10s %10s %9s %11s %9s\n", "query", "kv 4t", "fzf", "plocate",
              "fzf/kv", "plocate/kv", "matches");
  for (const PerQuery& p : per_query)
    std::printf("%-18s %9.2f %10.1f %10.1f %8.0fx %10.0fx %9u\n", p.q.c_str(), p.kv4, p.fzf, p.plocate,
                p.kv4 > 0 && have_fzf ? p.fzf / p.kv4 : 0.0, p.kv4 > 0 && have_plocate ? p.plocate / p.kv4 : 0.0,
                p.matches);

  // Resident part of the mapping after every class has run.
  std::printf("\nresident after all queries: %.1f bytes/entry of the mapping (%.1f MiB)\n",
              static_cast<double>(resident_bytes(ix)) / n, static_cast<double>(resident_bytes(ix)) / 1048576.0);

  // The same word queries over a full overlay: 20,000 removed base entries and 10,000 added ones.
  {
    auto heavy = std::make_shared<IndexSnapshot>(*snapshot);
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) heavy->overlay.removed.add(static_cast<std::uint32_t>(rng() % ix.entry_count()));
    for (int i = 0; i < 10000; ++i) {
      const GenEntry& e = entries[rng() % entries.size()];
      const std::string path = e.path + "-new";
      heavy->overlay.entries.push_back(
          make_overlay_entry(path, path.substr(path.rfind('/') + 1), e.dir, false, false, false, e.mtime, false));
    }
    std::vector<double> t;
    const std::vector<QueryClass> classes = query_classes();
    for (const Query& q : classes[1].queries)
      for (int r = 0; r < reps; ++r) {
        const auto a = Clock::now();
        search_files(arena4, *heavy, q.ours, 50, false, ranking, now, "/home/me", 1, generation);
        t.push_back(ms_since(a));
      }
    std::printf("word class with 20,000 removed and 10,000 overlay entries, 4 threads: p50 %.2f ms, p95 %.2f ms\n",
                percentile(t, 0.5), percentile(t, 0.95));
    heavy->overlay.entries.clear();
    t.clear();
    for (const Query& q : classes[1].queries)
      for (int r = 0; r < reps; ++r) {
        const auto a = Clock::now();
        search_files(arena4, *heavy, q.ours, 50, false, ranking, now, "/home/me", 1, generation);
        t.push_back(ms_since(a));
      }
    std::printf("word class with 20,000 removed entries only, 4 threads: p50 %.2f ms, p95 %.2f ms\n",
                percentile(t, 0.5), percentile(t, 0.95));
  }

  std::printf("\ngoals: p95 < 10 ms on 4 threads for every class: %s; >= 10x faster than fzf --filter per query: %s\n",
              all_under_10 ? "met" : "NOT met", have_fzf ? (all_10x ? "met" : "NOT met") : "fzf not run");

  }).join();

  if (keep.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return 0;
}
