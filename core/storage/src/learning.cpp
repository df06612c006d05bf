// Applications cache, frecency, query bindings and aliases.
#include <cmath>
#include <limits>
#include <optional>

#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::storage {
namespace {

constexpr double kHalfLifeSecs = 1209600.0;  // 14 days
constexpr std::uint32_t kCountMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_increment(std::uint32_t v) { return v == kCountMax ? v : v + 1; }

// Seconds from `then` to `now`, 0 when the clock went back.
std::int64_t age_secs(std::int64_t now, std::int64_t then) {
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, then, &age)) return then < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return age < 0 ? 0 : age;
}

}  // namespace

std::string normalize_alias(std::string_view alias) { return text::to_lower(text::trim(alias)); }

std::vector<AppRecord> StateDb::load_apps_cache() {
  std::vector<AppRecord> out;
  auto st = conn_.prepare("SELECT bundle_id, path, localized_name, english_name FROM apps_cache");
  while (st.step()) {
    auto bundle_id = st.text(0), path = st.text(1), localized = st.text(2), english = st.text(3);
    if (!bundle_id || !path || !localized || !english) continue;
    out.push_back({std::move(*bundle_id), std::move(*path), std::move(*localized), std::move(*english), false});
  }
  return out;
}

void StateDb::save_apps_cache(const std::vector<AppRecord>& apps) {
  std::int64_t t = now();
  sql::Transaction tx(conn_);
  conn_.exec("DELETE FROM apps_cache");
  auto insert = conn_.prepare(
      "INSERT OR REPLACE INTO apps_cache (bundle_id, path, localized_name, english_name, updated_at)\n"
      "                     VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const auto& app : apps) {
    insert.bind_all(app.bundle_id, app.path, app.localized_name, app.english_name, t);
    insert.run();
    insert.reset();
  }
  tx.commit();
}

std::int64_t StateDb::data_version() {
  auto st = conn_.prepare("PRAGMA data_version");
  if (!st.step()) return -1;
  return st.integer(0).value_or(-1);
}

RankingState StateDb::load_ranking_state() {
  const std::int64_t version = data_version();
  RankingState state;
  {
    auto st = conn_.prepare("SELECT item_id, score, use_count, last_used_at FROM frecency_items");
    while (st.step()) {
      auto id = st.text(0);
      auto score = st.real(1);
      auto uses = st.count(2);
      auto last = st.integer(3);
      if (!id || !score || !uses || !last) continue;
      state.frecency[std::move(*id)] = FrecencyEntry{*score, *uses, *last};
    }
  }
  {
    auto st = conn_.prepare("SELECT query_norm, item_id, hit_count FROM query_bindings");
    while (st.step()) {
      auto query = st.text(0);
      auto item = st.text(1);
      auto hits = st.count(2);
      if (!query || !item || !hits) continue;
      state.query_bindings[std::move(*query)].push_back({std::move(*item), *hits});
    }
  }
  {
    auto st = conn_.prepare("SELECT alias, target_item_id FROM user_aliases");
    while (st.step()) {
      auto alias = st.text(0);
      auto target = st.text(1);
      if (!alias || !target) continue;
      state.aliases[text::to_lower(*alias)] = std::move(*target);
    }
  }
  ranking_read_ = state;
  ranking_read_at_ = version;
  return state;
}

