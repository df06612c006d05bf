// Settings, ignore file, backup, index control, runtime figures and action
// lists. Everything runs on the caller's thread and is done when it returns.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "engine_impl.h"
#include "kv/ffi/actions.h"
#include "kv/ffi/db_writer.h"
#include "kv/ffi/process_metrics.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/manager.h"
#include "kv/file_index/snapshot.h"
#include "kv/fs.h"
#include "kv/storage/config.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/last_close.h"
#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::ffi {

namespace {

using storage::UserConfigFile;

template <class T>
T clamp_to(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

// What the preferences window may store.
UserConfigFile limited_for_saving(const UserPreferences& prefs) {
  UserConfigFile cfg = storage::from_user_preferences(prefs);
  cfg.panel_width = clamp_to<std::uint32_t>(cfg.panel_width, 560, 1180);
  cfg.panel_max_rows = clamp_to<std::uint32_t>(cfg.panel_max_rows, 4, 16);
  cfg.window_tiling_gap_px = std::min<std::uint32_t>(cfg.window_tiling_gap_px, 32);
  cfg.glass_opacity = clamp_to<std::uint32_t>(cfg.glass_opacity, 40, 95);
  return cfg;
}

// A hand-edited file may hold values the front end cannot draw.
UserPreferences limited_for_returning(const UserConfigFile& cfg) {
  UserPreferences prefs = storage::to_user_preferences(cfg);
  prefs.window_tiling_gap_px = std::min<std::uint32_t>(prefs.window_tiling_gap_px, 32);
  prefs.glass_opacity = clamp_to<std::uint32_t>(prefs.glass_opacity, 40, 95);
  return prefs;
}

// Failures the user meets are told in the interface language.
template <class F>
auto in_interface_language(const SearchEngine::Impl& e, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EngineError& err) {
    throw err.localized(e.is_en->load(std::memory_order_acquire));
  }
}

std::string ignore_path(const SearchEngine::Impl& e) { return fs::join(e.data_dir, "ignore"); }

// Whatever sits there, a dangling link too, so that what is set aside is said.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::shared_ptr<const file_index::IgnoreRules> load_rules(const std::optional<std::filesystem::path>& file,
                                                          const std::string& home) {
  return std::make_shared<const file_index::IgnoreRules>(file_index::IgnoreRules::load(file, home));
}

void tap(const SearchEngine::Impl& e, file_index::IndexCommand cmd) {
  if (e.index_tap) e.index_tap(cmd);
}

// New roots and rules for content search and for the file index.
void reconfigure_index(SearchEngine::Impl& e, const UserConfigFile& cfg) {
  std::vector<std::string> roots = effective_index_roots(cfg.root_set, e.home_dir);
  const std::string path = ignore_path(e);
  e.file_roots->store(std::make_shared<const std::vector<std::string>>(roots));
  std::optional<std::filesystem::path> rules_file;
  if (exists(path)) rules_file = path;
  std::shared_ptr<const file_index::IgnoreRules> rules = load_rules(rules_file, e.home_dir);
  e.ignore_rules->store(rules);

  std::optional<std::filesystem::path> manager_file;
  if (exists(path)) manager_file = path;
  std::lock_guard lock(e.index_manager_mutex);
  tap(e, file_index::UpdateConfig{rules, roots});
  e.index_manager->update_config(std::move(roots), manager_file);
}

// The follow-ups every settings change shares: layouts and clipboard limit.
void apply_layouts_and_limit(SearchEngine::Impl& e, const UserConfigFile& cfg) {
  e.commands->set_window_layouts(cfg.window_layouts);
  e.clipboard_max_items->store(clamp_clipboard_limit(cfg.clipboard_max_items));
}

// A second connection beside the writer's: it never creates, migrates or
// moves the database aside, so a busy writer cannot make it look damaged.
storage::StateDb second_connection(const SearchEngine::Impl& e) {
  return storage::StateDb::open_existing(e.data_dir);
}

// The settings file as the settings calls read it.
UserConfigFile read_settings(SearchEngine::Impl& e, storage::ConfigLoadReport& report) {
  UserConfigFile cfg = storage::load_config_from_dir(e.data_dir, report);
  tell_settings_load(e, report);
  return cfg;
}

UserConfigFile read_settings(SearchEngine::Impl& e) {
  storage::ConfigLoadReport report;
  return read_settings(e, report);
}

