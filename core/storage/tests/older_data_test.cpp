// The one-time copy of the older installation's data folder: what comes over,
// what is rewritten, what is never overwritten, and every failure said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kv/log.h"
#include "kv/storage/config.h"
#include "kv/storage/older_data.h"
#include "kv/storage/sqlite.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;
namespace stdfs = std::filesystem;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// An older database in write-ahead mode whose last rows live only in its log.
void make_older_database(const std::string& path, const std::string& base) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, "PRAGMA journal_mode=WAL;");
  exec(db,
       "CREATE TABLE clipboard_history(id INTEGER PRIMARY KEY, content TEXT, content_type TEXT);"
       "INSERT INTO clipboard_history(content, content_type) VALUES ('" + base +
           "/com.kelvane.app/clipboard_images/a.png', 'image');");
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  exec(db, "PRAGMA wal_autocheckpoint=0;");
  exec(db,
       "INSERT INTO clipboard_history(content, content_type) VALUES ('" + base +
           "/com.kelvane.app/clipboard_images/b.png', 'image'), ('notes in /com.kelvane.app/ stay', 'text');");
  sqlite3_close(db);
}

std::vector<std::string> clipboard_rows(const std::string& path) {
  std::vector<std::string> out;
  auto conn = sql::Connection::open(path, SQLITE_OPEN_READONLY);
  auto st = conn.prepare("SELECT content FROM clipboard_history ORDER BY id;");
  while (st.step()) out.push_back(st.text(0).value_or(""));
  return out;
}

enum Entry : unsigned {
  Config = 1, Db = 2, Ignore = 4, Images = 8, Index = 16, CorruptDb = 32, FifoConfig = 64, FifoImage = 128,
  PastBounds = 256,  // a sparse config.toml and ignore one byte past their readers' bounds
  AtBounds = 512,    // exactly at them
};

// A file of `size` bytes that are all a hole, but for `data` at its start
// and at its end.
void sparse_file(const std::string& path, off_t size, const std::string& data = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), size - static_cast<off_t>(data.size())),
            static_cast<ssize_t>(data.size()));
  ::close(fd);
}

// While set, the file system cannot tell holes from data: SEEK_DATA and
// SEEK_HOLE fail with EINVAL, as on some network and FUSE file systems.
std::atomic<bool> g_no_seek_data{false};

}  // namespace

