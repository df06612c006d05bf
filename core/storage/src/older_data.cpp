#include "kv/storage/older_data.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv/error.h"
#include "kv/fs.h"
#include "kv/log.h"
#include "kv/storage/config.h"
#include "kv/storage/sqlite.h"
#include "kv/storage/state_db.h"
#include "kv/unique_fd.h"

namespace kv::storage {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kDatabase = "state.db";
constexpr std::string_view kSettings = "config.toml";
// No bound: the user's own data, copied with its holes left as holes.
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
// Copied as they are, after the database and the settings. The database's
// -wal and -shm files are not among them: what the log holds goes into the
// snapshot, and an old log beside a new snapshot would damage it.
struct PlainEntry {
  std::string_view name;
  std::uint64_t max_bytes;  // per file: what the readers of the data folder read
};
constexpr PlainEntry kPlainEntries[] = {
    {"ignore", kv::fs::kMaxIgnoreFileBytes}, {"clipboard_images", kUnbounded}, {"index", kUnbounded}};

std::string errno_text(int err) { return std::generic_category().message(err); }

// Whether a name is taken, a dangling symbolic link included.
bool present(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(p, ec));
}

// Why a file did not come over.
struct NotCopied {
  std::string why;
  // The older file itself is not taken (its kind or its size): trying
  // again would change nothing.
  bool refused = false;
};

// The largest file taken, and the language its refusal is told in.
struct Bound {
  std::uint64_t max_bytes = kUnbounded;
  bool english = true;
};

// Looks at an opened file before anything is written; a reason refuses it.
using Vet = std::function<std::optional<NotCopied>(int fd, const struct stat& st)>;

std::string mib_of(std::uint64_t bytes) { return std::to_string(bytes >> 20); }

NotCopied damaged(bool english) { return NotCopied{english ? "damaged, left out" : "已损坏，未复制", true}; }

std::uint32_t big_endian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Calls `visit(from, to)` for each stretch of data in the first `size` bytes
// of the file, in order, skipping its holes, until it returns false. Returns
// 0, or the errno of a seek that failed. A file system that cannot tell its
// holes (the seek fails with EINVAL) shows the rest of the file as data.
int each_data_stretch(int fd, off_t size, const std::function<bool(off_t from, off_t to)>& visit) {
  for (off_t at = 0; at < size;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if ((data < 0 && errno == ENXIO) || data >= size) return 0;  // only a hole is left
    if (data < 0 && errno == EINVAL) {  // holes not told apart here: the rest is data
      visit(at, size);
      return 0;
    }
    if (data < 0) return errno;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return errno;
    if (!visit(data, std::min(hole, size))) return 0;
    at = hole;
  }
  return 0;
}

// The bytes of the file that hold data, counted up to `enough`; every byte
// when its holes cannot be told.
std::uint64_t data_held(int fd, off_t size, std::uint64_t enough = kUnbounded) {
  std::uint64_t held = 0;
  const int err = each_data_stretch(fd, size, [&](off_t from, off_t to) {
    held += static_cast<std::uint64_t>(to - from);
    return held < enough;
  });
  return err == 0 ? held : static_cast<std::uint64_t>(size);
}

// The same of the regular file at `p`; 0 when there is none.
std::uint64_t data_held(const stdfs::path& p) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return data_held(fd.get(), st.st_size);
}

std::uint32_t big_endian(const std::vector<unsigned char>& b, std::size_t at) { return big_endian(b.data() + at, 4); }