// Takes in what a write of the settings file moved aside: the start-up
// report says where it went; and what stands there now is ours.
void settings_written(SearchEngine::Impl& e, const storage::ConfigSaveReport& r) {
  e.settings_unread = false;
  if (r.set_aside_path.empty()) return;
  // Also when it could not be read only by now (made a folder since, say).
  e.settings_at_start.set_aside = true;
  e.settings_at_start.cause = r.cause;
  e.settings_at_start.copy_path = r.set_aside_path;
}

// Every save of the settings file: one at a time, never over what the
// engine could not read. The caller holds settings_mutex.
void save_settings_locked(SearchEngine::Impl& e, const UserConfigFile& cfg) {
  settings_written(e, storage::save_config_to_dir(e.data_dir, cfg, e.settings_unread));
  e.settings_known_fingerprint = std::hash<std::string>{}(cfg.to_toml()) | 1;  // as a load tells it
}

void save_settings(SearchEngine::Impl& e, const UserConfigFile& cfg) {
  std::lock_guard lock(e.settings_mutex);
  save_settings_locked(e, cfg);
}

// What the front end is now taken to hold.
void settings_shown(SearchEngine::Impl& e, const UserPreferences& prefs) {
  std::lock_guard lock(e.settings_mutex);
  e.settings_shown = prefs;
  e.settings_shown->refused_roots.clear();
}

// What a save of the ignore file moved aside; what stands there now is ours.
void ignore_written(SearchEngine::Impl& e, const storage::ConfigSaveReport& r) {
  e.ignore_unread = false;
  if (r.set_aside_path.empty()) return;
  e.ignore_cause = r.cause;
  e.ignore_copy_path = r.set_aside_path;
}

std::uint32_t low_32(std::uint64_t v) { return static_cast<std::uint32_t>(v & 0xffffffffu); }

std::uint32_t saturate_32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void tell_settings_load(SearchEngine::Impl& e, const storage::ConfigLoadReport& report) {
  std::lock_guard lock(e.refusals_told_mutex);
  auto now = std::make_tuple(report.fingerprint, report.said, report.refused_roots);
  if (e.refusals_told == now) return;
  storage::log_config_load(report);
  e.refusals_told = std::move(now);
}

void take_ignore_load(SearchEngine::Impl& e, const storage::IgnoreLoadReport& report) {
  e.ignore_unread = report.unread();
  if (report.unread()) {
    // A new finding replaces what an earlier save moved aside.
    e.ignore_cause = report.cause;
    e.ignore_copy_path.clear();
  } else if (e.ignore_copy_path.empty()) {
    e.ignore_cause.clear();
  }
  if (report.fingerprint == e.ignore_told) return;
  e.ignore_told = report.fingerprint;
  if (!report.said.empty()) log::line(report.said);
}

// ---- settings

UserPreferences SearchEngine::get_user_config() {
  storage::ConfigLoadReport report;
  UserPreferences prefs = limited_for_returning(read_settings(*impl_, report));
  settings_shown(*impl_, prefs);
  {
    std::lock_guard lock(impl_->settings_mutex);
    impl_->settings_known_fingerprint = report.fingerprint;
  }
  // The front end shows them beside the others, with why.
  for (const storage::RefusedRoot& r : report.refused_roots)
    prefs.refused_roots.push_back(
        RefusedRoot{text::sanitize_utf8(r.root), std::string(kelvane_rules::root_verdict_name(r.verdict))});
  return prefs;
}

void SearchEngine::save_user_config(const UserPreferences& prefs) {
  return in_interface_language(*impl_, [&]() -> void {
    Impl& e = *impl_;
    for (const std::string& root : limited_for_saving(prefs).root_set) {
      const kelvane_rules::RootCheck c = kelvane_rules::check_index_root(root, e.home_dir);
      if (!c.kept())
        throw EngineError::invalid_input(kelvane_rules::root_refusal_text(c, root, true),
                                         kelvane_rules::root_refusal_text(c, root, false));
    }
    std::unique_lock lock(e.settings_mutex);
    storage::ConfigLoadReport report;
    const UserConfigFile stored = storage::load_config_from_dir(e.data_dir, report);
    UserConfigFile cfg = limited_for_saving(prefs);
    // The file as it stands now, edited by hand since the front end read
    // it, say: what the front end changed goes on top of it, the rest of
    // the file stays. A file not read now has nothing to keep but a copy,
    // and a missing one nothing at all.
    if (e.settings_shown && !report.set_aside && report.fingerprint != 0) {
      UserPreferences incoming = prefs;
      incoming.refused_roots.clear();
      const UserConfigFile merged = limited_for_saving(storage::to_user_preferences(storage::merge_settings_change(
          limited_for_saving(*e.settings_shown), limited_for_saving(incoming), stored)));
      if (merged != cfg && report.fingerprint != e.settings_known_fingerprint)
        log::line("config.toml was changed outside the program since its settings were shown; the change is kept "
                  "and the new settings are saved on top of it");
      cfg = merged;
    }
    save_settings_locked(e, cfg);
    e.settings_shown = prefs;
    e.settings_shown->refused_roots.clear();
    lock.unlock();
    tell_settings_load(e, report);
    apply_layouts_and_limit(e, cfg);
    // Reconfiguring makes the indexer rescan: only for a real change of roots
    // (order counts, as the roots are searched in order).
    if (cfg.root_set == stored.root_set) return;
    reconfigure_index(e, cfg);
  });
}