RankingState StateDb::record_selection(std::string_view query_norm, std::string_view item_id, std::int64_t now_secs) {
  {
    sql::Transaction tx(conn_);
    double score = 1.0;
    std::uint32_t uses = 1;
    try {
      auto st = conn_.prepare("SELECT score, use_count, last_used_at FROM frecency_items WHERE item_id = ?1");
      st.bind(1, item_id);
      if (st.step()) {
        auto old_score = st.real(0);
        auto old_uses = st.count(1);
        auto last = st.integer(2);
        if (old_score && old_uses && last) {
          double age = static_cast<double>(age_secs(now_secs, *last));
          score = *old_score * std::exp2(-age / kHalfLifeSecs) + 1.0;
          uses = saturating_increment(*old_uses);
        }
      }
    } catch (const EngineError&) {
      // An unreadable row starts the item afresh.
    }
    auto put = conn_.prepare(
        "INSERT OR REPLACE INTO frecency_items (item_id, score, use_count, last_used_at)\n"
        "             VALUES (?1, ?2, ?3, ?4)");
    put.bind_all(item_id, score, uses, now_secs);
    put.run();

    std::string query = normalize_alias(query_norm);
    if (!query.empty()) {
      std::uint32_t hits = 1;
      try {
        auto st = conn_.prepare("SELECT hit_count FROM query_bindings WHERE query_norm = ?1 AND item_id = ?2");
        st.bind_all(query, item_id);
        if (st.step())
          if (auto old = st.count(0)) hits = saturating_increment(*old);
      } catch (const EngineError&) {
      }
      auto bind = conn_.prepare(
          "INSERT OR REPLACE INTO query_bindings (query_norm, item_id, hit_count, last_used_at)\n"
          "                 VALUES (?1, ?2, ?3, ?4)");
      bind.bind_all(query, item_id, hits, now_secs);
      bind.run();
    }
    tx.commit();
  }
  // Only this item's row and the query's bindings changed: those are read
  // again into what this connection read last, unless another connection
  // has written since.
  const std::int64_t version = data_version();
  if (!ranking_read_ || ranking_read_at_ != version) return load_ranking_state();
  ranking_read_at_.reset();  // until the patch is complete
  RankingState& state = *ranking_read_;
  {
    auto st = conn_.prepare("SELECT item_id, score, use_count, last_used_at FROM frecency_items WHERE item_id = ?1");
    st.bind(1, item_id);
    state.frecency.erase(std::string(item_id));
    if (st.step()) {
      auto id = st.text(0);
      auto score = st.real(1);
      auto uses = st.count(2);
      auto last = st.integer(3);
      if (id && score && uses && last) state.frecency[std::move(*id)] = FrecencyEntry{*score, *uses, *last};
    }
  }
  const std::string query = normalize_alias(query_norm);
  if (!query.empty()) {
    // In table order, as a whole load lists them.
    auto st = conn_.prepare("SELECT query_norm, item_id, hit_count FROM query_bindings WHERE query_norm = ?1 ORDER BY rowid");
    st.bind(1, query);
    std::vector<QueryBinding> bindings;
    while (st.step()) {
      auto q = st.text(0);
      auto item = st.text(1);
      auto hits = st.count(2);
      if (!q || !item || !hits) continue;
      bindings.push_back({std::move(*item), *hits});
    }
    if (bindings.empty())
      state.query_bindings.erase(query);
    else
      state.query_bindings[query] = std::move(bindings);
  }
  ranking_read_at_ = version;
  return state;
}

RankingState StateDb::set_alias(std::string_view alias, std::string_view target_item_id) {
  if (const auto problem = kelvane_rules::alias_problem(alias, target_item_id))
    throw EngineError::invalid_input(kelvane_rules::entry_problem_text(*problem, true),
                                     kelvane_rules::entry_problem_text(*problem, false));
  std::string key = normalize_alias(alias);
  auto st = conn_.prepare("INSERT OR REPLACE INTO user_aliases (alias, target_item_id, created_at) VALUES (?1, ?2, ?3)");
  st.bind_all(key, target_item_id, now());
  st.run();
  return load_ranking_state();
}

RankingState StateDb::delete_alias(std::string_view alias) {
  auto st = conn_.prepare("DELETE FROM user_aliases WHERE alias = ?1");
  st.bind(1, normalize_alias(alias));
  st.run();
  return load_ranking_state();
}

std::vector<UserAliasRecord> StateDb::list_aliases() {
  std::vector<UserAliasRecord> out;
  auto st = conn_.prepare("SELECT alias, target_item_id FROM user_aliases ORDER BY alias ASC");
  while (st.step()) {
    auto alias = st.text(0);
    auto target = st.text(1);
    if (!alias || !target) continue;
    out.push_back({std::move(*alias), std::move(*target)});
  }
  return out;
}

RankingState StateDb::reset_learning_data() {
  {
    // Both tables or neither.
    sql::Transaction tx(conn_);
    conn_.exec("DELETE FROM frecency_items; DELETE FROM query_bindings;");
    tx.commit();
  }
  return load_ranking_state();
}

}  // namespace kv::storage
