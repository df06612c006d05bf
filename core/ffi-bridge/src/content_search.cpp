#include "content_search.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "kv/file_index/scanner.h"
#include "kv/fs.h"
#include "kv/providers/workspaces.h"
#include "kv/text.h"

extern char** environ;

namespace kv::providers::content {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 8 * 1024;
constexpr std::size_t kMaxPreviewChars = 80;
constexpr std::size_t kMaxScanFileBytes = 524'288;
constexpr std::size_t kBinaryProbeBytes = 4096;
constexpr int kMaxScanDepth = 16;
constexpr std::size_t kMaxLimit = 50;
constexpr auto kWatchdogTick = std::chrono::milliseconds(20);

constexpr std::string_view kTextExtensions[] = {
    "c",   "h",   "m",   "md",  "rs",  "mm",  "py",   "js",   "ts",   "go",    "kt",    "rb",   "sh",
    "txt", "cpp", "hpp", "tsx", "jsx", "zsh", "yml",  "xml",  "css",  "sql",   "csv",   "log",  "env",
    "ini", "cfg", "java", "json", "toml", "yaml", "html", "conf", "swift", "plist", "markdown"};

bool timed_out(Clock::time_point deadline) { return Clock::now() >= deadline; }

// Last component of the path (the whole path when it has none).
std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return path;
  const std::string_view name = path.substr(slash + 1);
  return name.empty() ? path : name;
}

// Text after the last dot, unless that dot starts the name.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The first `n` scalar values of `s`.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) (void)text::decode_utf8(s, i);
  return std::string(s.substr(0, i));
}

std::u32string to_scalars(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(text::decode_utf8(s, i));
  return out;
}

std::size_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// The ripgrep child and the run state it shares with the watchdog.
struct RgRun {
  std::mutex child_mu;
  pid_t pid = -1;
  bool reaped = false;
  int out_fd = -1;

  std::mutex wake_mu;
  std::condition_variable wake;
  std::atomic<bool> finished{false};
  std::atomic<bool> stopped{false};
  Clock::time_point deadline;
  std::uint64_t query_id = 0;
  const std::atomic<std::uint64_t>* generation = nullptr;

  bool outdated() const { return generation->load(std::memory_order_acquire) != query_id; }

  // Under the child lock, so a reaped child is never signalled. The child
  // leads its own process group: anything it started goes with it.
  void kill_child() {
    std::lock_guard lock(child_mu);
    if (pid > 0 && !reaped) {
      (void)::kill(-pid, SIGKILL);
      (void)::kill(pid, SIGKILL);
    }
  }

  // Kills the child unless `let_finish`, then waits for it.
  void reap_child(bool let_finish = false) {
    std::lock_guard lock(child_mu);
    if (pid <= 0 || reaped) return;
    if (!let_finish) {
      (void)::kill(-pid, SIGKILL);
      (void)::kill(pid, SIGKILL);
    }
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped = true;
    exit_status = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int exit_status = -1;  // once reaped: its exit status, or -1 when killed

  // Waits for the child to end by itself (the watchdog still ends it at the
  // deadline: the lock is not held while waiting), then reaps it.
  int wait_for_exit() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    reap_child(/*let_finish=*/true);
    return exit_status;
  }
};

void rg_watchdog_main(RgRun& run) {
  std::unique_lock lock(run.wake_mu);
  while (!run.finished.load()) {
    if (timed_out(run.deadline) || run.outdated()) {
      run.stopped.store(true);
      lock.unlock();
      run.kill_child();
      return;
    }
    run.wake.wait_for(lock, kWatchdogTick);
  }
}

// Ends a ripgrep run on every way out: closes the pipe, stops the watchdog,
// kills and reaps the child.
class RgRunGuard {
 public:
  explicit RgRunGuard(RgRun& run) : run_(run) {}
  RgRunGuard(const RgRunGuard&) = delete;
  RgRunGuard& operator=(const RgRunGuard&) = delete;
  ~RgRunGuard() {
    if (run_.out_fd >= 0) {
      ::close(run_.out_fd);
      run_.out_fd = -1;
    }
    {
      std::lock_guard lock(run_.wake_mu);
      run_.finished.store(true);
    }
    run_.wake.notify_all();
    run_.reap_child();
    if (watchdog.joinable()) watchdog.join();
  }
  std::thread watchdog;

