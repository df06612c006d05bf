// Copies what still reads out of a damaged state database into a fresh one,
// row by row and table by table, skipping over the parts that fail.
#include "salvage.h"

#include "leaf_scan.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <map>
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

struct Column {
  std::string name;
  std::string type;  // declared, upper case
  bool not_null = false;
  bool has_default = false;
  int pk = 0;
};

std::vector<Column> column_info(sqlite3* db, const char* table) {
  std::vector<Column> out;
  Stmt st;
  const std::string sql = std::string("PRAGMA table_info(") + table + ")";  // fixed internal names only
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(st.s, 1);
    if (!name) continue;
    Column c;
    c.name = reinterpret_cast<const char*>(name);
    if (const auto* type = sqlite3_column_text(st.s, 2)) c.type = reinterpret_cast<const char*>(type);
    for (char& ch : c.type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.not_null = sqlite3_column_int(st.s, 3) != 0;
    c.has_default = sqlite3_column_type(st.s, 4) != SQLITE_NULL;
    c.pk = sqlite3_column_int(st.s, 5);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::string> columns_of(sqlite3* db, const char* table) {
  std::vector<std::string> out;
  for (Column& c : column_info(db, table)) out.push_back(std::move(c.name));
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
std::uint64_t copy_table(sqlite3* from, sqlite3* into, const char* table, std::uint64_t& faults,
                         bool& incomplete) {
  // Only the columns both sides know: an older file may lack some.
  const std::vector<std::string> theirs = columns_of(from, table);
  // The damaged file's schema does not read: its leaves may still.
  if (theirs.empty()) incomplete = true;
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
    incomplete = true;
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

// ---- rows read off the leaf pages ---------------------------------------------

// A table as stored in the damaged file: its columns in stored order (the
// file's own when its schema reads, else the new database's).
struct Shape {
  const char* table = nullptr;
  std::vector<Column> stored;
  std::size_t min_values = 0;  // fewer values: not a row of this table
  int alias = -1;              // the INTEGER PRIMARY KEY column, kept as the row id
};

Shape shape_of(sqlite3* from, sqlite3* into, const char* table) {
  Shape s;
  s.table = table;
  s.stored = column_info(from, table);
  if (s.stored.empty()) s.stored = column_info(into, table);
  int pks = 0;
  for (std::size_t i = 0; i < s.stored.size(); ++i) {
    const Column& c = s.stored[i];
    if (c.pk > 0) ++pks;
    if (c.pk == 1 && c.type == "INTEGER") s.alias = static_cast<int>(i);
    // Columns added later with a default may be missing from older rows.
    if (c.not_null && !c.has_default) s.min_values = i + 1;
  }
  if (pks != 1) s.alias = -1;
  return s;
}

bool fits(const Shape& s, const leaf_scan::Row& row) {
  using Kind = leaf_scan::Value::Kind;
  if (row.values.size() < s.min_values || row.values.size() > s.stored.size() || s.stored.empty()) return false;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    const Kind k = row.values[i].kind;
    const Column& c = s.stored[i];
    if (static_cast<int>(i) == s.alias) {
      if (k != Kind::Null) return false;  // stored as the row id
      continue;
    }
    if (k == Kind::Null) {
      if (c.not_null) return false;
      continue;
    }
    if (c.type == "TEXT" && k != Kind::Text) return false;
    if (c.type == "INTEGER" && k != Kind::Integer) return false;
    if (c.type == "REAL" && k != Kind::Real && k != Kind::Integer) return false;
  }
  return true;
}

// Inserts one row read off a leaf; true when it was added.
bool insert_row(sqlite3* into, const Shape& s, const std::vector<std::string>& theirs, const leaf_scan::Row& row) {
  std::string list = "rowid", marks = "?1";
  std::vector<const leaf_scan::Value*> values;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (static_cast<int>(i) == s.alias) continue;
    bool known = false;
    for (const std::string& t : theirs) known = known || t == s.stored[i].name;
    if (!known) continue;
    list += ", " + quoted(s.stored[i].name);
    values.push_back(&row.values[i]);
    marks += ", ?" + std::to_string(values.size() + 1);
  }
  Stmt st;
  const std::string sql = std::string("INSERT OR IGNORE INTO ") + s.table + " (" + list + ") VALUES (" + marks + ")";
  if (sqlite3_prepare_v2(into, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_int64(st.s, 1, row.rowid);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const leaf_scan::Value& v = *values[i];
    const int at = static_cast<int>(i) + 2;
    switch (v.kind) {
      case leaf_scan::Value::Kind::Null: sqlite3_bind_null(st.s, at); break;
      case leaf_scan::Value::Kind::Integer: sqlite3_bind_int64(st.s, at, v.i); break;
      case leaf_scan::Value::Kind::Real: sqlite3_bind_double(st.s, at, v.r); break;
      case leaf_scan::Value::Kind::Text:
        sqlite3_bind_text(st.s, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
      case leaf_scan::Value::Kind::Blob:
        sqlite3_bind_blob(st.s, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
  }
  return sqlite3_step(st.s) == SQLITE_DONE && sqlite3_changes(into) == 1;
}

// The largest damaged file whose pages are read into memory.
constexpr std::size_t kMaxLeafScanBytes = std::size_t{1} << 30;

// For tables whose rows did not all read through their b-tree: the rows
// on leaf pages that the tree no longer reaches. A leaf another sound tree
// owns is never taken; a leaf no tree reaches goes to the one damaged table
// its rows fit, and is left alone when several would fit.
std::map<std::string, std::uint64_t> recover_from_leaves(sqlite3* from, sqlite3* into, const std::string& path,
                                                         const std::vector<const char*>& damaged_tables,
                                                         std::uint64_t& faults) {
  std::map<std::string, std::uint64_t> added;
  if (damaged_tables.empty()) return added;
  const std::optional<leaf_scan::File> file = leaf_scan::File::read(path, kMaxLeafScanBytes);
  if (!file) return added;

  // Which tree reaches which page, as far as the schema still reads.
  std::map<std::uint32_t, std::string> owner;
  {
    bool damaged = false;
    for (std::uint32_t n : file->tree_pages(1, damaged)) owner[n] = "sqlite_schema";
    Stmt st;
    if (sqlite3_prepare_v2(from, "SELECT tbl_name, rootpage FROM sqlite_schema WHERE rootpage > 0", -1, &st.s,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st.s) == SQLITE_ROW) {
        const auto* name = sqlite3_column_text(st.s, 0);
        const auto root = static_cast<std::uint32_t>(sqlite3_column_int64(st.s, 1));
        if (!name) continue;
        for (std::uint32_t n : file->tree_pages(root, damaged)) owner.emplace(n, reinterpret_cast<const char*>(name));
      }
    }
  }

  std::vector<Shape> shapes;
  for (const char* t : damaged_tables) shapes.push_back(shape_of(from, into, t));
  std::map<std::string, std::vector<std::string>> theirs;
  for (const Shape& s : shapes) theirs[s.table] = columns_of(into, s.table);

  for (std::uint32_t page : file->table_leaves()) {
    const auto o = owner.find(page);
    const Shape* only = nullptr;
    if (o != owner.end()) {
      for (const Shape& s : shapes)
        if (o->second == s.table) only = &s;
      if (!only) continue;  // a sound table's, or the schema's
    }
    for (const leaf_scan::Row& row : file->rows(page, faults)) {
      const Shape* target = nullptr;
      if (only) {
        if (fits(*only, row)) target = only;
      } else {
        int fitting = 0;
        for (const Shape& s : shapes)
          if (fits(s, row)) {
            target = &s;
            ++fitting;
          }
        if (fitting != 1) target = nullptr;
      }
      if (!target) continue;
      if (insert_row(into, *target, theirs[target->table], row)) ++added[target->table];
    }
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
    std::map<std::string, std::uint64_t> copied;
    std::vector<const char*> incomplete;
    for (const char* table : kTables) {
      bool cut_short = false;
      copied[table] = copy_table(from.d, into.handle(), table, report.read_faults, cut_short);
      if (cut_short) incomplete.push_back(table);
    }
    // A damaged root or interior page hides whole stretches of a table whose
    // rows still sit intact on their leaf pages.
    for (const auto& [table, n] : recover_from_leaves(from.d, into.handle(), damaged_path, incomplete,
                                                      report.read_faults))
      copied[table] += n;
    for (const char* table : kTables) {
      // The markers are copied but are no history of the user's.
      if (copied[table] > 0 && std::string_view(table) != "schema_meta") report.rows.emplace_back(table, copied[table]);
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