UserPreferences SearchEngine::reset_default_config() {
  return in_interface_language(*impl_, [&]() -> UserPreferences {
    Impl& e = *impl_;
    UserConfigFile cfg;
    storage::log_refused_roots(storage::drop_refused_roots(cfg, e.home_dir));  // a home folder of "/" is no index root
    save_settings(e, cfg);
    apply_layouts_and_limit(e, cfg);
    reconfigure_index(e, cfg);
    const UserPreferences shown = limited_for_returning(cfg);
    settings_shown(e, shown);
    return shown;
  });
}

// ---- ignore file

std::string SearchEngine::get_ignore_file_content() {
  Impl& e = *impl_;
  std::lock_guard lock(e.settings_mutex);
  storage::IgnoreLoadReport report;
  std::string text = storage::load_ignore_from_dir(e.data_dir, e.is_en->load(std::memory_order_acquire), report);
  take_ignore_load(e, report);
  return text;
}

void SearchEngine::save_ignore_file_content(const std::string& content) {
  return in_interface_language(*impl_, [&]() -> void {
    Impl& e = *impl_;
    {
      std::lock_guard lock(e.settings_mutex);
      const storage::ConfigSaveReport saved = storage::save_ignore_to_dir(e.data_dir, content, e.ignore_unread);
      ignore_written(e, saved);
    }
    const UserConfigFile cfg = read_settings(e);
    std::vector<std::string> roots = effective_index_roots(cfg.root_set, e.home_dir);
    const std::string path = ignore_path(e);
    std::shared_ptr<const file_index::IgnoreRules> rules = load_rules(path, e.home_dir);
    e.ignore_rules->store(rules);
    std::lock_guard lock(e.index_manager_mutex);
    tap(e, file_index::UpdateConfig{rules, roots});
    e.index_manager->update_config(std::move(roots), path);
  });
}

// ---- backup and clipboard export

std::string SearchEngine::export_backup_json() {
  return in_interface_language(*impl_, [&]() -> std::string {
    Impl& e = *impl_;
    return second_connection(e).export_backup_json(read_settings(e));
  });
}

std::string SearchEngine::export_clipboard_plain_text() {
  return in_interface_language(*impl_,
                               [&]() -> std::string { return second_connection(*impl_).export_clipboard_plain_text(); });
}

BackupImportResult SearchEngine::import_backup_json(const std::string& json) {
  return in_interface_language(*impl_, [&]() -> BackupImportResult {
    Impl& e = *impl_;
    storage::StateDb db = second_connection(e);
    // All or nothing; what it moved aside before failing stays aside (said
    // in the log), and the next save finds nothing unread in its place.
    storage::BackupImport imported = [&] {
      std::lock_guard lock(e.settings_mutex);
      storage::BackupImport done = db.import_backup_json(json, e.settings_unread, e.ignore_unread);
      settings_written(e, done.settings_set_aside);
      ignore_written(e, done.ignore_set_aside);
      return done;
    }();
    const UserConfigFile& cfg = imported.config;

    // A snapshot whose read fails keeps its previous state.
    try {
      e.ranking->store(std::make_shared<const RankingState>(db.load_ranking_state()));
    } catch (const std::exception&) {
    }
    try {
      e.snippets->replace_snippets(db.load_snippets());
    } catch (const std::exception&) {
    }
    try {
      e.bangs->replace_bangs(db.load_bangs());
    } catch (const std::exception&) {
    }
    apply_layouts_and_limit(e, cfg);
    reconfigure_index(e, cfg);
    settings_shown(e, limited_for_returning(cfg));
    return BackupImportResult{limited_for_returning(cfg), std::move(imported.refused_roots),
                              std::move(imported.refused_snippets), std::move(imported.refused_aliases),
                              std::move(imported.refused_bangs)};
  });
}