 private:
  RgRun& run_;
};

// Starts ripgrep with its output on a close-on-exec pipe, its errors
// discarded, in a process group of its own. False when it cannot start.
bool spawn_ripgrep(const std::string& rg_path, const std::vector<std::string>& args, RgRun& run) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // ripgrep anchors a glob with a "/" at its working folder: at the root,
  // the absolute globs of the ignore rules hold as written.
  ::posix_spawn_file_actions_addchdir_np(&actions, "/");
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(rg_path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A user's ripgrep configuration could change the output format.
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "RIPGREP_CONFIG_PATH=", 20) != 0) envp.push_back(*e);
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, rg_path.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  std::lock_guard lock(run.child_mu);
  run.pid = pid;
  run.out_fd = fds[0];
  return true;
}

// Whether `path` names a regular file, the last component not followed:
// what ripgrep searched, unless it has gone since.
bool is_regular_file_here(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of `folders` that holds `path` (the deepest); empty when none.
std::string_view folder_holding(std::string_view path, const std::vector<std::string>& folders) {
  std::string_view best;
  for (std::string_view f : folders) {
    while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
    const bool inside = f == "/" ? path.starts_with('/')
                                 : path.size() > f.size() && path.starts_with(f) && path[f.size()] == '/';
    if (inside && f.size() > best.size()) best = f;
  }
  return best;
}

bool matches_extension_filter(std::string_view name, const std::vector<std::string>& extensions);

// Reads ripgrep's output, one JSON record per line, and collects hits until
// the end of the output or a reason to stop. True when the output ended
// with nothing in it.
bool read_ripgrep_output(RgRun& run, std::string_view search_text, const std::vector<std::string>& extensions,
                         const std::vector<std::string>& folders, const file_index::IgnoreRules& rules,
                         std::string_view home, std::size_t limit, std::vector<SearchHit>& hits) {
  std::set<std::pair<std::string, std::uint32_t>> seen;
  // Returns false when reading must stop.
  auto handle_record = [&](std::optional<RgLine> parsed) {
    if (run.stopped.load() || run.outdated() || hits.size() >= limit || timed_out(run.deadline)) {
      run.kill_child();
      return false;
    }
    if (!parsed) return true;
    // A path that is not UTF-8 cannot be handed out (nor opened again from a
    // replaced form): that one match is skipped. Text that is not UTF-8 (a
    // Latin-1 file, say) is shown with replacement characters.
    if (!text::is_valid_utf8(parsed->path)) return true;
    if (!text::is_valid_utf8(parsed->text)) parsed->text = text::sanitize_utf8(parsed->text);
    const std::string_view name = file_name_of(parsed->path);
    // The rules apply below the folder searched, as in the scan and the index.
    if (rules.is_under_pruned_ancestor(parsed->path, folder_holding(parsed->path, folders)) ||
        rules.should_skip_file(parsed->path, name))
      return true;
    if (!extensions.empty() && !matches_extension_filter(name, extensions)) return true;
    if (!is_regular_file_here(parsed->path)) return true;
    // One hit per file and line.
    if (!seen.emplace(parsed->path, parsed->line).second) return true;
    hits.push_back(content_match_to_hit(parsed->path, parsed->line, text::trim(parsed->text), search_text, home));
    return true;
  };

  // Records are read as they come, never held whole: a long line matching
  // thousands of times makes a record of megabytes.
  RgRecordReader reader;
  char buf[kReadChunk];
  bool any = false;
  while (true) {
    const ssize_t n = ::read(run.out_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    any = true;
    if (run.stopped.load()) return false;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (reader.feed(chunk))
      if (!handle_record(reader.record())) return false;
  }
  if (reader.finish()) (void)handle_record(reader.record());
  return !any;
}

bool has_text_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = text::ascii_lower(name.substr(dot + 1));
  return std::find(std::begin(kTextExtensions), std::end(kTextExtensions), ext) != std::end(kTextExtensions);
}

bool matches_extension_filter(std::string_view name, const std::vector<std::string>& extensions) {
  const std::string ext = text::ascii_lower(extension_of(name));
  if (ext.empty()) return false;
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// Reads a regular file of 1 to 524,288 bytes whole into `buf`.
bool read_small_file(const std::string& path, std::string& buf) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxScanFileBytes) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  buf.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  bool ok = true;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  return ok && got > 0;
}

