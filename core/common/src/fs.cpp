#include "kv/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kv/error.h"
#include "kv/text.h"
#include "kv/unique_fd.h"

namespace kv::fs {
namespace {

std::string os_error(std::string_view step, std::string_view path, int err) {
  std::string out(step);
  out += ' ';
  out += path;
  out += ": ";
  out += std::strerror(err);
  out += " (os error " + std::to_string(err) + ")";
  return out;
}

[[noreturn]] void fail(std::string_view step, std::string_view path, int err) {
  throw EngineError::storage(os_error(step, path, err));
}

using Fd = kv::UniqueFd;

// Splits a path into its folder ("." when none) and last component.
void split(const std::string& path, std::string& dir, std::string& name) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string::npos) {
    dir = ".";
    name = path.substr(0, end);
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1, end - slash - 1);
  }
}

int fsync_retry(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

std::int64_t now_nanos() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns < 0 ? 0 : static_cast<std::int64_t>(ns);
}

std::atomic<std::uint64_t> g_temp_counter{0};

// Creates, fills and flushes a fresh temporary file beside `name` in `dirfd`.
// Returns its name; on failure nothing is left behind. With `create_error`,
// a temporary file that cannot be created returns "" and the reason there.
std::string write_temp(int dirfd, const std::string& dir, const std::string& name,
                       std::string_view bytes, int* create_error = nullptr) {
  std::string base = (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name))
                         ? std::string("file")
                         : name;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp = "." + base + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(now_nanos());
    // Two writers in one process within one clock tick: make the name unique.
    if (attempt > 0) temp += "." + std::to_string(g_temp_counter.fetch_add(1, std::memory_order_relaxed));
    fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0 && create_error != nullptr) {
    *create_error = errno;
    return {};
  }
  if (fd < 0) fail("create temporary file in", dir, errno);
  Fd file(fd);
  auto abandon = [&](std::string_view step, int err) {
    ::unlinkat(dirfd, temp.c_str(), 0);
    fail(step, join(dir, temp), err);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("write", errno);
    }
    if (n == 0) abandon("write", EIO);
    done += static_cast<std::size_t>(n);
  }
  if (fsync_retry(fd) != 0) abandon("flush", errno);
  if (::close(file.release()) != 0) abandon("close", errno);
  return temp;
}

}  // namespace

std::string set_aside(const std::string& path, std::int64_t now_secs) {
  std::string to;
  for (std::int64_t t = std::max<std::int64_t>(now_secs, 0), tries = 0; tries < 1000; ++t, ++tries) {
    to = path + ".set-aside." + std::to_string(t);
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) != 0) break;
  }
  if (::rename(path.c_str(), to.c_str()) != 0) fail("move aside", path, errno);
  return to;
}

std::optional<std::string> link_destination(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return std::nullopt;
    to.resize(static_cast<std::size_t>(n));
    if (to.front() != '/') {
      std::string dir, name;
      split(at, dir, name);
      to = join(dir, to);
    }
    at = std::move(to);
  }
  return std::nullopt;
}

const char* kind_of(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISREG(mode)) return "a file";
  return "an odd file";
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out += name;
  return out;
}

void create_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail("create folder", path, ENOTDIR);
    return;
  }
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (part.empty() || part == "/") continue;
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    int err = errno;
    if (err == EEXIST) {
      if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      fail("create folder", part, ENOTDIR);
    }
    fail("create folder", part, err);
  }
}

namespace {

// The folder a file is staged in, made where missing and opened.
Fd open_staging_folder(const std::string& path, std::string& dir, std::string& name) {
  split(path, dir, name);
  if (dir != "." && dir != "/") create_dirs(dir, 0700);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("open folder", dir, errno);
  return fd;
}

}  // namespace

StagedFile StagedFile::stage(const std::string& path, std::string_view bytes) {
  StagedFile s;
  s.path_ = path;
  const Fd dir = open_staging_folder(path, s.dir_, s.target_name_);
  s.temp_name_ = write_temp(dir.get(), s.dir_, s.target_name_, bytes);
  s.pending_ = true;
  return s;
}

