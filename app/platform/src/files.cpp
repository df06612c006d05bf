#include "tessarin/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "tessarin/platform/outside_text.h"
#include "tessarin/platform/unique_fd.h"

namespace tessarin::platform {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// mkstemp's six letters or digits.
bool isRandomPart(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The part of a target's name its temporary name carries: room is left for
// "." and ".tmp-<pid>-XXXXXX" within a folder entry's 255 bytes, and a cut
// never splits a UTF-8 sequence.
std::string_view tempNamePart(std::string_view name) {
  constexpr std::size_t kMaxName = 200;
  if (name.size() <= kMaxName) return name;
  std::size_t keep = kMaxName;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

}  // namespace

int openRegularFile(const std::string& path) {
  // Non-blocking: opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

void reportSetAsideFile(const Logger& log, const std::string& path, int err, std::size_t maxBytes) {
  std::string why;
  struct stat st {};
  if (err == EISDIR) why = "is a folder";
  else if (err == EINVAL) why = "is not a regular file";
  else if (err == EFBIG) why = "is over " + std::to_string(maxBytes) + " bytes";
  else if ((err == ENOENT || err == ELOOP) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    why = "is a link that leads nowhere";
  else return;
  // Rescans meet the same file again and again: one line is enough.
  log.infoOnce("set aside " + path, "Set aside " + validUtf8(path) + ": it " + why);
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
  const int fd = openRegularFile(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  ::fstat(fd, &st);  // openRegularFile's fstat succeeded on the same descriptor
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    errno = EFBIG;
    return std::nullopt;
  }
  // One byte more than the size tells a file that grew past the limit.
  std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  int err = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() > maxBytes) break;
      out.resize(std::min(out.size() * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err == 0 && got > maxBytes) err = EFBIG;
  if (err != 0) {
    errno = err;
    return std::nullopt;
  }
  out.resize(got);
  return out;
}

std::string atomicWriteTempPattern(std::string_view name) {
  return "." + std::string(tempNamePart(name)) + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
}

std::optional<AtomicWriteTempName> parseAtomicWriteTempName(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  constexpr std::size_t kRandom = 6;
  if (!name.starts_with('.')) return std::nullopt;
  const std::size_t tag = name.rfind(kTag);
  if (tag == std::string_view::npos || tag < 2) return std::nullopt;
  std::string_view rest = name.substr(tag + kTag.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 10 || rest.size() != digits + 1 + kRandom || rest[digits] != '-') return std::nullopt;
  if (!isRandomPart(rest.substr(digits + 1))) return std::nullopt;
  long long pid = 0;
  for (std::size_t i = 0; i < digits; ++i) pid = pid * 10 + (rest[i] - '0');
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return AtomicWriteTempName{std::string(name.substr(1, tag - 1)), static_cast<pid_t>(pid)};
}

bool writeFileAtomic(const std::string& path, const std::function<bool(int fd)>& fill, mode_t mode) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  if (!target.has_filename()) {
    errno = EISDIR;
    return false;
  }
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmp = (dir / atomicWriteTempPattern(target.filename().string())).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  int err = 0;
  if (::fchmod(fd, mode) != 0) err = errno;
  errno = 0;
  if (err == 0 && !fill(fd)) err = errno != 0 ? errno : EIO;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  // The new file is in place; a folder that cannot be flushed means the
  // rename may not survive a crash, which the caller hears about.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  if (::fsync(dfd) != 0 && errno != EINVAL) err = errno;
  ::close(dfd);
  errno = err;
  return err == 0;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  return writeFileAtomic(path, [bytes](int fd) { return writeAll(fd, bytes); }, mode);
}

std::size_t removeAtomicWriteLeftovers(const LeftoverFolder& f, std::chrono::system_clock::time_point startedAt) {
  char* rootReal = ::realpath(f.root.c_str(), nullptr);
  char* folderReal = ::realpath(f.folder.c_str(), nullptr);
  const std::string root = rootReal ? rootReal : "", folder = folderReal ? folderReal : "";
  std::free(rootReal);
  std::free(folderReal);
  if (root.empty() || folder.empty()) return 0;
  const bool inside = folder == root || (folder.starts_with(root) && (root == "/" || folder[root.size()] == '/'));
  if (!inside) return 0;
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd) return 0;
  const int listFd = ::dup(dirFd.get());
  if (listFd < 0) return 0;
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);

  const auto targetWanted = [&f](const std::string& target) {
    if (f.targets.empty()) return true;
    return std::any_of(f.targets.begin(), f.targets.end(),
                       [&target](const std::string& t) { return tempNamePart(t) == target; });
  };
  std::size_t removed = 0;
  for (const std::string& name : names) {
    bool candidate = false;
    if (const auto temp = parseAtomicWriteTempName(name)) {
      // A writer that still runs may yet rename its file; one with our own
      // id before we started was an earlier process.
      const bool writerGone =
          temp->writer == ::getpid() || (::kill(temp->writer, 0) != 0 && errno == ESRCH);
      candidate = writerGone && targetWanted(temp->target);
    } else {
      for (const auto& prefix : f.olderPrefixes)
        candidate = candidate || (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                                  isRandomPart(std::string_view(name).substr(prefix.size())));
    }
    if (!candidate) continue;
    struct stat st {};
    if (::fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (changed >= startedAt) continue;
    if (::unlinkat(dirFd.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::chrono::system_clock::time_point processStartTime() {
  const auto now = std::chrono::system_clock::now();
  // Field 22 of /proc/self/stat: clock ticks from boot; /proc/stat's btime:
  // the boot in seconds of the epoch.
  const auto stat = readWholeFile("/proc/self/stat", 4096);
  const auto sys = readWholeFile("/proc/stat", 1 << 20);
  if (!stat || !sys) return now;
  // The command name (field 2) may hold spaces and parentheses: count from
  // the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return now;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i != 22) continue;
    const std::size_t at = sys->find("\nbtime ");
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (at == std::string::npos || ticks <= 0) return now;
    const long long boot = std::atoll(sys->c_str() + at + 7);
    const long long since = std::atoll(field.c_str());
    if (boot <= 0 || since < 0) return now;
    const auto started = std::chrono::system_clock::time_point(
        std::chrono::seconds(boot) + std::chrono::milliseconds(since * 1000 / ticks));
    return started <= now ? started : now;
  }
  return now;
}

std::vector<FolderName> sortedFolderNames(const std::string& dir, std::size_t max) {
  std::vector<FolderName> out;
  if (max == 0) return out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  const auto byName = [](const FolderName& a, const FolderName& b) { return a.name < b.name; };
  // Never more than twice the cap held: the smallest names are kept.
  const auto keepFirst = [&] {
    std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(max - 1), out.end(), byName);
    out.resize(max);
  };
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({e->d_name, isFolder});
    if (out.size() >= 2 * max) keepFirst();
  }
  ::closedir(d);
  if (out.size() > max) keepFirst();
  std::sort(out.begin(), out.end(), byName);
  return out;
}

std::string temporaryFolder() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') return t;
  return "/tmp";
}

std::optional<PrivateTempFolder> PrivateTempFolder::create(const std::string& prefix, const std::string& base) {
  std::string tmpl = (base.empty() ? temporaryFolder() : base) + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return std::nullopt;
  return PrivateTempFolder(tmpl);
}

PrivateTempFolder::PrivateTempFolder(PrivateTempFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }

PrivateTempFolder& PrivateTempFolder::operator=(PrivateTempFolder&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

PrivateTempFolder::~PrivateTempFolder() { remove(); }

void PrivateTempFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  // remove_all does not follow symbolic links inside the folder.
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

bool copyRegularFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  ok = (::close(out) == 0) && ok;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace tessarin::platform