// The first line of `content` that holds `needle` (already lower-cased):
// its number and its text.
std::optional<std::pair<std::uint32_t, std::string_view>> first_matching_line(std::string_view content,
                                                                              std::string_view needle) {
  std::uint32_t number = 0;
  for (std::size_t start = 0; start < content.size();) {
    ++number;
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::to_lower(line).find(needle) != std::string::npos) return std::make_pair(number, line);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

const ContentSearchEnv& ContentSearchEnv::standard() {
  // Never destroyed: a search left running at exit may still read it.
  static const auto* env = new ContentSearchEnv();
  return *env;
}

ContentQuery parse_content_query(std::string_view query) {
  ContentQuery q;
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < query.size()) {
    std::size_t j = i;
    while (j < query.size()) {  // skip white space
      std::size_t k = j;
      if (!text::is_white_space(text::decode_utf8(query, k))) break;
      j = k;
    }
    std::size_t end = j;
    while (end < query.size()) {
      std::size_t k = end;
      if (text::is_white_space(text::decode_utf8(query, k))) break;
      end = k;
    }
    if (end > j) {
      const std::string_view token = query.substr(j, end - j);
      if (token.starts_with("ext:")) {
        std::string_view rest = token.substr(4);
        while (true) {
          const auto comma = rest.find(',');
          std::string_view item = text::trim(rest.substr(0, comma));
          while (!item.empty() && item.front() == '.') item.remove_prefix(1);
          if (!item.empty()) q.extensions.push_back(text::ascii_lower(item));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      } else if (token.starts_with("in:")) {
        const std::string_view folder = text::trim(token.substr(3));
        if (!folder.empty()) q.folder = std::string(folder);
      } else {
        words.push_back(token);
      }
    }
    i = end;
  }
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w > 0) q.search_text += ' ';
    q.search_text += words[w];
  }
  return q;
}

