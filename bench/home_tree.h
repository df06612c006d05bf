// A generated home folder: code repositories with build output, vendored
// packages and version-control objects, photos, music, documents with
// Chinese names, downloads and caches. The same budget and seed always give
// the same tree. Also path lists (one path a line, folders ending in "/")
// and putting a tree on disk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <xxhash.h>

#include "bench_util.h"

namespace bench {

struct GenEntry {
  std::string path;
  bool dir = false;
  std::uint32_t mtime = 0;
  std::size_t end = 0;  // folders: one past the last entry of the subtree (position in the list)
};

class TreeGen {
 public:
  TreeGen(std::string root, std::size_t budget, std::uint64_t seed = 20240611)
      : root_(std::move(root)), budget_(budget), rng_(seed) {}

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


inline std::size_t count_dirs(const std::vector<GenEntry>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const GenEntry& e) { return e.dir; }));
}

// One path a line; folders end in "/".
inline bool write_path_list(const std::string& file, const std::vector<GenEntry>& entries) {
  std::ofstream out(file, std::ios::binary);
  for (const GenEntry& e : entries) {
    out << e.path;
    if (e.dir) out << '/';
    out << '\n';
  }
  return static_cast<bool>(out);
}

namespace detail {

// Pre-order of paths: "/" sorts before every other byte, so a folder is
// followed by its whole subtree.
inline bool preorder_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

inline std::string_view parent_of(std::string_view p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos || slash == 0 ? std::string_view() : p.substr(0, slash);
}

}  // namespace detail

namespace detail {

// Entries in pre-order with subtree ends, when every path's parent is the
// folder listed last on its way down (a list written in pre-order); nothing
// otherwise. The first path is the top folder.
inline bool build_preorder(std::vector<std::string>& paths, const std::unordered_set<std::string>* dirs,
                           std::vector<GenEntry>& out) {
  out.clear();
  out.reserve(paths.size());
  std::vector<std::size_t> open;
  const std::uint32_t now = 1'760'000'000;
  for (std::string& p : paths) {
    while (!open.empty() && !(p.size() > out[open.back()].path.size() && p.starts_with(out[open.back()].path) &&
                              p[out[open.back()].path.size()] == '/')) {
      out[open.back()].end = out.size();
      open.pop_back();
    }
    const bool top = out.empty();
    if (!top && (open.empty() || parent_of(p) != out[open.back()].path)) return false;
    const std::uint64_t h = XXH3_64bits(p.data(), p.size());
    const std::uint32_t mtime = h % 50 == 0 ? now - static_cast<std::uint32_t>(h % 604800)
                                            : now - static_cast<std::uint32_t>(h % 200'000'000);
    const bool dir = top || (dirs != nullptr && dirs->contains(p));
    out.push_back({std::move(p), dir, mtime, 0});
    if (dir) open.push_back(out.size() - 1);
  }
  while (!open.empty()) {
    out[open.back()].end = out.size();
    open.pop_back();
  }
  return true;
}

}  // namespace detail

// What a path list held: its lines, the folders they mark with a trailing
// "/" (each once), and the folders that only show as the parent of a path.
struct PathListCounts {
  std::size_t lines = 0, marked_folders = 0, parent_folders = 0;
};

// Reads a path list (absolute paths below one top folder, any order; folders
// end in "/" or are the parent of another path; missing folders are added)
// and returns it in pre-order with subtree ends. Times come from a hash of
// the path, spread as the generator spreads them.
inline std::vector<GenEntry> read_path_list(const std::string& file, PathListCounts* counts = nullptr) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::vector<std::string> paths;
  std::unordered_set<std::string> dirs;
  PathListCounts c;
  while (std::getline(in, line)) {
    ++c.lines;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool dir = false;
    while (line.size() > 1 && line.back() == '/') {
      line.pop_back();
      dir = true;
    }
    if (line.empty() || line.front() != '/') continue;
    if (dir) dirs.insert(line);
    paths.push_back(std::move(line));
  }
  c.marked_folders = dirs.size();
  std::vector<GenEntry> out;
  std::vector<std::string> copy = paths;
  if (detail::build_preorder(copy, &dirs, out)) {
    if (counts != nullptr) *counts = c;
    return out;
  }

  // Every ancestor below the top is a folder, listed or not.
  std::unordered_set<std::string> listed(paths.begin(), paths.end());
  const std::size_t given = paths.size();
  for (std::size_t i = 0; i < given; ++i) {
    const std::string path = paths[i];
    std::string_view p = detail::parent_of(path);
    while (!p.empty()) {
      std::string s(p);
      dirs.insert(s);
      // A path seen before has its ancestors handled where it was seen.
      if (!listed.insert(s).second) break;
      paths.push_back(std::move(s));
      p = detail::parent_of(p);
    }
  }
  listed.clear();
  std::sort(paths.begin(), paths.end(), detail::preorder_less);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (!detail::build_preorder(paths, &dirs, out)) out.clear();  // several top folders
  c.parent_folders = dirs.size() - c.marked_folders;
  if (counts != nullptr) *counts = c;
  return out;
}

// Creates the entries on disk below `top` (folders first, then the files on
// several threads); entries whose folder does not start with `top` are left out.
inline std::size_t create_on_disk(const std::vector<GenEntry>& entries, unsigned threads = 4) {
  std::size_t made = 0;
  for (const GenEntry& e : entries) {
    if (!e.dir) continue;
    std::error_code ec;
    std::filesystem::create_directories(e.path, ec);
    if (!ec) ++made;
  }
  std::atomic<std::size_t> files{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t i = t; i < entries.size(); i += threads) {
        const GenEntry& e = entries[i];
        if (e.dir) continue;
        const int fd = ::open(e.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
          ::close(fd);
          files.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  return made + files.load();
}

// The benchmark's work folder: `work` when given, otherwise a new temporary
// folder named after `prefix`. Empty when none could be made; `made` tells
// whether it is a temporary one of this run.
inline std::string work_folder(const std::string& work, const char* prefix, bool& made) {
  made = false;
  std::string w = work;
  if (w.empty()) {
    w = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(w.data()) == nullptr) return {};
    made = true;
  }
  std::error_code ec;
  std::filesystem::create_directories(w, ec);
  return w;
}

// Removes a temporary work folder of this run unless --keep asked for it;
// otherwise says where the home tree stays.
inline void drop_work_folder(const std::string& work, bool made, bool keep, const std::string& home) {
  if (made && !keep) {
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  } else {
    std::printf("home kept at %s\n", home.c_str());
  }
}

// A generated home tree of `entries` entries at `work`/home/me, put on disk
// unless an earlier run (--keep) left it there; `generated` tells whether it
// was made now.
inline std::string generated_tree(const std::string& work, std::size_t entries, bool& generated) {
  const std::string tree = work + "/home/me";
  generated = false;
  if (std::filesystem::exists(tree + "/Projects")) return tree;
  const auto t0 = Clock::now();
  const std::vector<GenEntry> made = TreeGen(tree, entries).run();
  std::printf("generated a home tree of %zu entries (%zu folders) ...\n", made.size(), count_dirs(made));
  create_on_disk(made);
  generated = true;
  std::printf("tree on disk (%.0f ms)\n", ms_since(t0));
  return tree;
}

}  // namespace bench
