#include "kv/storage/older_data.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "kv/error.h"
#include "kv/fs.h"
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

// The largest file taken, and the language its refusal is told in.
struct Bound {
  std::uint64_t max_bytes = kUnbounded;
  bool english = true;
};

// Why a file did not come over.
struct NotCopied {
  std::string why;
  // The older file itself is not taken (its kind or its size): trying
  // again would change nothing.
  bool refused = false;
};

// Copies the regular file `from` into the new file `to` (0600, flushed).
// Only its data is read and written, so a sparse file costs what its data
// does; one larger than the bound is refused by its size before anything
// is written.
std::optional<NotCopied> copy_regular_file(const stdfs::path& from, const stdfs::path& to, const Bound& bound) {
  // Non-blocking: a FIFO in the older folder must not hold the start up.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (!in && errno == ELOOP) return NotCopied{"a symbolic link", true};
  if (!in) return NotCopied{errno_text(errno)};
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return NotCopied{errno_text(errno)};
  if (!S_ISREG(st.st_mode)) return NotCopied{"not a regular file", true};
  if (static_cast<std::uint64_t>(st.st_size) > bound.max_bytes) {
    const std::string mib = std::to_string(bound.max_bytes >> 20);
    return NotCopied{bound.english ? "larger than " + mib + " MiB, left out" : "超过 " + mib + " MiB，未复制", true};
  }
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out) return NotCopied{errno_text(errno)};
  auto failed = [&to](int err) {
    ::unlink(to.c_str());
    return std::optional<NotCopied>(NotCopied{errno_text(err)});
  };
  // Up to the size seen at the start: a file that grows meanwhile stays bounded.
  off_t size = st.st_size;
  char buf[65536];
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(in.get(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) return failed(errno);
    off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
    if (hole < 0) return failed(errno);
    hole = std::min(hole, size);
    for (off_t pos = data; pos < hole;) {
      const ssize_t n = ::pread(in.get(), buf, static_cast<std::size_t>(std::min<off_t>(sizeof buf, hole - pos)), pos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed(errno);
      if (n == 0) {  // it shrank meanwhile
        size = hole = pos;
        break;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(out.get(), buf + done, static_cast<std::size_t>(n - done), pos + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return failed(errno);
        done += w;
      }
      pos += n;
    }
    at = hole;
  }
  // The holes up to the end, without writing them.
  if (::ftruncate(out.get(), size) != 0) return failed(errno);
  if (::fsync(out.get()) != 0) return failed(errno);
  return std::nullopt;
}

// One consistent copy of the older database, with what its log still held,
// at `staged`. The older files are copied into `scratch` first, so the older
// folder is never opened for writing. Throws EngineError.
void snapshot_database(const stdfs::path& older_dir, const stdfs::path& scratch, const stdfs::path& staged) {
  for (const char* suffix : {"", "-wal"}) {
    const std::string name = std::string(kDatabase) + suffix;
    if (!present(older_dir / name)) continue;
    if (auto no = copy_regular_file(older_dir / name, scratch / name, {}))
      throw EngineError::storage(*suffix ? "its log " + name + ": " + no->why : no->why);
  }
  {
    sql::Connection src = sql::Connection::open((scratch / kDatabase).string(), SQLITE_OPEN_READWRITE);
    sql::Connection dst = sql::Connection::open(staged.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!b) dst.fail(sqlite3_extended_errcode(dst.handle()));
    const int rc = sqlite3_backup_step(b, -1);
    const int finished = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) dst.fail(finished != SQLITE_OK ? finished : rc);
    sql::Statement check = dst.prepare("PRAGMA quick_check;");
    const std::string verdict = check.step() ? check.text(0).value_or("") : "";
    if (verdict != "ok") throw EngineError::storage("damaged (quick_check: " + verdict + ")");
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
      snapshot_database(older_dir, scratch, staging / kDatabase);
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
  if (db_failed && have_settings) fail(kSettings, "not copied without the database");
  if (settings_failed && have_db) fail(kDatabase, "not copied without the settings file");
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
