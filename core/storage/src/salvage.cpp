// Copies what still reads out of a damaged state database into a fresh one,
// row by row and table by table, skipping over the parts that fail.
#include "salvage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kv::storage {
namespace {

// Every table of the schema, markers first so that seeding after the copy
// sees which seeds the user had already had (and maybe deleted).
const char* const kTables[] = {"schema_meta",   "apps_cache",        "frecency_items", "query_bindings",
                               "user_aliases",  "clipboard_history", "user_snippets",  "user_bangs",
                               "currency_rates"};

// Read failures tolerated per table before the rest of it is given up.
constexpr int kMaxFaultsPerTable = 256;

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
};

struct Db {
  sqlite3* d = nullptr;
  ~Db() { sqlite3_close_v2(d); }
};

std::vector<std::string> columns_of(sqlite3* db, const char* table) {
  std::vector<std::string> out;
  Stmt st;
  const std::string sql = std::string("PRAGMA table_info(") + table + ")";  // fixed internal names only
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(st.s, 1);
    if (name) out.emplace_back(reinterpret_cast<const char*>(name));
  }
  return out;
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Copies one table; returns the rows added and counts the read faults met.
std::uint64_t copy_table(sqlite3* from, sqlite3* into, const char* table, std::uint64_t& faults) {
  // Only the columns both sides know: an older file may lack some.
  const std::vector<std::string> theirs = columns_of(from, table);
  std::vector<std::string> cols;
  for (const std::string& c : columns_of(into, table))
    for (const std::string& t : theirs)
      if (t == c) cols.push_back(c);
  if (cols.empty()) return 0;

  std::string list;
  std::string marks = "?1";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    list += ", " + quoted(cols[i]);
    marks += ", ?" + std::to_string(i + 2);
  }
  Stmt insert;
  const std::string insert_sql =
      std::string("INSERT OR IGNORE INTO ") + table + " (rowid" + list + ") VALUES (" + marks + ")";
  if (sqlite3_prepare_v2(into, insert_sql.c_str(), -1, &insert.s, nullptr) != SQLITE_OK) return 0;
  const std::string read_sql = std::string("SELECT rowid") + list + " FROM " + table + " WHERE rowid > ?1 ORDER BY rowid";

  std::uint64_t added = 0;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  std::int64_t skip = 1;
  int table_faults = 0;
  for (;;) {
    Stmt read;
    if (sqlite3_prepare_v2(from, read_sql.c_str(), -1, &read.s, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(read.s, 1, after);
      int rc;
      while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
        after = sqlite3_column_int64(read.s, 0);
        skip = 1;
        for (int i = 0; i < static_cast<int>(cols.size()) + 1; ++i)
          sqlite3_bind_value(insert.s, i + 1, sqlite3_column_value(read.s, i));
        if (sqlite3_step(insert.s) == SQLITE_DONE && sqlite3_changes(into) == 1) ++added;
        sqlite3_reset(insert.s);
        sqlite3_clear_bindings(insert.s);
      }
      if (rc == SQLITE_DONE) return added;
    }
    // Past the row that failed: first just past it, then ever further, so a
    // damaged stretch of the table is crossed in a few tries. Before any row
    // has read, the search starts over from the first usual row id.
    ++faults;
    if (++table_faults >= kMaxFaultsPerTable) break;
    if (after < 0) {
      after = 0;
      continue;
    }
    if (after > std::numeric_limits<std::int64_t>::max() - skip) break;
    after += skip;
    if (skip < std::numeric_limits<std::int64_t>::max() / 2) skip *= 2;
  }
  return added;
}

}  // namespace

SalvageReport salvage_rows(sql::Connection& into, const std::string& damaged_path) {
  SalvageReport report;
  // Only a regular file is read: opening a FIFO waits for a writer forever.
  if (struct stat st {}; ::stat(damaged_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return report;
  Db from;
  if (sqlite3_open_v2(damaged_path.c_str(), &from.d, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return report;
  sqlite3_busy_timeout(from.d, 1000);
  try {
    sql::Transaction tx(into);
    for (const char* table : kTables) {
      const std::uint64_t n = copy_table(from.d, into.handle(), table, report.read_faults);
      // The markers are copied but are no history of the user's.
      if (n > 0 && std::string_view(table) != "schema_meta") report.rows.emplace_back(table, n);
    }
    tx.commit();
  } catch (const EngineError&) {
    report.rows.clear();
  }
  return report;
}

std::string SalvageReport::line() const {
  std::string out = "[Tessarin] Recovered from the damaged state.db:";
  if (rows.empty()) out += " nothing";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += (i ? ", " : " ") + rows[i].first + " " + std::to_string(rows[i].second) + " rows";
  if (read_faults > 0) out += " (" + std::to_string(read_faults) + " unreadable places skipped)";
  return out + ".\n";
}

}  // namespace kv::storage
