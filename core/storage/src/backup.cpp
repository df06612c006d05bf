// The backup document: export of settings, ignore rules, aliases, snippets
// and web shortcuts, and its all-or-nothing import.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "config_internal.h"
#include "doc.h"
#include "kv/fs.h"
#include "kv/storage/state_db.h"
#include "kv/text.h"

namespace kv::storage {
namespace {

using doc::Field;
using doc::Node;

struct BackupDoc {
  UserConfigFile config;
  std::uint32_t backup_version = 0;
  std::string ignore_rules;
  std::vector<UserAliasRecord> aliases;
  std::vector<SnippetRecord> snippets;
  std::vector<WebBangRecord> bangs;
};

UserAliasRecord read_alias_pair(const Node& n) {
  if (n.type != Node::Type::Array) doc::invalid_type(n, "a tuple of size 2");
  if (n.items.size() != 2)
    throw doc::DocError("invalid length " + std::to_string(n.items.size()) + ", expected a tuple of size 2", n);
  return {doc::read_string(n.items[0]), doc::read_string(n.items[1])};
}

SnippetRecord read_snippet(const Node& n) {
  static const Field<SnippetRecord> fields[] = {
      {"id", true, [](const Node& v, SnippetRecord& r) { r.id = doc::read_string(v); }},
      {"keyword", true, [](const Node& v, SnippetRecord& r) { r.keyword = doc::read_string(v); }},
      {"title", true, [](const Node& v, SnippetRecord& r) { r.title = doc::read_string(v); }},
      {"content", true, [](const Node& v, SnippetRecord& r) { r.content = doc::read_string(v); }},
      {"updated_at", true, [](const Node& v, SnippetRecord& r) { r.updated_at = doc::read_i64(v); }},
  };
  SnippetRecord r{};
  doc::read_struct(n, "struct SnippetRecord", fields, r);
  return r;
}

WebBangRecord read_bang(const Node& n) {
  static const Field<WebBangRecord> fields[] = {
      {"trigger", true, [](const Node& v, WebBangRecord& r) { r.trigger = doc::read_string(v); }},
      {"name", true, [](const Node& v, WebBangRecord& r) { r.name = doc::read_string(v); }},
      {"url_template", true, [](const Node& v, WebBangRecord& r) { r.url_template = doc::read_string(v); }},
  };
  WebBangRecord r{};
  doc::read_struct(n, "struct WebBangRecord", fields, r);
  return r;
}

BackupDoc read_backup(const Node& root) {
  static const Field<BackupDoc> fields[] = {
      {"brand", false,
       [](const Node& v, BackupDoc&) {
         if (v.type != Node::Type::Null) doc::read_string(v);  // never compared
       }},
      {"backup_version", true, [](const Node& v, BackupDoc& d) { d.backup_version = doc::read_u32(v); }},
      {"exported_at", true, [](const Node& v, BackupDoc&) { doc::read_i64(v); }},
      {"config", true, [](const Node& v, BackupDoc& d) { d.config = detail::read_config_node(v); }},
      {"ignore_rules", true, [](const Node& v, BackupDoc& d) { d.ignore_rules = doc::read_string(v); }},
      {"aliases", true,
       [](const Node& v, BackupDoc& d) { d.aliases = doc::read_list<UserAliasRecord>(v, read_alias_pair); }},
      {"snippets", true,
       [](const Node& v, BackupDoc& d) { d.snippets = doc::read_list<SnippetRecord>(v, read_snippet); }},
      {"bangs", true, [](const Node& v, BackupDoc& d) { d.bangs = doc::read_list<WebBangRecord>(v, read_bang); }},
  };
  BackupDoc d;
  doc::read_struct(root, "struct TessarinBackupV1", fields, d);
  return d;
}

// Exact copies of whole tables, kept to undo a committed replacement when
// the files that belong with it cannot be put in place.
struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using Value = std::unique_ptr<sqlite3_value, ValueFree>;

struct TableCopy {
  std::string table;
  std::vector<std::string> columns;  // "rowid" first
  std::vector<std::vector<Value>> rows;
};

TableCopy copy_table(sql::Connection& conn, const std::string& table) {
  TableCopy copy;
  copy.table = table;
  sqlite3_stmt* raw = nullptr;
  std::string sql = "SELECT rowid, * FROM " + table;  // fixed internal table names only
  int rc = sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) conn.fail(rc);
  int n = sqlite3_column_count(raw);
  for (int i = 0; i < n; ++i) copy.columns.emplace_back(i == 0 ? "rowid" : sqlite3_column_name(raw, i));
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int i = 0; i < n; ++i) row.emplace_back(sqlite3_value_dup(sqlite3_column_value(raw, i)));
    copy.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) conn.fail(rc);
  return copy;
}