namespace {

// Whether `path` lies inside the folder `dir` (both real paths).
bool lies_inside(std::string_view path, std::string_view dir) {
  if (dir.ends_with('/')) return path.size() > dir.size() && path.starts_with(dir);
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// One folder per real folder, and none inside another, as the file index
// keeps its roots: a folder searched twice (through a link, as "~/./notes"
// beside "~/notes", or inside another root) would give each line twice.
// The first one given of the same real folder stays, under its own name.
std::vector<std::string> merge_by_real_folder(std::vector<std::string> folders) {
  std::vector<std::string> real;
  real.reserve(folders.size());
  for (const std::string& f : folders) {
    char* r = ::realpath(f.c_str(), nullptr);
    real.emplace_back(r != nullptr ? r : f);
    std::free(r);
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    bool covered = false;
    for (std::size_t j = 0; j < folders.size() && !covered; ++j)
      covered = j != i && (real[j] == real[i] ? j < i : lies_inside(real[i], real[j]));
    if (!covered) out.push_back(std::move(folders[i]));
  }
  return out;
}

}  // namespace

std::vector<std::string> resolve_search_folders(const std::optional<std::string>& folder_filter,
                                                const std::vector<std::string>& roots, std::string_view home,
                                                bool has_fda) {
  // A path holding a NUL would name a shorter one.
  if (folder_filter && folder_filter->find('\0') == std::string::npos) {
    const std::string& f = *folder_filter;
    std::optional<std::string> candidate;
    if (f.starts_with("/")) {
      candidate = f;
    } else if (f.starts_with("~/")) {
      // Without a home folder "~/Notes" names nothing (not "/Notes").
      if (!home.empty()) candidate = std::string(home) + "/" + f.substr(2);
    } else {
      if (!home.empty()) {
        std::string joined = fs::join(home, f);
        if (path_exists(joined)) candidate = std::move(joined);
      }
      if (!candidate) candidate = f;
    }
    if (candidate && is_directory(*candidate)) return {*candidate};
  }
  std::vector<std::string> out;
  for (const std::string& raw : roots) {
    const std::string root = text::sanitize_utf8(raw);
    if (root.starts_with("/System") || root == "/Applications") continue;
    if (!is_directory(root)) continue;
    if (!has_fda && !home.empty() && root == home) {
      std::vector<char> scratch;
      for (const file_index::DirEntryInfo& e : file_index::read_dir_entries_bulk(root, scratch)) {
        if (!e.is_dir || e.is_symlink || e.name.starts_with(".") || e.name == "Library") continue;
        if (e.raw_name != e.name) continue;  // not UTF-8: its files could not be handed out
        std::string sub = fs::join(root, e.raw_name);
        if (file_index::is_tcc_protected_user_dir(sub, home)) continue;
        out.push_back(std::move(sub));
      }
      continue;
    }
    out.push_back(root);
  }
  return merge_by_real_folder(std::move(out));
}

namespace {

// Whether ripgrep parses `glob`: "\\" escapes the next character, "[...]" is
// a class ("!" or "^" negates; "]" or "-" first is literal; a range never
// runs backwards), "{a,b}" does not nest. One glob it refuses fails the
// whole search: the rules' globs take their text literally, and any glob
// that still would not parse is left out.
bool ripgrep_parses_glob(std::string_view glob) {
  bool in_group = false;
  std::size_t i = 0;
  auto next = [&]() { return kv::text::decode_utf8(glob, i); };
  while (i < glob.size()) {
    const char32_t c = next();
    if (c == U'\\') {
      if (i >= glob.size()) return false;
      next();
    } else if (c == U'{') {
      if (in_group) return false;
      in_group = true;
    } else if (c == U'}') {
      in_group = false;
    } else if (c == U'[') {
      std::size_t at = i;
      if (at < glob.size() && (glob[at] == '!' || glob[at] == '^')) i = at + 1;
      bool first = true, in_range = false, closed = false;
      char32_t range_start = 0;
      while (i < glob.size()) {
        const char32_t k = next();
        if (k == U']' && !first) {
          closed = true;
          break;
        }
        if (k == U'-' && !first && !in_range) {
          in_range = true;
        } else {
          if (in_range && k < range_start) return false;
          if (!in_range) range_start = k;
          in_range = false;
        }
        first = false;
      }
      if (!closed) return false;
    }
  }
  return !in_group;
}

}  // namespace

std::vector<std::string> ripgrep_arguments(std::string_view search_text, const std::vector<std::string>& extensions,
                                           const std::vector<std::string>& folders,
                                           const file_index::IgnoreRules& rules) {
  // Machine output: a path holding a line feed or ": ", a name that is not
  // UTF-8 or a warning about a binary file cannot pass for another record.
  // It ignores --max-columns, so the reader bounds the line itself.
  std::vector<std::string> a = {"--json",         "--smart-case", "--fixed-strings", "--max-filesize",
                                "1M",             "--max-count",  "2"};
  // The rules apply below each folder searched, not to what lies above it:
  // when a folder lies in one that a rule names, a rule on names is tied to
  // the folders searched, and a rule on one place is left to the reader.
  const bool below_left_out = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
    return rules.is_under_pruned_ancestor(f + "/x", "");
  });
  auto exclude = [&](const char* option, const std::string& g) {
    if (!below_left_out) {
      a.insert(a.end(), {option, "!" + g});
      return;
    }
    if (!g.starts_with("**/")) return;
    for (std::string_view f : folders) {
      while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
      a.insert(a.end(), {option, "!" + (f == "/" ? std::string() : file_index::glob_literal(f)) + "/" + g});
    }
  };
  // The file index's own folder rules: content search leaves out the
  // folders the index leaves out, and no others.
  for (const std::string& g : rules.builtin_exclude_globs()) exclude("--iglob", g);
  // The user's rules, those that no later "!" line takes back: what such a
  // line keeps, ripgrep must still search (the reader leaves out the rest).
  // A rule on file names goes in as a file type, which ripgrep applies to
  // files only, as the index does.
  const file_index::IgnoreRules::UserExcludeGlobs user = rules.final_user_exclude_globs();
  for (const std::string& g : user.paths)
    if (ripgrep_parses_glob(g)) exclude("--glob", g);
  bool file_type = false;
  for (const std::string& g : user.file_names) {
    // A type's definition ends its glob at a ":": such a rule is left to
    // the reader.
    if (!ripgrep_parses_glob(g) || g.find(':') != std::string::npos) continue;
    a.emplace_back("--type-add");
    a.push_back("kvignored:" + g);
    file_type = true;
  }
  if (file_type) a.insert(a.end(), {"--type-not", "kvignored"});
  // Taken literally and without case, as the scan compares them.
  for (const std::string& e : extensions) {
    a.emplace_back("--iglob");
    a.push_back("*." + file_index::glob_literal(e));
  }
  a.emplace_back("--");
  a.emplace_back(search_text);
  a.insert(a.end(), folders.begin(), folders.end());
  return a;
}

