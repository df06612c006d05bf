// Small POSIX helpers private to the file index.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kv/unique_fd.h"

namespace kv::file_index::detail {

using Fd = kv::UniqueFd;

// mkdir -p; returns 0 or the errno of the failing step.
inline int make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return 0;
  std::string cur;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    pos = next + 1;
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Opens a file of the index for reading. A FIFO or device put in its place
// must not block the open, a link is not followed, and only a regular file
// is handed back; otherwise an empty Fd with errno set.
inline Fd open_regular_file(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fd();
  if (S_ISREG(st.st_mode)) return fd;
  const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  fd.reset();
  errno = err;
  return Fd();
}

inline int fsync_dir(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  while (::fsync(fd.get()) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; the rename itself stands.
    if (errno == EINVAL || errno == EROFS) return 0;
    return errno;
  }
  return 0;
}

// Zero-filled memory straight from the system, given back with unmap_pages.
// Runs of 2 MiB and more start on a 2 MiB boundary and are offered to the
// kernel for large pages: each page fault then fills 2 MiB instead of 4 KiB,
// and on virtual machines a fault costs many microseconds. A tail short of
// a whole large page stays in small pages, so nothing more is resident.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

inline std::size_t mapped_size(std::size_t bytes) { return (bytes + 4095) & ~std::size_t{4095}; }

// nullptr when the system has no memory to give.
inline void* map_pages(std::size_t bytes) {
  const std::size_t size = mapped_size(bytes);
  if (size < kLargePage) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // One large page more than needed, then the unaligned ends cut off.
  void* raw = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + size, end = start + size + kLargePage;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  void* p = reinterpret_cast<void*>(aligned);
  // Refused where the kernel has no large pages; the memory is as good without.
  ::madvise(p, size & ~(kLargePage - 1), MADV_HUGEPAGE);
  return p;
}

// A file mapped whole for reading, MAP_FAILED as mmap gives it. Offered for
// large pages: the page cache holds a file we wrote in large aligned pieces,
// or reads it back in them, and a search that reads here and there across a
// large index then misses the TLB far less.
inline void* map_file_for_reading(int fd, std::size_t len) {
  void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  // Refused where the kernel has no large pages; the mapping is as good without.
  if (p != MAP_FAILED) ::madvise(p, len, MADV_HUGEPAGE);
  return p;
}

inline void unmap_pages(void* p, std::size_t bytes) {
  if (p != nullptr) ::munmap(p, mapped_size(bytes));
}

// Zero-filled values in pages of their own, given back to the system whole
// when the array goes. For the large short-lived buffers of scans and index
// reads: freed through the allocator they would raise its thresholds and
// stay with the process.
template <class T>
class PageArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PageArray() = default;
  explicit PageArray(std::size_t n) {
    if (n == 0) return;
    bytes_ = n * sizeof(T);
    void* p = map_pages(bytes_);
    if (p == nullptr) throw std::bad_alloc();
    p_ = static_cast<T*>(p);
    n_ = n;
  }
  PageArray(PageArray&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), bytes_(std::exchange(o.bytes_, 0)) {}
  PageArray& operator=(PageArray&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  PageArray(const PageArray&) = delete;
  PageArray& operator=(const PageArray&) = delete;
  ~PageArray() { release(); }

  T* data() { return p_; }
  const T* data() const { return p_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(p_), n_ * sizeof(T)}; }
  void release() {
    unmap_pages(p_, bytes_);
    p_ = nullptr;
    n_ = bytes_ = 0;
  }

 private:
  T* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t bytes_ = 0;
};

// One positioned read of up to n bytes, short only at the end of the file;
// -1 with errno on failure, else the count read.
inline ssize_t pread_full(int fd, void* buf, std::size_t n, std::uint64_t off) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// XXH3-64 of bytes [from, to) of a file, read in pieces: nothing is mapped,
// so a file cut short meanwhile is a failed read (nullopt), not a fault.
inline std::optional<std::uint64_t> xxh3_of_file_range(int fd, std::uint64_t from, std::uint64_t to) {
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) return std::nullopt;
  XXH3_64bits_reset(state);
  std::vector<char> buf(std::size_t{1} << 18);
  bool ok = true;
  for (std::uint64_t at = from; at < to;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - at));
    if (pread_full(fd, buf.data(), take, at) != static_cast<ssize_t>(take)) {
      ok = false;
      break;
    }
    XXH3_64bits_update(state, buf.data(), take);
    at += take;
  }
  const std::uint64_t digest = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  if (!ok) return std::nullopt;
  return digest;
}

}  // namespace kv::file_index::detail
