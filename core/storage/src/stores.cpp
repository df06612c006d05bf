// Snippets, web shortcuts and currency rates.
#include <cmath>

#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::storage {
namespace {

std::string_view strip_leading(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

}  // namespace

std::string normalize_snippet_keyword(std::string_view keyword) {
  return text::to_lower(strip_leading(text::trim(keyword), ';'));
}

std::string normalize_bang_trigger(std::string_view trigger) {
  return text::to_lower(strip_leading(text::trim(trigger), '!'));
}

bool snippet_too_large(std::string_view keyword, std::string_view title, std::string_view content) {
  return keyword.size() > kSnippetMaxBytes || title.size() > kSnippetMaxBytes - keyword.size() ||
         content.size() > kSnippetMaxBytes - keyword.size() - title.size();
}

std::vector<SnippetRecord> StateDb::load_snippets() {
  std::vector<SnippetRecord> out;
  auto st = conn_.prepare("SELECT id, keyword, title, content, updated_at FROM user_snippets ORDER BY keyword ASC");
  while (st.step()) {
    auto id = st.text(0), keyword = st.text(1), title = st.text(2), content = st.text(3);
    auto updated = st.integer(4);
    if (!id || !keyword || !title || !content || !updated) continue;
    out.push_back({std::move(*id), std::move(*keyword), std::move(*title), std::move(*content), *updated});
  }
  return out;
}

std::vector<SnippetRecord> StateDb::upsert_snippet(std::string_view keyword, std::string_view title,
                                                   std::string_view content) {
  std::string key = normalize_snippet_keyword(keyword);
  if (key.empty() || content.empty()) throw EngineError::invalid_input("keyword and content required", "需要关键词和内容");
  if (snippet_too_large(keyword, title, content))
    throw EngineError::invalid_input("the snippet is larger than 64 KB", "片段超过 64 KB");
  std::string shown(text::trim(title));
  if (shown.empty()) shown = key;
  auto st = conn_.prepare(
      "INSERT OR REPLACE INTO user_snippets (id, keyword, title, content, updated_at)\n"
      "                 VALUES (?1, ?2, ?3, ?4, ?5)");
  st.bind_all("snip:" + key, key, shown, content, now());
  st.run();
  return load_snippets();
}

std::vector<SnippetRecord> StateDb::delete_snippet(std::string_view id) {
  auto st = conn_.prepare("DELETE FROM user_snippets WHERE id = ?1");
  st.bind(1, id);
  st.run();
  return load_snippets();
}

std::vector<WebBangRecord> StateDb::load_bangs() {
  std::vector<WebBangRecord> out;
  auto st = conn_.prepare("SELECT trigger, name, url_template FROM user_bangs ORDER BY trigger ASC");
  while (st.step()) {
    auto trigger = st.text(0), name = st.text(1), tmpl = st.text(2);
    if (!trigger || !name || !tmpl) continue;
    out.push_back({std::move(*trigger), std::move(*name), std::move(*tmpl)});
  }
  return out;
}

std::vector<WebBangRecord> StateDb::upsert_bang(std::string_view trigger, std::string_view name,
                                               std::string_view url_template) {
  if (const auto problem = kelvane_rules::bang_problem(trigger, name, url_template))
    throw EngineError::invalid_input(kelvane_rules::entry_problem_text(*problem, true),
                                     kelvane_rules::entry_problem_text(*problem, false));
  std::string key = normalize_bang_trigger(trigger);
  auto st = conn_.prepare("INSERT OR REPLACE INTO user_bangs (trigger, name, url_template) VALUES (?1, ?2, ?3)");
  st.bind_all(key, text::trim(name), text::trim(url_template));
  st.run();
  return load_bangs();
}

std::vector<WebBangRecord> StateDb::delete_bang(std::string_view trigger) {
  auto st = conn_.prepare("DELETE FROM user_bangs WHERE trigger = ?1");
  st.bind(1, normalize_bang_trigger(trigger));
  st.run();
  return load_bangs();
}

std::vector<CurrencyRateRecord> StateDb::load_currency_rates() {
  std::vector<CurrencyRateRecord> out;
  auto st = conn_.prepare("SELECT code, rate_per_usd, updated_at FROM currency_rates ORDER BY code ASC");
  while (st.step()) {
    auto code = st.text(0);
    auto rate = st.real(1);
    auto updated = st.integer(2);
    if (!code || !rate || !updated) continue;
    out.push_back({std::move(*code), *rate, *updated});
  }
  return out;
}

std::vector<CurrencyRateRecord> StateDb::save_currency_rates(const std::vector<CurrencyRateRecord>& rates) {
  {
    sql::Transaction tx(conn_);
    auto st = conn_.prepare("INSERT OR REPLACE INTO currency_rates (code, rate_per_usd, updated_at) VALUES (?1, ?2, ?3)");
    for (const auto& r : rates) {
      if (!std::isfinite(r.rate_per_usd) || r.rate_per_usd <= 0.0) continue;
      st.bind_all(text::to_upper(r.code), r.rate_per_usd, r.updated_at);
      st.run();
      st.reset();
    }
    tx.commit();
  }
  return load_currency_rates();
}

}  // namespace kv::storage