SearchHit content_match_to_hit(std::string_view path, std::uint32_t line_number, std::string_view line_text,
                               std::string_view search_text, std::string_view home) {
  const std::string_view name = file_name_of(path);
  const std::string line = std::to_string(line_number);
  SearchHit h;
  h.id = "content:" + std::string(path) + ":" + line;
  h.kind = HitKind::ContentMatch;
  h.title = std::string(name) + ":" + line + "  —  " + first_chars(line_text, kMaxPreviewChars);
  h.subtitle = fs::tilde_path(path, home);

  // Lower-case the title one character at a time, remembering where in
  // UTF-16 each lower-cased character came from.
  const std::u32string needle = to_scalars(text::to_lower(search_text));
  std::u32string lowered;
  std::vector<std::uint32_t> offsets;
  std::uint32_t offset = 0;
  std::string one;
  for (std::size_t i = 0; i < h.title.size();) {
    const char32_t c = text::decode_utf8(h.title, i);
    one.clear();
    text::append_utf8(one, c);
    for (char32_t lc : to_scalars(text::to_lower(one))) {
      lowered.push_back(lc);
      offsets.push_back(offset);
    }
    offset += static_cast<std::uint32_t>(utf16_units(c));
  }
  if (!needle.empty()) {
    const auto pos = lowered.find(needle);
    if (pos != std::u32string::npos) {
      const std::uint32_t start = offsets[pos];
      const std::size_t after = pos + needle.size();
      const std::uint32_t end = after < offsets.size() ? offsets[after] : offset;
      if (end > start) h.title_highlights.push_back(MatchRange{start, end - start});
    }
  }

  h.icon_key = IconKey::file_path(std::string(path), text::ascii_lower(extension_of(name)));
  h.primary_target = std::string(path) + ":" + line;
  h.is_running = false;
  h.is_dataless_icloud = false;
  return h;
}

std::optional<ContentSearchResult> search_with_ripgrep(const std::string& rg_path, std::string_view search_text,
                                                       const std::vector<std::string>& extensions,
                                                       const std::vector<std::string>& folders,
                                                       const file_index::IgnoreRules& rules, std::string_view home,
                                                       std::uint32_t limit, std::uint64_t query_id,
                                                       const std::atomic<std::uint64_t>& generation,
                                                       const ContentSearchEnv& env) {
  // An argument ends at its first NUL: the search would be for less.
  if (search_text.find('\0') != std::string_view::npos) return ContentSearchResult{};
  // ripgrep runs at the root: a folder named relative to ours goes by its full path.
  std::vector<std::string> absolute = folders;
  for (std::string& f : absolute) {
    if (f.starts_with('/')) continue;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(f, ec);
    if (!ec) f = full.string();
  }
  const std::vector<std::string> args = ripgrep_arguments(search_text, extensions, absolute, rules);
  RgRun run;
  run.query_id = query_id;
  run.generation = &generation;
  if (!spawn_ripgrep(rg_path, args, run)) return std::nullopt;
  RgRunGuard guard(run);
  run.deadline = Clock::now() + env.rg_deadline;
  // Fails the search (after the guard has killed and reaped the child) when
  // the watchdog cannot start.
  std::function<void()> body = [&run] { rg_watchdog_main(run); };
  guard.watchdog = env.start_watchdog ? env.start_watchdog(std::move(body)) : std::thread(std::move(body));

  ContentSearchResult result;
  const std::size_t cap = std::min<std::size_t>(limit, kMaxLimit);
  result.hits.reserve(cap);
  const bool silent = read_ripgrep_output(run, search_text, extensions, absolute, rules, home, cap, result.hits);
  // ripgrep prints a summary whatever it finds: an end in an error with
  // nothing printed is a search it refused (an argument it does not take),
  // which the scan does instead.
  if (silent && !run.stopped.load() && !run.outdated() && run.wait_for_exit() == 2) return std::nullopt;
  result.total = static_cast<std::uint32_t>(result.hits.size());
  return result;
}