bool read_fully(int fd, unsigned char* buf, std::size_t n, off_t at) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t r = ::pread(fd, buf + done, n - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// A database's pages as SQLite reads them: the newest copy its log holds
// of a committed page, else the main file's.
class Pages {
 public:
  Pages(int db_fd, std::uint32_t page_size) : db_fd_(db_fd), page_size_(page_size) {}

  // Takes the log's frames as SQLite's recovery does: those whose salts
  // and running checksums hold, up to the last commit among them. A log of
  // another page size, or with a damaged header, adds nothing.
  void add_log(int wal_fd) {
    std::vector<unsigned char> h(32);
    if (!read_fully(wal_fd, h.data(), h.size(), 0)) return;
    const std::uint32_t magic = big_endian(h, 0);
    if ((magic & ~1u) != 0x377f0682u || big_endian(h, 4) != 3007000u || big_endian(h, 8) != page_size_) return;
    const bool big = (magic & 1) != 0;
    std::uint32_t s0 = 0, s1 = 0;
    const auto sum = [&](const unsigned char* p, std::size_t n) {
      for (std::size_t i = 0; i < n; i += 8) {
        const std::uint32_t a = big ? big_endian(p + i, 4) : little_endian(p + i);
        const std::uint32_t b = big ? big_endian(p + i + 4, 4) : little_endian(p + i + 4);
        s0 += a + s1;
        s1 += b + s0;
      }
    };
    sum(h.data(), 24);
    if (s0 != big_endian(h, 24) || s1 != big_endian(h, 28)) return;
    const std::size_t frame = 24 + page_size_;
    std::vector<unsigned char> f(frame);
    std::vector<std::pair<std::uint32_t, off_t>> uncommitted;
    for (off_t at = 32; read_fully(wal_fd, f.data(), frame, at); at += static_cast<off_t>(frame)) {
      const std::uint32_t pgno = big_endian(f, 0);
      if (pgno == 0 || std::memcmp(f.data() + 8, h.data() + 16, 8) != 0) break;
      sum(f.data(), 8);
      sum(f.data() + 24, page_size_);
      if (s0 != big_endian(f, 16) || s1 != big_endian(f, 20)) break;
      uncommitted.emplace_back(pgno, at + 24);
      if (big_endian(f, 4) != 0) {
        for (const auto& [page, from] : uncommitted) in_log_[page] = from;
        uncommitted.clear();
      }
    }
    wal_fd_ = wal_fd;
  }

  // Page `pgno` (from 1) into `buf`; false when no file holds all of it.
  bool read(std::uint32_t pgno, unsigned char* buf) const {
    if (auto it = in_log_.find(pgno); it != in_log_.end()) return read_fully(wal_fd_, buf, page_size_, it->second);
    return pgno != 0 && read_fully(db_fd_, buf, page_size_, static_cast<off_t>(pgno - 1) * page_size_);
  }

 private:
  static std::uint32_t little_endian(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  int db_fd_;
  int wal_fd_ = -1;
  std::uint32_t page_size_;
  std::unordered_map<std::uint32_t, off_t> in_log_;
};

// Of the `pages` pages a database declares, the free ones its freelist
// lists, each counted once, and no more than its header's free-page count
// (offset 36); the list starts at the trunk page at offset 32 of page 1.
// Each trunk page holds the next trunk, its number of leaves and the
// leaves. Trunks are read at most once each, and a trunk with more leaves
// than fit its page ends the walk: a header's claim is believed only as
// far as the pages that make up the list bear it out.
std::uint64_t listed_free_pages(const Pages& pages_of, std::uint32_t page_size, std::uint64_t pages) {
  std::vector<unsigned char> page(page_size);
  if (pages == 0 || !pages_of.read(1, page.data())) return 0;
  const std::uint64_t claimed = std::min<std::uint64_t>(big_endian(page, 36), pages);
  const std::uint32_t usable = page_size - page[20];  // less the bytes each page reserves
  const std::uint64_t max_leaves = usable / 4 - 2;
  std::vector<bool> seen(pages + 1);
  std::uint64_t listed = 0;
  const auto count = [&](std::uint64_t p) {
    if (p < 2 || p > pages || seen[p]) return false;
    seen[p] = true;
    ++listed;
    return true;
  };
  for (std::uint64_t trunk = big_endian(page, 32); listed < claimed && count(trunk);) {
    if (!pages_of.read(static_cast<std::uint32_t>(trunk), page.data())) break;
    const std::uint64_t leaves = big_endian(page, 4);
    if (leaves > max_leaves) break;
    for (std::uint64_t i = 0; i < leaves; ++i) count(big_endian(page, 8 + 4 * i));
    trunk = big_endian(page, 0);
  }
  return std::min(listed, claimed);
}

// Whether a database of `pages` pages whose files hold `held` bytes of data
// (its log's included) may be sound: every page SQLite has written, but for
// the free pages its freelist lists (left unwritten by SQLite, or
// zero-filled and made holes by a copy that does so). A copy writes each
// declared page, holes too, so declaring more than that is refused as
// damage before a page is copied. The freelist is walked only when the
// data falls short.
bool holds_its_pages(const Pages& pages_of, std::uint32_t page_size, std::uint64_t pages, std::uint64_t held) {
  const std::uint64_t declared = pages * page_size;
  return held >= declared || held + listed_free_pages(pages_of, page_size, pages) * page_size >= declared;
}

// An SQLite file's own account of its size, from its 100-byte header: the
// page size (offset 16, 1 standing for 65536) times the page count (offset
// 28). SQLite believes the count only while the version-valid-for number
// (offset 92) matches the change counter (offset 24), and else goes by the
// file's size; so does this. A database that declares more than the bound,
// more pages than the file holds, or more than its data (a sparse file)
// with the holes a sound one may have (holds_its_pages, with `log_bytes` of
// data in its log), is refused before a page is copied: the copy would write every declared page. A file that
// is no SQLite file at all is left to SQLite to name.
std::optional<NotCopied> vet_database(int fd, const struct stat& st, std::uint64_t log_bytes, bool english) {
  unsigned char h[100];
  ssize_t n;
  do {
    n = ::pread(fd, h, sizeof h, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0) return std::nullopt;
  std::uint64_t page_size = big_endian(h + 16, 2);
  if (page_size == 1) page_size = 65536;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
    log::line("older data: state.db has no valid page size (" + std::to_string(page_size) + "); left out as damaged.");
    return damaged(english);
  }
  const std::uint64_t pages = big_endian(h + 28, 4);
  const bool count_valid = pages != 0 && std::memcmp(h + 24, h + 92, 4) == 0;
  const std::uint64_t declared = count_valid ? pages * page_size : size;
  if (declared > kMaxTakenDatabaseBytes) {
    log::line("older data: state.db declares " + std::to_string(pages) + " pages of " + std::to_string(page_size) +
              " bytes, more than the " + mib_of(kMaxTakenDatabaseBytes) + " MiB taken; left out.");
    const std::string mib = mib_of(kMaxTakenDatabaseBytes);
    return NotCopied{english ? "declares more than " + mib + " MiB, left out" : "声明的大小超过 " + mib + " MiB，未复制",
                     true};
  }
  if (declared > size) {
    log::line("older data: state.db declares " + std::to_string(pages) + " pages of " + std::to_string(page_size) +
              " bytes, but the file holds " + std::to_string(size) + " bytes; left out as damaged.");
    return damaged(english);
  }
  const std::uint64_t held = data_held(fd, st.st_size, declared);
  if (!holds_its_pages(Pages(fd, static_cast<std::uint32_t>(page_size)), static_cast<std::uint32_t>(page_size),
                       declared / page_size, held + log_bytes)) {
    log::line("older data: state.db declares " + std::to_string(declared / page_size) + " pages of " +
              std::to_string(page_size) + " bytes, but the file holds data for " + std::to_string(held) +
              " bytes; left out as damaged.");
    return damaged(english);
  }
  return std::nullopt;
}

// Copies the regular file `from` into the new file `to` (0600, flushed).
// Only its data is read and written, so a sparse file costs what its data
// does; one larger than the bound is refused by its size before anything
// is written.
std::optional<NotCopied> copy_regular_file(const stdfs::path& from, const stdfs::path& to, const Bound& bound,
                                           const Vet& vet = {}) {
  // Non-blocking: a FIFO in the older folder must not hold the start up.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (!in && errno == ELOOP) return NotCopied{"a symbolic link", true};
  if (!in) return NotCopied{errno_text(errno)};
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return NotCopied{errno_text(errno)};
  if (!S_ISREG(st.st_mode)) return NotCopied{"not a regular file", true};
  if (static_cast<std::uint64_t>(st.st_size) > bound.max_bytes) {
    const std::string mib = mib_of(bound.max_bytes);
    return NotCopied{bound.english ? "larger than " + mib + " MiB, left out" : "超过 " + mib + " MiB，未复制", true};
  }
  if (vet)
    if (auto no = vet(in.get(), st)) return no;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return NotCopied{errno_text(errno)};
  auto failed = [&to](int err) {
    ::unlink(to.c_str());
    return std::optional<NotCopied>(NotCopied{errno_text(err)});
  };
  // Up to the size seen at the start: a file that grows meanwhile stays bounded.
  off_t size = st.st_size;
  char buf[65536];
  int err = 0;
  const int seek_err = each_data_stretch(in.get(), size, [&](off_t data, off_t hole) {
    for (off_t pos = data; pos < hole;) {
      const ssize_t n = ::pread(in.get(), buf, static_cast<std::size_t>(std::min<off_t>(sizeof buf, hole - pos)), pos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n == 0) size = pos;  // it shrank meanwhile
      if (n <= 0) return false;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(out.get(), buf + done, static_cast<std::size_t>(n - done), pos + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          err = errno;
          return false;
        }
        done += w;
      }
      pos += n;
    }
    return true;
  });
  if (err == 0) err = seek_err;
  if (err != 0) return failed(err);
  // The holes up to the end, without writing them.
  if (::ftruncate(out.get(), size) != 0) return failed(errno);
  if (::fsync(out.get()) != 0) return failed(errno);
  return std::nullopt;
}

// holds_its_pages for the copies of the database and its log.
bool copied_files_hold_their_pages(const stdfs::path& db, const stdfs::path& log, std::uint64_t page_size,
                                   std::uint64_t pages, std::uint64_t held) {
  if (held >= pages * page_size) return true;
  if (page_size < 512 || page_size > 65536) return false;
  UniqueFd db_fd(::open(db.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!db_fd) return false;
  Pages pages_of(db_fd.get(), static_cast<std::uint32_t>(page_size));
  UniqueFd log_fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (log_fd) pages_of.add_log(log_fd.get());
  return holds_its_pages(pages_of, static_cast<std::uint32_t>(page_size), pages, held);
}

// One consistent copy of the older database, with what its log still held,
// at `staged`. The older files are copied into `scratch` first, so the older
// folder is never opened for writing. Throws EngineError, whose text is one
// short reason in the language asked for; details go to the log.
void snapshot_database(const stdfs::path& older_dir, const stdfs::path& scratch, const stdfs::path& staged,
                       bool english) {
  const std::string log_name = std::string(kDatabase) + "-wal";
  for (const char* suffix : {"", "-wal"}) {
    const std::string name = std::string(kDatabase) + suffix;
    if (!present(older_dir / name)) continue;
    Vet vet;
    if (!*suffix) {
      const std::uint64_t log_bytes = data_held(older_dir / log_name);
      vet = [english, log_bytes](int fd, const struct stat& st) { return vet_database(fd, st, log_bytes, english); };
    }
    if (auto no = copy_regular_file(older_dir / name, scratch / name, {kMaxTakenDatabaseBytes, english}, vet))
      throw EngineError::storage(*suffix ? (english ? "its log " : "其日志 ") + name + ": " + no->why : no->why);
  }
  {
    sql::Connection src = sql::Connection::open((scratch / kDatabase).string(), SQLITE_OPEN_READWRITE);
    sql::Connection dst = sql::Connection::open(staged.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!b) dst.fail(sqlite3_extended_errcode(dst.handle()));
    // No page yet: the count the source has now, with what its log adds,
    // is bounded before any is written.
    int rc = sqlite3_backup_step(b, 0);
    const auto pragma = [&src](const char* sql) {
      sql::Statement st = src.prepare(sql);
      return st.step() ? static_cast<std::uint64_t>(std::max<std::int64_t>(st.integer(0).value_or(0), 0)) : 0;
    };
    const std::uint64_t page_size = pragma("PRAGMA page_size;");
    const std::uint64_t pages = static_cast<std::uint64_t>(std::max(sqlite3_backup_pagecount(b), 0));
    const std::uint64_t bytes = pages * page_size;
    if (rc == SQLITE_OK && bytes > kMaxTakenDatabaseBytes) {
      sqlite3_backup_finish(b);
      log::line("older data: state.db with its log holds " + std::to_string(bytes) + " bytes, more than the " +
                mib_of(kMaxTakenDatabaseBytes) + " MiB taken; left out.");
      const std::string mib = mib_of(kMaxTakenDatabaseBytes);
      throw EngineError::storage(english ? "larger than " + mib + " MiB, left out" : "超过 " + mib + " MiB，未复制");
    }
    // What the log declares is vetted as the header was, its freelist read
    // through the log: the copies in `scratch` kept the older files' holes.
    if (rc == SQLITE_OK) {
      const std::uint64_t held = data_held(scratch / kDatabase);
      if (!copied_files_hold_their_pages(scratch / kDatabase, scratch / log_name, page_size, pages,
                                         held + data_held(scratch / log_name))) {
        sqlite3_backup_finish(b);
        log::line("older data: state.db with its log declares " + std::to_string(pages) + " pages of " +
                  std::to_string(page_size) + " bytes, but the file holds data for " + std::to_string(held) +
                  " bytes; left out as damaged.");
        throw EngineError::storage(damaged(english).why);
      }
    }
    if (rc == SQLITE_OK) rc = sqlite3_backup_step(b, -1);
    const int finished = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) dst.fail(finished != SQLITE_OK ? finished : rc);
    sql::Statement check = dst.prepare("PRAGMA quick_check;");
    std::string verdict = check.step() ? check.text(0).value_or("") : "";
    if (verdict != "ok") {
      // The check's findings (up to a hundred lines) are for the log; the
      // user reads one reason.
      std::string findings;
      for (char ch : verdict.substr(0, 8192)) findings += ch == '\n' ? std::string("; ") : std::string(1, ch);
      log::line("older data: state.db failed its check and was left out: " + findings);
      throw EngineError::storage(damaged(english).why);
    }
  }
  // A closed, consistent database leaves no log behind; one left over means
  // the snapshot is not complete in the main file.
  std::error_code ec;
  const stdfs::path log = staged.string() + "-wal";
  if (present(log) && stdfs::file_size(log, ec) > 0) throw EngineError::storage("its snapshot kept a log");
  stdfs::remove(log, ec);
  stdfs::remove(staged.string() + "-shm", ec);
  stdfs::permissions(staged, stdfs::perms::owner_read | stdfs::perms::owner_write, ec);
}

// What one entry of the older folder left behind.
struct EntryFailures {
  std::size_t count = 0;
  std::string first;
  void add(const stdfs::path& item, const std::string& why) {
    if (count++ == 0) first = item.string() + ": " + why;
  }
};

// Copies the file or folder tree `from` to `to`, never over an existing
// name: a folder that is there already (the front end makes some before the
// engine opens) takes the files it lacks. Each file is written under
// `staging` and renamed into place, so none is ever seen half copied.
void copy_tree(const stdfs::path& from, const stdfs::path& to, const stdfs::path& rel, const stdfs::path& staging,
               const Bound& bound, std::size_t& serial, EntryFailures& failures) {
  std::error_code ec;
  const stdfs::file_status st = stdfs::symlink_status(from, ec);
  if (ec) return failures.add(rel, ec.message());
  if (stdfs::is_symlink(st)) return failures.add(rel, "a symbolic link");
  if (stdfs::is_directory(st)) {
    if (!present(to)) {
      if (::mkdir(to.c_str(), 0700) != 0) return failures.add(rel, errno_text(errno));
    } else if (!stdfs::is_directory(stdfs::symlink_status(to, ec))) {
      return failures.add(rel, "the data folder holds a file of that name");
    }
    stdfs::directory_iterator it(from, ec);
    if (ec) return failures.add(rel, ec.message());
    for (const stdfs::directory_entry& e : it) {
      const stdfs::path name = e.path().filename();
      copy_tree(e.path(), to / name, rel / name, staging, bound, serial, failures);
    }
    return;
  }
  if (present(to)) return;
  const stdfs::path temp = staging / ("f" + std::to_string(serial++));
  if (auto no = copy_regular_file(from, temp, bound)) return failures.add(rel, no->why);
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    failures.add(rel, errno_text(err));
  }
}

