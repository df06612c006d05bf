// A stand-in engine: keeps what it is given in memory and answers every
// method plausibly, so the whole exported interface can be driven end to end
// before the real search engine is wired in.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "kv/ffi/search_engine.h"

namespace kv::ffi {

struct SearchEngine::Impl {
  EngineConfig config;
  std::shared_ptr<SearchCallbackProxy> callback;
  std::atomic<std::uint64_t> generation{0};

  std::mutex mu;
  UserPreferences prefs;
  std::map<std::string, std::string> aliases;
  std::vector<WebBangRecord> bangs;
  std::vector<SnippetRecord> snippets;
  std::vector<AppRecord> apps;
  std::vector<CommandRecord> commands;
  std::vector<CurrencyRateRecord> rates;
  std::uint64_t next_snippet = 1;
  bool background_started = false;

  std::filesystem::path ignore_path() const { return std::filesystem::path(config.data_dir) / "ignore"; }
};

SearchEngine::SearchEngine(EngineConfig config, std::shared_ptr<SearchCallbackProxy> callback)
    : impl_(std::make_unique<Impl>()) {
  if (config.data_dir.empty()) throw EngineError::config("data_dir is empty");
  std::error_code ec;
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec || !std::filesystem::is_directory(config.data_dir))
    throw EngineError::storage("unable to open database file: " + config.data_dir);
  impl_->config = std::move(config);
  impl_->callback = std::move(callback);
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::cancel_query(std::uint64_t query_id) {
  std::uint64_t expected = query_id;
  impl_->generation.compare_exchange_strong(expected, query_id + 1);
}

void SearchEngine::clear_clipboard_history(bool) {}
void SearchEngine::delete_clipboard_item(const std::string&) {}
void SearchEngine::toggle_pin_clipboard(const std::string&) {}
void SearchEngine::record_clipboard_image(const std::string&, const std::string&, const std::string&) {}
void SearchEngine::record_clipboard_text(const std::string&, const std::string&) {}
void SearchEngine::record_selection(const std::string&, const std::string&, SearchScope) {}
void SearchEngine::reset_learning_data() {}

void SearchEngine::delete_alias(const std::string& alias) {
  std::lock_guard lock(impl_->mu);
  impl_->aliases.erase(alias);
}

void SearchEngine::set_alias(const std::string& alias, const std::string& target_item_id) {
  std::lock_guard lock(impl_->mu);
  impl_->aliases[alias] = target_item_id;
}

std::vector<UserAliasRecord> SearchEngine::list_aliases() {
  std::lock_guard lock(impl_->mu);
  std::vector<UserAliasRecord> out;
  for (const auto& [a, t] : impl_->aliases) out.push_back({a, t});
  return out;
}

void SearchEngine::delete_bang(const std::string& trigger) {
  std::lock_guard lock(impl_->mu);
  std::erase_if(impl_->bangs, [&](const WebBangRecord& b) { return b.trigger == trigger; });
}

void SearchEngine::upsert_bang(const std::string& trigger, const std::string& name,
                               const std::string& url_template) {
  std::lock_guard lock(impl_->mu);
  std::erase_if(impl_->bangs, [&](const WebBangRecord& b) { return b.trigger == trigger; });
  impl_->bangs.push_back({trigger, name, url_template});
}

std::vector<WebBangRecord> SearchEngine::list_bangs() {
  std::lock_guard lock(impl_->mu);
  return impl_->bangs;
}

void SearchEngine::delete_snippet(const std::string& id) {
  std::lock_guard lock(impl_->mu);
  std::erase_if(impl_->snippets, [&](const SnippetRecord& s) { return s.id == id; });
}

void SearchEngine::upsert_snippet(const std::string& keyword, const std::string& title,
                                  const std::string& content) {
  std::lock_guard lock(impl_->mu);
  for (auto& s : impl_->snippets) {
    if (s.keyword == keyword) {
      s.title = title;
      s.content = content;
      return;
    }
  }
  impl_->snippets.push_back({std::to_string(impl_->next_snippet++), keyword, title, content, 0});
}

std::vector<SnippetRecord> SearchEngine::list_snippets() {
  std::lock_guard lock(impl_->mu);
  return impl_->snippets;
}

std::string SearchEngine::expand_snippet_text(const std::string& template_, const std::string&) {
  return template_;
}

ExpandedSnippet SearchEngine::expand_snippet_with_cursor(const std::string& template_, const std::string&) {
  return {template_, 0};
}

std::string SearchEngine::export_backup_json() { return "{}"; }
std::string SearchEngine::export_clipboard_plain_text() { return {}; }

std::vector<ActionItem> SearchEngine::get_actions(const ActionContext&) { return {}; }

std::int64_t SearchEngine::get_currency_rates_updated_at() {
  std::lock_guard lock(impl_->mu);
  std::int64_t latest = 0;
  for (const auto& r : impl_->rates) latest = std::max(latest, r.updated_at);
  return latest;
}

void SearchEngine::update_currency_rates(std::vector<CurrencyRateRecord> rates) {
  std::lock_guard lock(impl_->mu);
  impl_->rates = std::move(rates);
}

std::string SearchEngine::get_ignore_file_content() {
  std::ifstream in(impl_->ignore_path(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void SearchEngine::save_ignore_file_content(const std::string& content) {
  std::ofstream out(impl_->ignore_path(), std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw EngineError::storage("cannot write " + impl_->ignore_path().string());
}

RuntimeMetrics SearchEngine::get_runtime_metrics() {
  std::lock_guard lock(impl_->mu);
  RuntimeMetrics m;
  m.app_count = static_cast<std::uint32_t>(impl_->apps.size());
  m.command_count = static_cast<std::uint32_t>(impl_->commands.size());
  m.has_fda = true;
  return m;
}

UserPreferences SearchEngine::get_user_config() {
  std::lock_guard lock(impl_->mu);
  return impl_->prefs;
}

void SearchEngine::save_user_config(const UserPreferences& prefs) {
  std::lock_guard lock(impl_->mu);
  impl_->prefs = prefs;
}

UserPreferences SearchEngine::reset_default_config() {
  std::lock_guard lock(impl_->mu);
  impl_->prefs = UserPreferences{};
  return impl_->prefs;
}

UserPreferences SearchEngine::import_backup_json(const std::string& json) {
  if (json.empty()) throw EngineError::invalid_input("empty backup document");
  return get_user_config();
}

bool SearchEngine::has_full_disk_access() { return true; }
void SearchEngine::notify_panel_hidden() {}
void SearchEngine::notify_panel_shown() {}
void SearchEngine::set_locale(const std::string& locale) {
  std::lock_guard lock(impl_->mu);
  impl_->config.locale = locale;
}

void SearchEngine::start_background_services() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->background_started) return;
    impl_->background_started = true;
  }
  try {
    impl_->callback->on_index_status(IndexStatus::ready(0, true));
  } catch (const std::exception&) {
    // The indexer handles a failed report by carrying on.
  }
}

void SearchEngine::submit_query(const QueryRequest& req) {
  impl_->generation.store(req.query_id);
  SearchResultBatch batch;
  batch.query_id = req.query_id;
  batch.scope = req.scope;
  batch.is_final = true;
  try {
    impl_->callback->on_results(batch);
  } catch (const std::exception&) {
    // A failed delivery ends the query; nothing is retried.
  }
}

void SearchEngine::sync_apps(std::vector<AppRecord> apps) {
  std::lock_guard lock(impl_->mu);
  impl_->apps = std::move(apps);
}

void SearchEngine::sync_commands(std::vector<CommandRecord> commands) {
  std::lock_guard lock(impl_->mu);
  impl_->commands = std::move(commands);
}

void SearchEngine::sync_browser_entries(std::vector<BrowserEntryRecord>) {}
void SearchEngine::sync_windows(std::vector<WindowRecord>) {}
void SearchEngine::sync_workspaces(std::vector<WorkspaceRecord>) {}
void SearchEngine::trigger_reindex() {}
bool SearchEngine::verify_index_integrity() { return true; }

}  // namespace kv::ffi