ContentSearchResult scan_in_process(std::string_view search_text, const std::vector<std::string>& extensions,
                                    const std::vector<std::string>& folders, const file_index::IgnoreRules& rules,
                                    std::string_view home, bool has_fda, std::uint32_t limit,
                                    std::uint64_t query_id, const std::atomic<std::uint64_t>& generation,
                                    std::chrono::milliseconds deadline_after) {
  const Clock::time_point deadline = Clock::now() + deadline_after;
  const std::string needle = text::to_lower(search_text);
  const std::size_t cap = std::min<std::size_t>(limit, kMaxLimit);
  ContentSearchResult result;
  result.hits.reserve(cap);
  auto must_stop = [&] {
    return generation.load(std::memory_order_acquire) != query_id || result.hits.size() >= cap ||
           timed_out(deadline);
  };

  std::vector<std::pair<std::string, int>> stack;
  for (const std::string& f : folders) stack.emplace_back(f, 0);
  std::vector<char> dir_buf(64 * 1024);
  std::string file_buf;
  file_buf.reserve(64 * 1024);
  bool stop = false;
  while (!stop && !stack.empty()) {
    if (must_stop()) break;
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    if (depth > kMaxScanDepth) continue;
    for (const file_index::DirEntryInfo& e : file_index::read_dir_entries_bulk(dir, dir_buf)) {
      if (must_stop()) {
        stop = true;
        break;
      }
      if (e.is_symlink || e.is_dataless) continue;
      // As with ripgrep's lines: a path that is not UTF-8 cannot be handed out.
      if (e.raw_name != e.name) continue;
      std::string path = fs::join(dir, e.raw_name);
      if (e.is_dir) {
        if (e.name.starts_with(".")) continue;
        if (!has_fda && file_index::is_tcc_protected_user_dir(path, home)) continue;
        if (rules.should_prune_dir(path, e.name)) continue;
        stack.emplace_back(std::move(path), depth + 1);
        continue;
      }
      if (rules.should_skip_file(path, e.name)) continue;
      if (extensions.empty() ? !has_text_extension(e.name) : !matches_extension_filter(e.name, extensions)) continue;
      if (!read_small_file(path, file_buf)) continue;
      const std::string_view content(file_buf);
      if (content.substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) continue;
      if (!text::is_valid_utf8(content)) continue;
      if (auto m = first_matching_line(content, needle)) {
        result.hits.push_back(content_match_to_hit(path, m->first, text::trim(m->second), search_text, home));
      }
    }
  }
  result.total = static_cast<std::uint32_t>(result.hits.size());
  return result;
}

ContentSearchResult search_file_contents(std::string_view query, const std::vector<std::string>& roots,
                                         const file_index::IgnoreRules& rules, std::string_view home,
                                         std::uint32_t limit, std::uint64_t query_id,
                                         const std::atomic<std::uint64_t>& generation, const ContentSearchEnv& env) {
  ContentQuery q = parse_content_query(query);
  if (text::scalar_count(q.search_text) < 2) return {};
  // No file name's extension holds a "/" (nor a NUL): such a filter item
  // matches nothing, and a filter of only such items finds nothing.
  const bool filtered = !q.extensions.empty();
  std::erase_if(q.extensions,
                [](const std::string& e) { return e.find_first_of(std::string_view("/\0", 2)) != std::string::npos; });
  if (filtered && q.extensions.empty()) return {};
  // A text line holds no NUL, so such a query matches nothing; handed to
  // ripgrep it would be cut at the NUL (two of them: the empty pattern,
  // which matches every line).
  if (q.search_text.find('\0') != std::string::npos) return {};
  const bool has_fda = file_index::has_full_disk_access();
  const std::vector<std::string> folders = resolve_search_folders(q.folder, roots, home, has_fda);
  if (folders.empty()) return {};
  for (const std::string& candidate : env.rg_candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (auto found = search_with_ripgrep(candidate, q.search_text, q.extensions, folders, rules, home, limit,
                                         query_id, generation, env))
      return std::move(*found);
    break;
  }
  return scan_in_process(q.search_text, q.extensions, folders, rules, home, has_fda, limit, query_id, generation,
                         env.scan_deadline);
}

}  // namespace kv::providers::content
