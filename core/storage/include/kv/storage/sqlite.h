// A small RAII layer over the SQLite C interface: connection, prepared
// statement with bound parameters and typed column reads, and a transaction
// guard that rolls back when it is left without commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kv/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kv::storage::sql {

// A storage error that also keeps SQLite's primary result code, so that an
// opener can tell a damaged file from a busy or unreadable one.
struct SqliteError : EngineError {
  int code = 0;
  SqliteError(int rc, std::string text) : EngineError(Kind::Storage, std::move(text)), code(rc) {}
  // SQLITE_CORRUPT or SQLITE_NOTADB.
  bool is_corruption() const;
  // Another connection holds a lock (SQLITE_BUSY, SQLITE_LOCKED).
  bool is_busy() const;
  // SQLITE_FULL: the disk (or the file system's quota) has no room.
  bool is_disk_full() const;
};

class Statement;

class Connection {
 public:
  // Opens the file at `path` with sqlite3_open_v2 `flags`, never as a URI;
  // throws SqliteError.
  static Connection open(const std::string& path, int flags);
  Connection() = default;
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  void set_busy_timeout(int ms);
  // Whether the last connection to close folds the log into the file and
  // deletes it (SQLite's default: true).
  void set_checkpoint_on_close(bool on);
  // Runs one or more statements without parameters; throws SqliteError.
  void exec(const char* sql);
  Statement prepare(std::string_view sql);
  bool in_transaction() const;
  std::int64_t changes() const;
  [[noreturn]] void fail(int rc) const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are 1-based, as in "?1".
  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, std::uint32_t v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, bool v) = delete;

  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // True when a row is ready, false when done; throws SqliteError.
  bool step();
  // Steps to the end, ignoring any rows.
  void run();
  void reset();

  // Typed reads of the current row (0-based columns): nullopt when the stored
  // value does not have the expected storage class. Text comes back as valid
  // UTF-8, each invalid sequence replaced by U+FFFD.
  std::optional<std::string> text(int col) const;
  std::optional<std::int64_t> integer(int col) const;
  // INTEGER in 0..4294967295.
  std::optional<std::uint32_t> count(int col) const;
  // REAL or INTEGER.
  std::optional<double> real(int col) const;

 private:
  friend class Connection;
  Statement(const Connection* c, sqlite3_stmt* s) : conn_(c), stmt_(s) {}
  const Connection* conn_;
  sqlite3_stmt* stmt_;
};

// "BEGIN IMMEDIATE" on construction (the write lock is taken at once, waiting
// the busy timeout for it); "ROLLBACK" on destruction unless committed (a
// failing rollback is ignored).
class Transaction {
 public:
  explicit Transaction(Connection& c);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();
  void rollback() noexcept;

 private:
  Connection& conn_;
  bool open_ = true;
};

}  // namespace kv::storage::sql