void restore_tables(sql::Connection& conn, const std::vector<TableCopy>& copies) noexcept {
  try {
    sql::Transaction tx(conn);
    for (const auto& c : copies) {
      conn.exec(("DELETE FROM " + c.table).c_str());
      std::string sql = "INSERT INTO " + c.table + " (";
      for (std::size_t i = 0; i < c.columns.size(); ++i) sql += (i ? ", \"" : "\"") + c.columns[i] + "\"";
      sql += ") VALUES (";
      for (std::size_t i = 0; i < c.columns.size(); ++i) sql += i ? ", ?" : "?";
      sql += ")";
      sqlite3_stmt* raw = nullptr;
      int rc = sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &raw, nullptr);
      std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
      if (rc != SQLITE_OK) conn.fail(rc);
      for (const auto& row : c.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) sqlite3_bind_value(raw, static_cast<int>(i + 1), row[i].get());
        rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) conn.fail(rc);
        sqlite3_reset(raw);
      }
    }
    tx.commit();
  } catch (const EngineError&) {
    // Best effort: the caller reports the failure that brought us here.
  }
}

// The previous content of a file, to put back if a later step fails.
struct FileBefore {
  std::string path;
  bool existed = false;
  std::optional<std::string> bytes;

  static FileBefore of(const std::string& path) {
    FileBefore f;
    f.path = path;
    struct stat st {};
    f.existed = ::lstat(path.c_str(), &st) == 0;
    if (f.existed) f.bytes = fs::read_file(path);
    return f;
  }
  void restore() const noexcept {
    try {
      if (!existed)
        ::unlink(path.c_str());
      else if (bytes)
        fs::write_file_atomic(path, *bytes);
    } catch (const EngineError&) {
    }
  }
};

}  // namespace

std::string StateDb::export_backup_json() {
  std::int64_t exported_at = now();
  UserConfigFile cfg = load_config();
  std::string ignore = load_ignore_from_dir(data_dir_);
  auto aliases = list_aliases();
  auto snippets = load_snippets();
  auto bangs = load_bangs();

  Node root = Node::table();
  root.add("brand", Node::string("Tessarin"));
  root.add("backup_version", Node::unsigned_integer(1));
  root.add("exported_at", Node::integer(exported_at));
  root.add("config", detail::config_json_node(cfg));
  root.add("ignore_rules", Node::string(ignore));
  Node& a = root.add("aliases", Node::array());
  for (const auto& x : aliases) {
    Node& pair = a.push(Node::array());
    pair.push(Node::string(x.alias));
    pair.push(Node::string(x.target_item_id));
  }
  Node& s = root.add("snippets", Node::array());
  for (const auto& x : snippets) {
    Node& o = s.push(Node::table());
    o.add("id", Node::string(x.id));
    o.add("keyword", Node::string(x.keyword));
    o.add("title", Node::string(x.title));
    o.add("content", Node::string(x.content));
    o.add("updated_at", Node::integer(x.updated_at));
  }
  Node& b = root.add("bangs", Node::array());
  for (const auto& x : bangs) {
    Node& o = b.push(Node::table());
    o.add("trigger", Node::string(x.trigger));
    o.add("name", Node::string(x.name));
    o.add("url_template", Node::string(x.url_template));
  }
  return doc::to_json(root);
}