// Stands in for the C library's lseek in this test program.
extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept {
  if (g_no_seek_data.load() && (whence == SEEK_DATA || whence == SEEK_HOLE)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<off_t>(::syscall(SYS_lseek, fd, offset, whence));
}

TEST(OlderData, CopyTable) {
  const std::string marker(kOlderDataMarker);
  struct Case {
    const char* name;
    unsigned older;                   // entries of the older folder
    bool older_missing;               // no older folder at all
    std::vector<std::string> before;  // in the data folder before ("x/" a folder)
    bool copied;
    std::vector<std::string> failures;
    std::set<std::string> after;      // the data folder's entries afterwards
  };
  const std::vector<Case> cases = {
      {"everything", Config | Db | Ignore | Images | Index, false, {}, true, {},
       {"config.toml", "state.db", "ignore", "clipboard_images", "index", marker}},
      {"settings already there", Config | Db | Ignore, false, {"config.toml"}, false, {}, {"config.toml"}},
      {"database already there", Config | Db | Ignore, false, {"state.db"}, false, {}, {"state.db"}},
      {"marker present", Config | Db | Ignore, false, {marker}, false, {}, {marker}},
      {"no older folder", 0, true, {}, false, {}, {}},
      {"some entries missing", Config | Ignore, false, {}, true, {}, {"config.toml", "ignore", marker}},
      {"existing entry kept", Config | Db | Ignore, false, {"ignore"}, true, {},
       {"config.toml", "state.db", "ignore", marker}},
      // The front end makes these two before the engine opens.
      {"folders made before", Db | Images | Index, false, {"clipboard_images/", "index/CACHEDIR.TAG"}, true, {},
       {"state.db", "clipboard_images", "index", marker}},
      {"database copy fails", Config | CorruptDb | Ignore | Images, false, {}, false,
       {"state.db: file is not a database", "config.toml: not copied without the database"},
       {"ignore", "clipboard_images"}},
      // A settings file that is never taken holds the user's database back no more.
      {"settings not a regular file", FifoConfig | Db | Ignore, false, {}, true, {"config.toml: not a regular file"},
       {"state.db", "ignore", marker}},
      {"settings and ignore past their bounds", PastBounds | Db | Images, false, {}, true,
       {"config.toml: larger than 1 MiB, left out", "ignore: larger than 1 MiB, left out"},
       {"state.db", "clipboard_images", marker}},
      {"settings past its bound, no database", PastBounds, false, {}, true,
       {"config.toml: larger than 1 MiB, left out", "ignore: larger than 1 MiB, left out"}, {marker}},
      {"settings and ignore at their bounds", AtBounds | Db, false, {}, true, {},
       {"config.toml", "state.db", "ignore", marker}},
      {"plain entries fail", Config | Db | Images | FifoImage | Index, false, {"index"}, true,
       {"clipboard_images/pipe.png: not a regular file", "index: the data folder holds a file of that name"},
       {"config.toml", "state.db", "clipboard_images", "index", marker}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string data = base / "com.tessarin.app", older = base / "com.kelvane.app";
    if (!c.older_missing) stdfs::create_directories(older);
    if (c.older & Config) write_file(older + "/config.toml", "hotkey_key_code = 49\n");
    if (c.older & FifoConfig) {
      ASSERT_EQ(::mkfifo((older + "/config.toml").c_str(), 0600), 0);
    }
    if (c.older & Db) make_older_database(older + "/state.db", base.path());
    if (c.older & CorruptDb) write_file(older + "/state.db", std::string(4096, 'x'));
    if (c.older & Ignore) write_file(older + "/ignore", "old rules\n");
    if (c.older & (PastBounds | AtBounds)) {
      const off_t past = (c.older & PastBounds) ? 1 : 0;
      sparse_file(older + "/config.toml", static_cast<off_t>(kMaxConfigBytes) + past);
      sparse_file(older + "/ignore", static_cast<off_t>(kv::fs::kMaxIgnoreFileBytes) + past);
    }
    if (c.older & Images) write_file(older + "/clipboard_images/a.png", "png a");
    if (c.older & FifoImage) {
      ASSERT_EQ(::mkfifo((older + "/clipboard_images/pipe.png").c_str(), 0600), 0);
    }
    if (c.older & Index) write_file(older + "/index/file_index.bin", "idx");
    for (const std::string& f : c.before) {
      if (f.ends_with("/")) stdfs::create_directories(data + "/" + f);
      else write_file(data + "/" + f, "new " + f);
    }

    const OlderDataCopy r = copy_older_data(data, older, kT);
    EXPECT_EQ(r.copied, c.copied);
    EXPECT_EQ(r.failures, c.failures);
    // The older folder is named only when a copy ran.
    const bool ran = c.copied || !c.failures.empty();
    EXPECT_EQ(r.older_folder, ran ? older : "");
    EXPECT_EQ(exists(data) ? entries(data) : std::set<std::string>{}, c.after);  // no staging folder, no -wal/-shm
    for (const std::string& f : c.before) {
      if (!f.ends_with("/")) {
        EXPECT_EQ(slurp(data + "/" + f), "new " + f) << f;  // never overwritten
      }
    }
    if (c.copied) {
      EXPECT_EQ(slurp(data + "/" + marker), "migrated_at=1700000000\n");
    }
    if (c.copied && (c.older & Db)) {
      // One consistent snapshot, with the rows that lived only in the log,
      // and the image paths moved into the data folder.
      EXPECT_EQ(clipboard_rows(data + "/state.db"),
                (std::vector<std::string>{base.path() + "/com.tessarin.app/clipboard_images/a.png",
                                          base.path() + "/com.tessarin.app/clipboard_images/b.png",
                                          "notes in /com.kelvane.app/ stay"}));
      EXPECT_EQ(mode_of(data + "/state.db"), 0600u);
    }
    if (c.older & Images && exists(data + "/clipboard_images")) {
      EXPECT_EQ(slurp(data + "/clipboard_images/a.png"), "png a");
    }
    if (c.older & Index && c.copied) {
      EXPECT_EQ(exists(data + "/index/file_index.bin"), std::find(c.before.begin(), c.before.end(), "index") ==
                                                            c.before.end());
    }
    // The older folder is only read.
    if (c.older & Db) {
      EXPECT_TRUE(exists(older + "/state.db-wal"));
    }
  }
}

namespace {

// How database_declaring shapes the file beyond its header's page count.
struct Shape {
  std::uint32_t page_size = 4096;
  // The version-valid-for number (offset 92) no longer matches the change
  // counter (offset 24): the page count is not believed.
  bool stale_count = false;
  // The file's rest past what SQLite wrote is written data, not a hole.
  bool rest_written = false;
  // Many free pages, zero-filled by a secure delete and then made holes, as
  // a copy that makes holes of zeros leaves them.
  bool free_pages_as_holes = false;
  // The header claims as many free pages (offset 36); none are listed.
  std::uint32_t claimed_free = 0;
  // With claimed_free: one trunk page past what SQLite wrote lists itself as
  // the next trunk and a hole as each of its leaves.
  bool looping_trunk = false;
};

// A database in the rollback-journal mode holding a few rows, whose header
// then declares `pages` pages (0: as SQLite wrote it), in a file of `size`
// bytes (0: as written; more: the rest a hole, or written).
void database_declaring(const std::string& path, std::uint32_t pages, off_t size, const Shape& shape = {}) {
  {
    auto conn = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    conn.exec(("PRAGMA page_size = " + std::to_string(shape.page_size) +
               "; CREATE TABLE user_aliases(alias TEXT, target TEXT);"
               "INSERT INTO user_aliases VALUES ('a', 'app:a'), ('b', 'app:b');")
                  .c_str());
    if (shape.free_pages_as_holes) {
      conn.exec("CREATE TABLE gone(v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO gone SELECT printf('%.3000c', 'x') FROM n;"
                "PRAGMA secure_delete = ON; DELETE FROM gone;");
    }
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (pages != 0) {
    // The count is believed while the version-valid-for number matches the
    // change counter, as SQLite wrote them.
    const unsigned char count[4] = {static_cast<unsigned char>(pages >> 24), static_cast<unsigned char>(pages >> 16),
                                    static_cast<unsigned char>(pages >> 8), static_cast<unsigned char>(pages)};
    ASSERT_EQ(::pwrite(fd, count, 4, 28), 4);
  }
  if (shape.stale_count) {
    unsigned char counter[4];
    ASSERT_EQ(::pread(fd, counter, 4, 24), 4);
    ++counter[3];
    ASSERT_EQ(::pwrite(fd, counter, 4, 92), 4);
  }
  if (size != 0) {
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    if (shape.rest_written) {
      const std::string rest(static_cast<std::size_t>(size - st.st_size), '\xA5');
      ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), st.st_size), static_cast<ssize_t>(rest.size()));
    }
  }
  if (shape.claimed_free != 0) {
    const auto be = [](std::uint32_t v) {
      return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
    };
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    std::string list = be(0) + be(shape.claimed_free);
    if (shape.looping_trunk) {
      const std::uint32_t trunk = 3, page = shape.page_size;
      ASSERT_GE(st.st_size, off_t{trunk} * page);
      std::string t = be(trunk) + be(page / 4 - 2);
      while (t.size() < page) t += be(trunk + 1);
      ASSERT_EQ(::pwrite(fd, t.data(), t.size(), off_t{trunk - 1} * page), static_cast<ssize_t>(t.size()));
      list = be(trunk) + be(shape.claimed_free);
    }
    ASSERT_EQ(::pwrite(fd, list.data(), 8, 32), 8);
  }
  if (shape.free_pages_as_holes) {
    const std::string bytes = slurp(path);
    const std::size_t page = shape.page_size;
    std::size_t holes = 0;
    for (std::size_t at = 0; at + page <= bytes.size(); at += page) {
      if (bytes.compare(at, page, std::string(page, '\0')) != 0) continue;
      ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                            static_cast<off_t>(page)),
                0);
      ++holes;
    }
    ASSERT_GE(holes, 250u);
  }
  ::close(fd);
}