void copy_entries(const stdfs::path& older_dir, const stdfs::path& data_dir, const stdfs::path& staging,
                  std::int64_t now, bool english, OlderDataCopy& out) {
  const auto fail = [&out](std::string_view entry, const std::string& why) {
    out.failures.push_back(std::string(entry) + ": " + why);
  };
  const stdfs::path scratch = staging / "scratch";
  if (::mkdir(scratch.c_str(), 0700) != 0) return fail("staging folder", errno_text(errno));

  // The database and the settings: both staged, then both placed, so that a
  // failure leaves neither of them half taken over.
  bool have_db = false, have_settings = false, db_failed = false, settings_failed = false;
  if (present(older_dir / kDatabase)) {
    try {
      snapshot_database(older_dir, scratch, staging / kDatabase, english);
      rewrite_clipboard_image_paths((staging / kDatabase).string(), "/" + std::string(kOlderDataFolderName) + "/",
                                    "/" + std::string(kDataFolderName) + "/");
      have_db = true;
    } catch (const EngineError& e) {
      fail(kDatabase, e.text);
      db_failed = true;
    }
  }
  if (present(older_dir / kSettings)) {
    if (auto no = copy_regular_file(older_dir / kSettings, staging / kSettings, {kMaxConfigBytes, english})) {
      fail(kSettings, no->why);
      // A settings file that is not taken holds the database back no more.
      settings_failed = !no->refused;
    } else {
      have_settings = true;
    }
  }
  if (!db_failed && !settings_failed && have_settings &&
      ::rename((staging / kSettings).c_str(), (data_dir / kSettings).c_str()) != 0) {
    fail(kSettings, errno_text(errno));
    settings_failed = true;
  }
  if (!db_failed && !settings_failed && have_db &&
      ::rename((staging / kDatabase).c_str(), (data_dir / kDatabase).c_str()) != 0) {
    fail(kDatabase, errno_text(errno));
    db_failed = true;
    // Placed a moment ago: the settings alone would pass for a whole copy.
    if (have_settings) ::unlink((data_dir / kSettings).c_str());
  }
  if (db_failed && have_settings) fail(kSettings, english ? "not copied without the database" : "数据库未复制，故未复制");
  if (settings_failed && have_db)
    fail(kDatabase, english ? "not copied without the settings file" : "设置文件未复制，故未复制");
  const bool placed = !db_failed && !settings_failed;

  std::size_t serial = 0;
  for (const auto& [name, max_bytes] : kPlainEntries) {
    if (!present(older_dir / name)) continue;
    EntryFailures failures;
    copy_tree(older_dir / name, data_dir / name, name, staging, {max_bytes, english}, serial, failures);
    if (failures.count == 1) out.failures.push_back(failures.first);
    if (failures.count > 1)
      out.failures.push_back(std::string(name) + ": " + std::to_string(failures.count) + " items not copied, first " +
                             failures.first);
  }
  if (!placed) return;
  try {
    kv::fs::write_file_atomic((data_dir / kOlderDataMarker).string(), "migrated_at=" + std::to_string(now) + "\n");
    out.copied = true;
  } catch (const EngineError& e) {
    fail(kOlderDataMarker, e.text);
  }
}

}  // namespace