// ---- file index

void SearchEngine::notify_panel_shown() {
  Impl& e = *impl_;
  std::atomic<bool>& has_fda = e.index_shared->has_fda;
  const bool had = has_fda.load();
  if (file_index::has_full_disk_access()) {
    if (had) return;
    has_fda.store(true);
    // Folders that were closed can be read now: rebuild.
    std::lock_guard lock(e.index_manager_mutex);
    tap(e, file_index::Reindex{});
    e.index_manager->trigger_reindex();
  } else if (had) {
    has_fda.store(false);
  }
}

void SearchEngine::notify_panel_hidden() {
  Impl& e = *impl_;
  std::lock_guard lock(e.index_manager_mutex);
  tap(e, file_index::PanelHidden{});
  e.index_manager->notify_panel_hidden();
}

void SearchEngine::trigger_reindex() {
  Impl& e = *impl_;
  std::lock_guard lock(e.index_manager_mutex);
  tap(e, file_index::Reindex{});
  e.index_manager->trigger_reindex();
}

bool SearchEngine::has_full_disk_access() { return impl_->index_shared->has_fda.load(); }

bool SearchEngine::verify_index_integrity() {
  Impl& e = *impl_;
  std::lock_guard lock(e.index_manager_mutex);
  return e.index_manager->verify_integrity();
}

// ---- figures

RuntimeMetrics SearchEngine::get_runtime_metrics() {
  const Impl& e = *impl_;
  const ProcessMemory mem = read_process_memory();
  RuntimeMetrics m;
  m.phys_footprint_bytes = mem.footprint_bytes;
  m.resident_size_bytes = mem.resident_bytes;
  m.app_count = saturate_32(e.apps->count());
  m.command_count = saturate_32(e.commands->count());
  m.indexed_file_count = low_32(e.index_shared->indexed_count.load());
  const file_index::SnapshotPtr snap = e.index_shared->load_snapshot();
  m.index_mapped = snap && snap->loaded() && snap->base->is_mapped();
  m.has_fda = e.index_shared->has_fda.load();
  return m;
}

// ---- action panel

std::vector<ActionItem> SearchEngine::get_actions(const ActionContext& ctx) {
  const bool english = impl_->is_en->load(std::memory_order_acquire);
  const std::shared_ptr<const providers::CommandList> commands = impl_->commands->snapshot();
  const ConfirmationLookup from_provider = [&commands](std::string_view target) {
    return std::any_of(commands->begin(), commands->end(), [&](const providers::CommandEntry& c) {
      return c.record.kind == HitKind::SystemCommand && c.record.target == target && c.record.requires_confirmation;
    });
  };
  return build_actions(ctx, english, from_provider);
}

}  // namespace kv::ffi

namespace kv::ffi {

StartupRecovery SearchEngine::get_startup_recovery() {
  Impl& e = *impl_;
  StartupRecovery r{};
  {
    std::lock_guard lock(e.settings_mutex);
    r.settings_set_aside = e.settings_at_start.set_aside;
    r.settings_copy_path = e.settings_at_start.copy_path;
    r.settings_cause = e.settings_at_start.cause;
    r.ignore_cause = e.ignore_cause;
    r.ignore_copy_path = e.ignore_copy_path;
  }
  if (e.salvaged) {
    r.database_set_aside = true;
    r.database_copy_path = e.salvaged->damaged_copy;
    r.database_cause = e.salvaged->cause;
    for (const auto& [table, rows] : e.salvaged->rows) r.recovered.push_back(RecoveredRows{table, rows});
    r.unreadable_places = e.salvaged->read_faults;
  }
  if (!e.older_data.failures.empty()) {
    r.older_data_folder = e.older_data.older_folder;
    r.older_data_not_copied = e.older_data.failures;
  }
  r.unsaved_at_last_close = e.unsaved_at_last_close;
  // Taken now: the next start must not tell it again.
  if (!e.unsaved_at_last_close_told.exchange(true)) storage::forget_unsaved_at_close(e.data_dir);
  return r;
}

}  // namespace kv::ffi