// Makes the write-ahead log at `wal` declare a database of `pages` pages,
// `claimed_free` of them free when given: the header of its copies of page
// 1 and its last commit say so, and the
// checksums are mended so that SQLite believes it. The main file's own
// header is left as it was.
void log_declaring(const std::string& wal, std::uint32_t pages, std::uint32_t claimed_free = 0) {
  std::string b = slurp(wal);
  const auto u32 = [&b](std::size_t at, bool big = true) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= std::uint32_t{static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)])} << (big ? 24 - 8 * i : 8 * i);
    return v;
  };
  const auto put = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  const bool big = (u32(0) & 1) != 0;  // the order the checksums read words in
  const std::size_t page_size = u32(8), frame = 24 + page_size;
  std::size_t commit = 0, first_pages = 0;
  for (std::size_t at = 32; at + frame <= b.size(); at += frame) {
    if (u32(at + 4) != 0) commit = at;
    if (u32(at) == 1) {
      ++first_pages;
      put(at + 24 + 28, pages);
      if (claimed_free != 0) put(at + 24 + 36, claimed_free);
      b.replace(at + 24 + 92, 4, b.substr(at + 24 + 24, 4));  // the count is valid for this version
    }
  }
  ASSERT_NE(commit, 0u) << "no commit in the log";
  ASSERT_NE(first_pages, 0u) << "no page 1 in the log";
  put(commit + 4, pages);
  // Each frame's checksum goes on from the one before it (the header's for
  // the first) over the frame header's first 8 bytes and the page.
  std::uint32_t s0 = u32(24), s1 = u32(28);
  const auto sum = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; i += 8) {
      s0 += u32(i, big) + s1;
      s1 += u32(i + 4, big) + s0;
    }
  };
  for (std::size_t at = 32; at + frame <= b.size(); at += frame) {
    sum(at, 8);
    sum(at + 24, page_size);
    put(at + 16, s0);
    put(at + 20, s1);
  }
  write_file(wal, b);
}

