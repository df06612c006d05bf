// Mutation calls (queued for the database writer) and the provider sync,
// list and expansion calls. None of them touches the database on the
// caller's thread.
#include <algorithm>
#include <utility>

#include "engine_impl.h"
#include "kv/ffi/db_writer.h"

namespace kv::ffi {

namespace {

std::uint32_t clipboard_limit(const SearchEngine::Impl& e) { return e.clipboard_max_items->load(); }

}  // namespace

// ---- learning

void SearchEngine::record_selection(const std::string& query_norm, const std::string& item_id, SearchScope) {
  impl_->db_tx->send(db::RecordSelection{query_norm, item_id, unix_now_secs()});
}

void SearchEngine::set_alias(const std::string& alias, const std::string& target_item_id) {
  impl_->db_tx->send(db::SetAlias{alias, target_item_id});
}

void SearchEngine::delete_alias(const std::string& alias) { impl_->db_tx->send(db::DeleteAlias{alias}); }

void SearchEngine::reset_learning_data() { impl_->db_tx->send(db::ResetLearningData{}); }

// ---- clipboard history

void SearchEngine::record_clipboard_text(const std::string& content, const std::string& source_app) {
  impl_->db_tx->send(db::RecordClipboardText{content, source_app, unix_now_secs(), clipboard_limit(*impl_)});
}

void SearchEngine::record_clipboard_image(const std::string& image_path, const std::string& image_meta,
                                          const std::string& source_app) {
  impl_->db_tx->send(
      db::RecordClipboardImage{image_path, image_meta, source_app, unix_now_secs(), clipboard_limit(*impl_)});
}

void SearchEngine::toggle_pin_clipboard(const std::string& item_id) {
  if (auto id = parse_clip_id(item_id)) impl_->db_tx->send(db::TogglePinClipboard{*id, clipboard_limit(*impl_)});
}

void SearchEngine::delete_clipboard_item(const std::string& item_id) {
  if (auto id = parse_clip_id(item_id)) impl_->db_tx->send(db::DeleteClipboardItem{*id, clipboard_limit(*impl_)});
}

void SearchEngine::clear_clipboard_history(bool keep_pinned) {
  impl_->db_tx->send(db::ClearClipboardHistory{keep_pinned, clipboard_limit(*impl_)});
}

// ---- snippets, web shortcuts

void SearchEngine::upsert_snippet(const std::string& keyword, const std::string& title, const std::string& content) {
  impl_->db_tx->send(db::UpsertSnippet{keyword, title, content});
}

void SearchEngine::delete_snippet(const std::string& id) { impl_->db_tx->send(db::DeleteSnippet{id}); }

void SearchEngine::upsert_bang(const std::string& trigger, const std::string& name, const std::string& url_template) {
  impl_->db_tx->send(db::UpsertBang{trigger, name, url_template});
}

void SearchEngine::delete_bang(const std::string& trigger) { impl_->db_tx->send(db::DeleteBang{trigger}); }

// ---- lists the front end scans; two of them are also persisted

void SearchEngine::sync_apps(std::vector<AppRecord> apps) {
  // Searches see the new list before the call returns; the writer only keeps it.
  impl_->apps->update_apps(apps);
  impl_->db_tx->send(db::SaveAppsCache{std::move(apps)});
}

void SearchEngine::update_currency_rates(std::vector<CurrencyRateRecord> rates) {
  impl_->calculator->replace_currency_rates(rates);
  impl_->db_tx->send(db::SaveCurrencyRates{std::move(rates)});
}

void SearchEngine::sync_commands(std::vector<CommandRecord> commands) {
  impl_->commands->replace_commands(std::move(commands));
}

void SearchEngine::sync_windows(std::vector<WindowRecord> windows) {
  impl_->windows->replace_windows(std::move(windows));
}

void SearchEngine::sync_workspaces(std::vector<WorkspaceRecord> workspaces) {
  impl_->workspaces->replace_workspaces(std::move(workspaces));
}

void SearchEngine::sync_browser_entries(std::vector<BrowserEntryRecord> entries) {
  impl_->browser->replace_entries(std::move(entries));
}

// ---- what the core holds now

std::vector<SnippetRecord> SearchEngine::list_snippets() { return impl_->snippets->list_records(); }

std::vector<WebBangRecord> SearchEngine::list_bangs() { return impl_->bangs->list_records(); }

std::vector<UserAliasRecord> SearchEngine::list_aliases() {
  const std::shared_ptr<const RankingState> ranking = impl_->ranking->load();
  std::vector<UserAliasRecord> out;
  out.reserve(ranking->aliases.size());
  for (const auto& [alias, target] : ranking->aliases) out.push_back(UserAliasRecord{alias, target});
  // std::string compares as unsigned bytes: UTF-8 byte order, prefixes first.
  std::stable_sort(out.begin(), out.end(),
                   [](const UserAliasRecord& a, const UserAliasRecord& b) { return a.alias < b.alias; });
  return out;
}

std::int64_t SearchEngine::get_currency_rates_updated_at() { return impl_->calculator->currency_updated_at(); }

std::string SearchEngine::expand_snippet_text(const std::string& template_, const std::string& clipboard_text) {
  return expand_snippet_with_cursor(template_, clipboard_text).text;
}

ExpandedSnippet SearchEngine::expand_snippet_with_cursor(const std::string& template_,
                                                         const std::string& clipboard_text) {
  try {
    return providers::expand_snippet_with_cursor(template_, clipboard_text);
  } catch (const EngineError& e) {
    throw e.localized(impl_->is_en->load(std::memory_order_acquire));
  }
}

}  // namespace kv::ffi
