// The backup document: export of settings, ignore rules, aliases, snippets
// and web shortcuts, and its all-or-nothing import.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

#include "config_internal.h"
#include "doc.h"
#include "import_journal.h"
#include "kv/fs.h"
#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::storage {
namespace {

using doc::Field;
using doc::Node;

struct BackupDoc {
  BackupDocument doc;
  std::uint32_t backup_version = 0;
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
      {"config", true, [](const Node& v, BackupDoc& d) { d.doc.config = detail::read_config_node(v); }},
      {"ignore_rules", true, [](const Node& v, BackupDoc& d) { d.doc.ignore_rules = doc::read_string(v); }},
      {"aliases", true,
       [](const Node& v, BackupDoc& d) { d.doc.aliases = doc::read_list<UserAliasRecord>(v, read_alias_pair); }},
      {"snippets", true,
       [](const Node& v, BackupDoc& d) { d.doc.snippets = doc::read_list<SnippetRecord>(v, read_snippet); }},
      {"bangs", true,
       [](const Node& v, BackupDoc& d) { d.doc.bangs = doc::read_list<WebBangRecord>(v, read_bang); }},
  };
  BackupDoc d;
  doc::read_struct(root, "struct TessarinBackupV1", fields, d);
  return d;
}

// A refused key as the user may read it: valid text, at most 200 bytes.
std::string shown_key(std::string_view key) {
  return text::sanitize_utf8(std::string(text::cut_at_char_boundary(text::trim(key), 200)));
}

}  // namespace

std::string StateDb::export_backup_json() { return export_backup_json(load_config()); }