// While it lives, no file the process writes grows past `bytes`: a copy
// that writes what a header declares fails instead of filling the disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit r = old_;
    r.rlim_cur = std::min(bytes, old_.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &r);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace

// An older database is taken only when what its header declares fits the
// file and the bound, checked before anything is copied: a header declaring
// 2 GiB of pages over a small or sparse file is refused without a page
// written. The user reads one short reason in the chosen language; what
// SQLite's check found goes to the log only.
TEST(OlderData, AnOlderDatabaseIsSizedByItsHeaderBeforeAnythingIsCopied) {
  constexpr std::uint32_t k2GiBOfPages = (std::uint32_t{2} << 30) / 4096;
  constexpr std::uint32_t k1000MiBOfPages = (std::uint32_t{1000} << 20) / 4096;
  constexpr off_t k1000MiB = off_t{1000} << 20;
  struct Case {
    const char* name;
    std::uint32_t pages;
    off_t size;
    bool in_log;  // the pages declared by its log's page 1 and last commit
    bool english;
    std::vector<std::string> failures;
    std::string logged;  // in one log line
    Shape shape = {};
    std::uint32_t log_claims_free = 0;  // with in_log: the free pages its page 1 claims
  };
  const std::vector<Case> cases = {
      {"a sound database", 0, 0, false, true, {}, ""},
      {"a sound database with its log", 0, 0, true, true, {}, ""},
      {"2 GiB declared over a small file", k2GiBOfPages, 0, false, true,
       {"state.db: declares more than 1024 MiB, left out"},
       "older data: state.db declares 524288 pages of 4096 bytes, more than the 1024 MiB taken; left out."},
      {"2 GiB declared over a small file, in Chinese", k2GiBOfPages, 0, false, false,
       {"state.db: 声明的大小超过 1024 MiB，未复制", "config.toml: 数据库未复制，故未复制"}, "declares 524288 pages"},
      {"2 GiB declared over a 2 GiB file that is a hole but for its start", k2GiBOfPages, off_t{2} << 30, false, true,
       {"state.db: larger than 1024 MiB, left out"}, ""},
      {"2 GiB declared by its log", k2GiBOfPages, 0, true, true,
       {"state.db: larger than 1024 MiB, left out"},
       "older data: state.db with its log holds 2147483648 bytes, more than the 1024 MiB taken; left out."},
      {"more pages declared than the file holds", 1000, 0, false, true, {"state.db: damaged, left out"},
       "older data: state.db declares 1000 pages of 4096 bytes, but the file holds 8192 bytes; left out as damaged."},
      {"pages no table uses", 512, off_t{2} << 20, false, true, {"state.db: damaged, left out"},
       "older data: state.db failed its check and was left out: ", {.rest_written = true}},
      {"pages no table uses, in Chinese", 512, off_t{2} << 20, false, false,
       {"state.db: 已损坏，未复制", "config.toml: 数据库未复制，故未复制"}, "is never used", {.rest_written = true}},
      // The copy would write every page declared: a sparse file is sized by
      // its data.
      {"1000 MiB declared over a 1000 MiB file that is a hole but for its start", k1000MiBOfPages, k1000MiB, false,
       true, {"state.db: damaged, left out"},
       "older data: state.db declares 256000 pages of 4096 bytes, but the file holds data for "},
      {"a 1000 MiB file that is a hole but for its start, its count not believed", k1000MiBOfPages, k1000MiB, false,
       true, {"state.db: damaged, left out"},
       "older data: state.db declares 256000 pages of 4096 bytes, but the file holds data for ",
       {.stale_count = true}},
      {"1000 MiB declared by its log", k1000MiBOfPages, 0, true, true, {"state.db: damaged, left out"},
       "older data: state.db with its log declares 256000 pages of 4096 bytes, but the file holds data for "},
      // Holes stand only for the free pages the freelist lists, however
      // many the header claims.
      {"1000 MiB declared over a sparse file, all but two pages claimed free", k1000MiBOfPages, k1000MiB, false,
       true, {"state.db: damaged, left out"},
       "older data: state.db declares 256000 pages of 4096 bytes, but the file holds data for ",
       {.claimed_free = k1000MiBOfPages - 2}},
      {"1000 MiB declared over a sparse file, a looping trunk listing one hole again and again", k1000MiBOfPages,
       k1000MiB, false, true, {"state.db: damaged, left out"},
       "older data: state.db declares 256000 pages of 4096 bytes, but the file holds data for ",
       {.claimed_free = k1000MiBOfPages - 2, .looping_trunk = true}},
      {"1000 MiB declared by its log, all but two pages claimed free", k1000MiBOfPages, 0, true, true,
       {"state.db: damaged, left out"},
       "older data: state.db with its log declares 256000 pages of 4096 bytes, but the file holds data for ",
       {}, k1000MiBOfPages - 2},
      // Free pages may be holes in a sound file.
      {"free pages that are holes", 0, 0, false, true, {}, "", {.free_pages_as_holes = true}},
      // SQLite goes by the file's size then, and so does the copy.
      {"more pages declared than the file holds, the count not believed", 1000, 0, false, true, {}, "",
       {.stale_count = true}},
      // 1 stands for 65536 in the page size field.
      {"a sound database of 64 KiB pages", 0, 0, false, true, {}, "", {.page_size = 65536}},
      {"more pages declared than the file holds, of 64 KiB pages", 1000, 0, false, true,
       {"state.db: damaged, left out"},
       "older data: state.db declares 1000 pages of 65536 bytes, but the file holds 131072 bytes; left out as damaged.",
       {.page_size = 65536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string data = base / "com.tessarin.app", older = base / "com.kelvane.app";
    stdfs::create_directories(older);
    if (c.in_log) {
      make_older_database(older + "/state.db", base.path());
      {
        // A schema change: page 1 in the log too.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((older + "/state.db").c_str(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        exec(db, "PRAGMA wal_autocheckpoint=0; CREATE TABLE user_aliases(alias TEXT, target TEXT);");
        sqlite3_close(db);
      }
      if (c.pages != 0) log_declaring(older + "/state.db-wal", c.pages, c.log_claims_free);
    } else {
      database_declaring(older + "/state.db", c.pages, c.size, c.shape);
    }
    // The settings wait for the database: a note in Chinese says so in Chinese too.
    if (!c.english) write_file(older + "/config.toml", "panel_width = 777\n");
    std::vector<std::string> log;
    OlderDataCopy r;
    struct rusage before {}, after {};
    {
      kv::log::Listening listening([&log](std::string_view line) { log.emplace_back(line); });
      FileSizeLimit limit(rlim_t{64} << 20);
      ::getrusage(RUSAGE_THREAD, &before);
      r = copy_older_data(data, older, kT, c.english);
      ::getrusage(RUSAGE_THREAD, &after);
    }
    EXPECT_EQ(r.failures, c.failures);
    // Blocks of 512 bytes written: no copy of declared pages the files do
    // not hold.
    EXPECT_LT(after.ru_oublock - before.ru_oublock, 16 << 11);
    EXPECT_EQ(r.copied, c.failures.empty());
    // Refused: nothing of it in the data folder, no staging left behind.
    const std::set<std::string> placed = {"state.db", std::string(kOlderDataMarker)};
    EXPECT_EQ(entries(data), c.failures.empty() ? placed : std::set<std::string>{});
    if (!c.logged.empty()) {
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(c.logged) != l.npos; }),
                1)
          << ::testing::PrintToString(log);
    }
  }
}