StagedFile StagedFile::stage_replacing(const std::string& path, std::string_view bytes) {
  struct stat old {};
  const bool regular = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  StagedFile s;
  s.path_ = path;
  const Fd dir = open_staging_folder(path, s.dir_, s.target_name_);
  int refused = 0;
  s.temp_name_ = write_temp(dir.get(), s.dir_, s.target_name_, bytes, &refused);
  if (s.temp_name_.empty()) {
    // A folder closed to new files around a file open to writes: the file
    // is rewritten where it is, at commit.
    const bool closed = refused == EACCES || refused == EPERM;
    const int fd = closed && regular ? ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) fail("create temporary file in", s.dir_, refused);
    s.in_place_fd_ = fd;
    s.in_place_bytes_.assign(bytes);
    s.pending_ = true;
    return s;
  }
  s.pending_ = true;
  if (regular) {
    // Owner first: a change of owner may clear mode bits.
    (void)::fchownat(dir.get(), s.temp_name_.c_str(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW);
    (void)::fchmodat(dir.get(), s.temp_name_.c_str(), old.st_mode & 07777, 0);
  }
  return s;
}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : path_(std::move(o.path_)),
      dir_(std::move(o.dir_)),
      temp_name_(std::move(o.temp_name_)),
      target_name_(std::move(o.target_name_)),
      pending_(o.pending_),
      renamed_(o.renamed_),
      in_place_fd_(o.in_place_fd_),
      in_place_bytes_(std::move(o.in_place_bytes_)) {
  o.pending_ = false;
  o.in_place_fd_ = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& o) noexcept {
  if (this != &o) {
    discard();
    path_ = std::move(o.path_);
    dir_ = std::move(o.dir_);
    temp_name_ = std::move(o.temp_name_);
    target_name_ = std::move(o.target_name_);
    pending_ = o.pending_;
    renamed_ = o.renamed_;
    in_place_fd_ = o.in_place_fd_;
    in_place_bytes_ = std::move(o.in_place_bytes_);
    o.pending_ = false;
    o.in_place_fd_ = -1;
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() noexcept {
  if (in_place_fd_ >= 0) ::close(in_place_fd_);
  in_place_fd_ = -1;
  if (!pending_) return;
  pending_ = false;
  if (!temp_name_.empty()) ::unlink(join(dir_, temp_name_).c_str());
}

std::string StagedFile::keep() noexcept {
  pending_ = false;
  return temp_name_;
}

void StagedFile::commit() {
  if (!pending_) throw EngineError::storage("nothing staged for " + path_);
  if (in_place_fd_ >= 0) {
    Fd file(in_place_fd_);
    in_place_fd_ = -1;
    pending_ = false;
    // Room for the new bytes first (a full disk fails here, the file
    // untouched), then the bytes over the old ones, then the old tail cut.
    if (!in_place_bytes_.empty()) {
      const int err = ::posix_fallocate(file.get(), 0, static_cast<off_t>(in_place_bytes_.size()));
      if (err != 0 && err != EOPNOTSUPP && err != EINVAL) fail("rewrite", path_, err);
    }
    std::size_t done = 0;
    while (done < in_place_bytes_.size()) {
      const ssize_t n = ::pwrite(file.get(), in_place_bytes_.data() + done,
                                 std::min<std::size_t>(in_place_bytes_.size() - done, 1u << 30),
                                 static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("rewrite", path_, n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(file.get(), static_cast<off_t>(in_place_bytes_.size())) != 0) fail("rewrite", path_, errno);
    if (fsync_retry(file.get()) != 0) fail("flush", path_, errno);
    renamed_ = true;
    if (::close(file.release()) != 0) fail("close", path_, errno);
    return;
  }
  Fd dir(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int err = errno;
    discard();
    fail("open folder", dir_, err);
  }
  if (::renameat(dir.get(), temp_name_.c_str(), dir.get(), target_name_.c_str()) != 0) {
    int err = errno;
    discard();
    fail("rename onto", path_, err);
  }
  pending_ = false;
  renamed_ = true;
  // The new file is in place; a folder that cannot be flushed means the
  // rename may not survive a crash, which the caller must hear about.
  if (fsync_retry(dir.get()) != 0 && errno != EINVAL) fail("flush folder", dir_, errno);
}

void sync_folder(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("open folder", dir, errno);
  if (fsync_retry(fd.get()) != 0 && errno != EINVAL) fail("flush folder", dir, errno);
}

std::optional<long> temp_file_writer(std::string_view name) {
  // The form write_temp gives: "." + base + ".tmp." + pid + "." + ns [+ "." + n].
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t tag = name.rfind(".tmp.");
  if (tag == std::string_view::npos || tag == 0) return std::nullopt;
  std::string_view rest = name.substr(tag + 5);
  auto number = [&rest]() -> std::optional<long> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > 19) return std::nullopt;
    long v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (rest[i] - '0');
    rest.remove_prefix(n);
    return v;
  };
  const std::optional<long> pid = number();
  if (!pid || !rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);
  if (!number()) return std::nullopt;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    if (!number()) return std::nullopt;
  }
  if (!rest.empty() || *pid <= 0) return std::nullopt;
  return pid;
}

std::size_t remove_stale_temp_files(const std::string& dir, std::string_view only_for) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return 0;
  fd.release();
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::optional<long> pid = temp_file_writer(e->d_name);
    if (!pid) continue;
    if (!only_for.empty()) {
      const std::string_view name(e->d_name);
      if (name.substr(1, only_for.size()) != only_for || name.substr(1 + only_for.size(), 5) != ".tmp.") continue;
    }
    // A writer that still runs (this process included) may yet rename it.
    if (*pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(e->d_name);
  }
  std::size_t removed = 0;
  for (const std::string& name : stale) {
    struct stat st {};
    // Only regular files: a folder or link of that name is not ours.
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
  StagedFile::stage(path, bytes).commit();
}

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes, bool follow_link) {
  // Non-blocking: opening a FIFO or a device must not wait for a writer
  // that never comes. Only a regular file is read; for a regular file the
  // flag changes nothing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  // The size first: a large or sparse file costs nothing to refuse.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // One byte past the bound tells a file that grew while read (and bounds
    // files whose size says nothing, as those of /proc).
    const std::size_t want = std::min(sizeof buf, max_bytes - std::min(max_bytes, out.size()) + 1);
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::string escaped_path_bytes(std::string_view path) {
  if (text::is_valid_utf8(path)) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size() + 16);
  auto escape = [&](unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t start = i;
    const char32_t c = text::decode_utf8(path, i);
    const std::string_view piece = path.substr(start, i - start);
    // U+FFFD decoded from bytes other than its own three is a bad sequence.
    if (c == U'\uFFFD' && piece != "\xEF\xBF\xBD") {
      for (char b : piece) escape(static_cast<unsigned char>(b));
    } else if (c == U'%') {
      escape('%');
    } else {
      out += piece;
    }
  }
  return out;
}

std::string tilde_path(std::string_view path, std::string_view home) {
  // "/home/ann/" and "/home/ann" name the same folder; "/" alone would turn
  // every absolute path into "~...".
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/" || !path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return "~" + std::string(rest);
}

}  // namespace kv::fs
