// The engine object behind the exported interface: one method per interface
// method. Methods marked "throws" report failure with kv::EngineError; any
// other exception is a fault. Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv/error.h"
#include "kv/ffi/callback_proxy.h"
#include "kv/records.h"

namespace kv::ffi {

class SearchEngine {
 public:
  // Throws EngineError.
  SearchEngine(EngineConfig config, std::shared_ptr<SearchCallbackProxy> callback);
  ~SearchEngine();
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  void cancel_query(std::uint64_t query_id);
  void clear_clipboard_history(bool keep_pinned);
  void delete_alias(const std::string& alias);
  void delete_bang(const std::string& trigger);
  void delete_clipboard_item(const std::string& item_id);
  void delete_snippet(const std::string& id);
  // Both throw when the expansion would pass 64 KiB.
  std::string expand_snippet_text(const std::string& template_, const std::string& clipboard_text);
  ExpandedSnippet expand_snippet_with_cursor(const std::string& template_, const std::string& clipboard_text);
  std::string export_backup_json();           // throws
  std::string export_clipboard_plain_text();  // throws
  std::vector<ActionItem> get_actions(const ActionContext& ctx);
  std::int64_t get_currency_rates_updated_at();
  std::string get_ignore_file_content();
  RuntimeMetrics get_runtime_metrics();
  UserPreferences get_user_config();
  bool has_full_disk_access();
  BackupImportResult import_backup_json(const std::string& json);  // throws
  std::vector<UserAliasRecord> list_aliases();
  std::vector<WebBangRecord> list_bangs();
  std::vector<SnippetRecord> list_snippets();
  void notify_panel_hidden();
  void notify_panel_shown();
  void record_clipboard_image(const std::string& image_path, const std::string& image_meta,
                              const std::string& source_app);
  void record_clipboard_text(const std::string& content, const std::string& source_app);
  void record_selection(const std::string& query_norm, const std::string& item_id, SearchScope scope);
  UserPreferences reset_default_config();  // throws
  void reset_learning_data();
  void save_ignore_file_content(const std::string& content);  // throws
  void save_user_config(const UserPreferences& prefs);        // throws
  void set_alias(const std::string& alias, const std::string& target_item_id);
  void set_locale(const std::string& locale);
  void start_background_services();
  void submit_query(const QueryRequest& req);
  void sync_apps(std::vector<AppRecord> apps);
  void sync_browser_entries(std::vector<BrowserEntryRecord> entries);
  void sync_commands(std::vector<CommandRecord> commands);
  void sync_windows(std::vector<WindowRecord> windows);
  void sync_workspaces(std::vector<WorkspaceRecord> workspaces);
  void toggle_pin_clipboard(const std::string& item_id);
  void trigger_reindex();
  void update_currency_rates(std::vector<CurrencyRateRecord> rates);
  void upsert_bang(const std::string& trigger, const std::string& name, const std::string& url_template);
  void upsert_snippet(const std::string& keyword, const std::string& title, const std::string& content);
  bool verify_index_integrity();
  // What opening set aside because it was damaged, and what came back.
  StartupRecovery get_startup_recovery();

  // The engine's state lives behind this pointer so that its implementation
  // can change without touching the exports.
  struct Impl;
  // The state itself, for the engine's tests.
  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::ffi