// Without the marker a failed copy leaves the way open: once the new
// database and settings are gone, the next opening copies again. With it,
// the older data never comes back.
TEST(OlderData, FailedCopyCanBeTriedAgainAndTheMarkerStopsLaterCopies) {
  TempDir base;
  const std::string data = base / "com.tessarin.app", older = base / "com.kelvane.app";
  write_file(older + "/config.toml", "x = 1\n");
  write_file(older + "/state.db", std::string(4096, 'x'));
  OlderDataCopy r = copy_older_data(data, older, kT);
  EXPECT_FALSE(r.copied);
  EXPECT_FALSE(exists(data + "/config.toml"));  // not placed without the database
  stdfs::remove(older + "/state.db");
  make_older_database(older + "/state.db", base.path());
  r = copy_older_data(data, older, kT);
  EXPECT_TRUE(r.copied);
  EXPECT_TRUE(r.failures.empty());
  EXPECT_TRUE(exists(data + "/state.db"));
  // The user empties the data folder: the marker keeps the older data out.
  stdfs::remove(data + "/state.db");
  stdfs::remove(data + "/config.toml");
  r = copy_older_data(data, older, kT);
  EXPECT_FALSE(r.copied);
  EXPECT_EQ(r.older_folder, "");
  EXPECT_FALSE(exists(data + "/state.db"));
}