std::optional<std::string> older_data_folder_for(const std::string& data_dir) {
  stdfs::path dir = stdfs::path(data_dir).lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  if (dir.filename() != kDataFolderName || !dir.has_parent_path()) return std::nullopt;
  return (dir.parent_path() / kOlderDataFolderName).string();
}

OlderDataCopy copy_older_data(const std::string& data_dir, const std::string& older_dir, std::int64_t now_unix_secs,
                              bool english) {
  OlderDataCopy out;
  try {
    const stdfs::path data(data_dir), older(older_dir);
    if (present(data / kOlderDataMarker) || present(data / kDatabase) || present(data / kSettings) ||
        !present(older))
      return out;
    out.older_folder = older_dir;
    try {
      kv::fs::create_dirs(data_dir, 0700);
    } catch (const EngineError& e) {
      out.failures.push_back("data folder: " + e.text);
      return out;
    }
    std::string tmpl = (data / ".migration-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      out.failures.push_back("staging folder: " + errno_text(errno));
      return out;
    }
    const stdfs::path staging(tmpl);
    copy_entries(older, data, staging, now_unix_secs, english, out);
    std::error_code ec;
    stdfs::remove_all(staging, ec);
  } catch (const std::exception& e) {
    out.failures.push_back(std::string("older data: ") + e.what());
  }
  return out;
}

std::int64_t rewrite_clipboard_image_paths(const std::string& db_path, std::string_view from, std::string_view to) {
  sql::Connection conn = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE);
  // A database from before images were kept holds none to rewrite.
  bool has_table = false;
  {
    sql::Statement st = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'clipboard_history';");
    has_table = st.step();
  }
  if (!has_table || !clipboard_history_has_column(conn, "content_type")) return 0;
  // instr, not LIKE: the match is as exact as REPLACE, and "_" or "%" in a
  // fragment is no pattern.
  sql::Statement st = conn.prepare(
      "UPDATE clipboard_history SET content = REPLACE(content, ?1, ?2) "
      "WHERE content_type = 'image' AND instr(content, ?1) > 0;");
  st.bind(1, from).bind(2, to);
  st.run();
  return conn.changes();
}

}  // namespace kv::storage