UserConfigFile StateDb::import_backup_json(std::string_view json) {
  // 1. Read and check the whole document before anything changes.
  BackupDoc d;
  try {
    d = read_backup(doc::parse_json(json));
  } catch (const doc::DocError& e) {
    throw EngineError::invalid_input("无效的备份 JSON 格式: " + e.json_text());
  }
  if (d.backup_version != 1)
    throw EngineError::invalid_input("不支持的备份版本: " + std::to_string(d.backup_version));
  normalize_loaded_config(d.config);
  std::string toml;
  try {
    toml = d.config.to_toml();
  } catch (const std::exception& e) {
    throw EngineError::storage(std::string("serialize config: ") + e.what());
  }

  // 2. Write both files beside their targets, flushed but not yet in place.
  const std::string config_path = fs::join(data_dir_, "config.toml");
  const std::string ignore_path = fs::join(data_dir_, "ignore");
  auto config_before = FileBefore::of(config_path);
  auto ignore_before = FileBefore::of(ignore_path);
  auto staged_config = fs::StagedFile::stage(config_path, toml);
  auto staged_ignore = fs::StagedFile::stage(ignore_path, d.ignore_rules);

  // 3. Replace the three tables in one transaction.
  std::int64_t t = now();
  std::vector<TableCopy> before;
  {
    sql::Transaction tx(conn_);
    for (const char* table : {"user_aliases", "user_snippets", "user_bangs"}) before.push_back(copy_table(conn_, table));

    conn_.exec("DELETE FROM user_aliases");
    auto alias = conn_.prepare("INSERT OR REPLACE INTO user_aliases (alias, target_item_id, created_at) VALUES (?1, ?2, ?3)");
    for (const auto& x : d.aliases) {
      std::string key = normalize_alias(x.alias);
      std::string_view target = text::trim(x.target_item_id);
      if (key.empty() || target.empty()) continue;
      alias.bind_all(key, target, t);
      alias.run();
      alias.reset();
    }

    conn_.exec("DELETE FROM user_snippets");
    auto snippet = conn_.prepare(
        "INSERT OR REPLACE INTO user_snippets (id, keyword, title, content, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto& x : d.snippets) {
      std::string keyword = normalize_snippet_keyword(x.keyword);
      if (keyword.empty() || x.content.empty()) continue;
      std::string id = x.id.empty() ? "snip:" + keyword : x.id;
      std::string title(text::trim(x.title));
      if (title.empty()) title = keyword;
      snippet.bind_all(id, keyword, title, x.content, x.updated_at >= 1 ? x.updated_at : t);
      snippet.run();
      snippet.reset();
    }

    conn_.exec("DELETE FROM user_bangs");
    auto bang = conn_.prepare("INSERT OR REPLACE INTO user_bangs (trigger, name, url_template) VALUES (?1, ?2, ?3)");
    for (const auto& x : d.bangs) {
      std::string trigger = normalize_bang_trigger(x.trigger);
      if (trigger.empty() || !is_valid_bang_url_template(x.url_template)) continue;
      bang.bind_all(trigger, text::trim(x.name), text::trim(x.url_template));
      bang.run();
      bang.reset();
    }
    tx.commit();
  }

  // 4. Put the files in place; should that fail, undo everything.
  try {
    staged_config.commit();
    staged_ignore.commit();
  } catch (const EngineError&) {
    if (staged_config.renamed()) config_before.restore();
    if (staged_ignore.renamed()) ignore_before.restore();
    restore_tables(conn_, before);
    throw;
  }
  return d.config;
}

}  // namespace kv::storage