// A sparse file comes over as sparse as it was: its data, not its size,
// is what the start pays for.
TEST(OlderData, FilesComeOverWithTheirHoles) {
  TempDir base;
  const std::string data = base / "com.tessarin.app", older = base / "com.kelvane.app";
  const off_t size = off_t{16} << 20;
  const std::vector<std::string> files = {"index/file_index.bin", "clipboard_images/a.png"};
  for (const std::string& f : files) sparse_file(older + "/" + f, size, "data at both ends");
  const OlderDataCopy r = copy_older_data(data, older, kT);
  EXPECT_TRUE(r.copied);
  EXPECT_TRUE(r.failures.empty());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    struct stat st {};
    ASSERT_EQ(::stat((data + "/" + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(st.st_blocks * 512, off_t{1} << 20);
    EXPECT_TRUE(slurp(data + "/" + f) == slurp(older + "/" + f));
  }
}

// Where the file system cannot tell holes from data, every file comes over
// whole, as if it had none.
TEST(OlderData, WhereHolesCannotBeToldFilesComeOverWhole) {
  TempDir base;
  const std::string data = base / "com.tessarin.app", older = base / "com.kelvane.app";
  stdfs::create_directories(older);
  make_older_database(older + "/state.db", base.path());
  write_file(older + "/config.toml", "hotkey_key_code = 49\n");
  const std::vector<std::string> files = {"index/file_index.bin", "clipboard_images/a.png"};
  for (const std::string& f : files) sparse_file(older + "/" + f, off_t{1} << 20, "data at both ends");
  g_no_seek_data = true;
  const OlderDataCopy r = copy_older_data(data, older, kT);
  g_no_seek_data = false;
  EXPECT_TRUE(r.copied);
  EXPECT_EQ(r.failures, std::vector<std::string>{});
  EXPECT_EQ(clipboard_rows(data + "/state.db").size(), 3u);
  EXPECT_EQ(slurp(data + "/config.toml"), "hotkey_key_code = 49\n");
  for (const std::string& f : files) EXPECT_TRUE(slurp(data + "/" + f) == slurp(older + "/" + f)) << f;
}

TEST(OlderData, RewriteTouchesOnlyImageRowsAndBindsItsFragments) {
  TempDir base;
  const std::string db = base / "state.db";
  {
    auto conn = sql::Connection::open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    conn.exec(
        "CREATE TABLE clipboard_history(id INTEGER PRIMARY KEY, content TEXT, content_type TEXT);"
        "INSERT INTO clipboard_history(content, content_type) VALUES"
        " ('/x/it''s/a.png', 'image'), ('/x/it''s/b.txt', 'text'), ('/y/a.png', 'image'),"
        " ('/x/IT''S/c.png', 'image'), ('/x/it_s/d.png', 'image');");
  }
  EXPECT_EQ(rewrite_clipboard_image_paths(db, "/it's/", "/new'; DROP TABLE clipboard_history;--/"), 1);
  EXPECT_EQ(clipboard_rows(db), (std::vector<std::string>{"/x/new'; DROP TABLE clipboard_history;--/a.png",
                                                          "/x/it's/b.txt", "/y/a.png", "/x/IT'S/c.png",
                                                          "/x/it_s/d.png"}));
  // A database missing, or older than the kept images: said, or nothing to do.
  EXPECT_THROW(rewrite_clipboard_image_paths(base / "missing.db", "a", "b"), sql::SqliteError);
  EXPECT_FALSE(exists(base / "missing.db"));  // never created
  {
    auto conn = sql::Connection::open(base / "text-only.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    conn.exec("CREATE TABLE clipboard_history(id INTEGER PRIMARY KEY, content TEXT);");
  }
  EXPECT_EQ(rewrite_clipboard_image_paths(base / "text-only.db", "a", "b"), 0);
}

TEST(OlderData, OlderFolderOnlyBesideTheProductsDataFolder) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/b/com.tessarin.app", "/b/com.kelvane.app"},
      {"/b/com.tessarin.app/", "/b/com.kelvane.app"},
      {"/b/x/../com.tessarin.app", "/b/com.kelvane.app"},
      {"/b/data", std::nullopt},
      {"/b/com.tessarin.app.old", std::nullopt},
      {"com.tessarin.app", std::nullopt},
  };
  for (const auto& [data, older] : cases) EXPECT_EQ(older_data_folder_for(data), older) << data;
}