std::string StateDb::export_backup_json(const UserConfigFile& cfg) {
  std::int64_t exported_at = now();
  std::string ignore = load_ignore_from_dir(data_dir_, true);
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

namespace {
std::function<void(std::string_view)>& import_step_observer() {
  static std::function<void(std::string_view)> observer;
  return observer;
}
void import_step(std::string_view step) {
  if (import_step_observer()) import_step_observer()(step);
}
}  // namespace

void StateDb::set_import_step_observer(std::function<void(std::string_view step)> observer) {
  import_step_observer() = std::move(observer);
}

std::optional<std::string> StateDb::committed_import_token() {
  auto st = conn_.prepare("SELECT value FROM schema_meta WHERE key = ?1");
  st.bind(1, kImportTokenKey);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

BackupDocument read_backup_document(std::string_view json) {
  BackupDoc d;
  try {
    d = read_backup(doc::parse_json(json));
  } catch (const doc::DocError& e) {
    throw EngineError::invalid_input("not a valid backup JSON document: " + e.json_text(),
                                     "无效的备份 JSON 格式：" + e.json_text());
  }
  if (d.backup_version != 1)
    throw EngineError::invalid_input("unsupported backup version: " + std::to_string(d.backup_version),
                                     "不支持的备份版本：" + std::to_string(d.backup_version));
  check_ignore_text(d.doc.ignore_rules);
  normalize_loaded_config(d.doc.config);
  return std::move(d.doc);
}

BackupImport StateDb::import_backup_json(std::string_view json, bool settings_unread, bool ignore_unread) {
  // 1. Read and check the whole document before anything changes.
  BackupDocument d = read_backup_document(json);
  BackupImport result;
  {
    const std::string home = fs::home_folder().value_or("");
    std::vector<std::string> roots;
    for (const std::string& root : d.config.root_set) {
      kelvane_rules::RootCheck checked = kelvane_rules::check_index_root(root, home);
      if (!checked.kept()) {
        result.refused_roots.push_back(text::sanitize_utf8(root));
        continue;
      }
      if (std::find(roots.begin(), roots.end(), checked.path) == roots.end()) roots.push_back(std::move(checked.path));
    }
    d.config.root_set = std::move(roots);
  }
  std::string toml;
  try {
    toml = d.config.to_toml();
  } catch (const std::exception& e) {
    throw EngineError::storage(std::string("serialize config: ") + e.what());
  }

  // One import at a time per process: they share the journal.
  static std::mutex one_import;
  std::lock_guard lock(one_import);
  recover_interrupted_import(data_dir_, [this] { return committed_import_token(); });

  // 2. New files and copies of the old ones beside their targets, and the
  // journal naming them, all flushed; nothing has changed yet.
  // What cannot be replaced unread is moved aside first (and back, should
  // the new files not be staged): an unreadable ignore file refuses no import.
  const UserFileWrite settings_plan = plan_user_file_write(data_dir_, "config.toml", kMaxConfigBytes, settings_unread, false, "settings");
  const UserFileWrite ignore_plan =
      plan_user_file_write(data_dir_, "ignore", fs::kMaxIgnoreFileBytes, ignore_unread, true, "ignore rules");
  const auto through = [](const UserFileWrite& plan) {
    return plan.target != plan.path && plan.target.starts_with('/') ? plan.target : std::string();
  };
  const auto move_both_back = [&]() noexcept {
    if (move_back(settings_plan, result.settings_set_aside)) result.settings_set_aside = {};
    if (move_back(ignore_plan, result.ignore_set_aside)) result.ignore_set_aside = {};
  };
  // Declared before the journal: it acts after the journal has undone.
  struct MoveBackUnlessCommitted {
    std::function<void()> move_back;
    bool committed = false;
    ~MoveBackUnlessCommitted() {
      if (!committed) move_back();
    }
  } keep_in_place{move_both_back};
  std::optional<ImportJournal> prepared;
  move_aside_planned(settings_plan, "settings", result.settings_set_aside);
  move_aside_planned(ignore_plan, "ignore rules", result.ignore_set_aside);
  prepared.emplace(ImportJournal::prepare(
      data_dir_, {{"config.toml", toml, through(settings_plan)}, {"ignore", d.ignore_rules, through(ignore_plan)}}));
  ImportJournal& journal = *prepared;
  import_step("prepared");

  // 3. Replace the three tables and record the journal's token in one
  // transaction; put the files in place; then commit, which alone decides.
  // Any failure before the commit rolls the transaction back and the
  // journal puts the old files back.
  std::int64_t t = now();
  conn_.exec("PRAGMA synchronous = FULL");
  struct NormalSync {
    sql::Connection& c;
    ~NormalSync() {
      try {
        c.exec("PRAGMA synchronous = NORMAL");
      } catch (const EngineError&) {
      }
    }
  } normal_sync{conn_};
  sql::Transaction tx(conn_);
  conn_.exec("DELETE FROM user_aliases");
  auto alias = conn_.prepare("INSERT OR REPLACE INTO user_aliases (alias, target_item_id, created_at) VALUES (?1, ?2, ?3)");
  for (const auto& x : d.aliases) {
    if (kelvane_rules::alias_problem(x.alias, x.target_item_id)) {
      result.refused_aliases.push_back(shown_key(x.alias));
      continue;
    }
    std::string key = normalize_alias(x.alias);
    std::string_view target = text::trim(x.target_item_id);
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
    if (snippet_too_large(x.keyword, x.title, x.content)) {
      result.refused_snippets.push_back(text::sanitize_utf8(std::string(text::cut_at_char_boundary(keyword, 200))));
      continue;
    }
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
    if (kelvane_rules::bang_problem(x.trigger, x.name, x.url_template)) {
      result.refused_bangs.push_back(shown_key(x.trigger));
      continue;
    }
    std::string trigger = normalize_bang_trigger(x.trigger);
    bang.bind_all(trigger, text::trim(x.name), text::trim(x.url_template));
    bang.run();
    bang.reset();
  }
  auto token = conn_.prepare("INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?1, ?2)");
  token.bind_all(kImportTokenKey, journal.token());
  token.run();

  journal.install();
  import_step("installed");
  tx.commit();
  keep_in_place.committed = true;
  import_step("committed");
  journal.finish();
  result.config = std::move(d.config);
  return result;
}

}  // namespace kv::storage
