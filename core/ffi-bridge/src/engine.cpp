// The engine object: construction, language, background services, release.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <utility>

#include "engine_impl.h"
#include "query_worker.h"
#include "kv/ffi/db_writer.h"
#include "kv/file_index/format.h"
#include "kv/file_index/manager.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/snapshot.h"
#include "kv/fs.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/last_close.h"
#include "kv/text.h"

namespace kv::ffi {

namespace {

constexpr std::uint32_t kClipboardLimitMin = 20;
constexpr std::uint32_t kClipboardLimitMax = 2000;

// A failed load leaves that data empty; nothing is reported.
template <class F>
auto load_or_empty(F&& load) -> decltype(load()) {
  try {
    return load();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

bool is_english_locale(std::string_view locale) {
  const std::string lower = text::ascii_lower(text::trim(locale));
  return lower.size() >= 2 && lower.starts_with("en");
}

std::vector<std::string> effective_index_roots(const std::vector<std::string>& configured, std::string_view home) {
  if (configured.empty()) return file_index::default_root_set(home);
  std::vector<std::string> out;
  out.reserve(configured.size());
  for (const std::string& entry : configured) {
    const std::string_view t = text::trim(entry);
    if (t == "~" || t.starts_with("~/")) {
      // Without a home folder "~/Documents" would become "/Documents".
      if (home.empty()) continue;
      out.push_back(t == "~" ? std::string(home) : std::string(home) + "/" + std::string(t.substr(2)));
    } else {
      out.emplace_back(t);
    }
  }
  return out;
}

std::uint32_t clamp_clipboard_limit(std::uint32_t configured) {
  return std::max(std::min(configured, kClipboardLimitMax), kClipboardLimitMin);
}

StoreFailure store_failure_for_user(const WriteFailure& failure, bool english) {
  struct Noun {
    std::string_view what, en, zh;
  };
  static constexpr Noun kNouns[] = {
      {"learning", "search ranking", "搜索排序记录"},  {"alias", "alias", "别名"},
      {"clipboard", "clipboard history", "剪贴板历史"}, {"snippet", "snippet", "文本片段"},
      {"web_shortcut", "web shortcut", "网页快捷搜索"}, {"apps", "application list", "应用列表"},
      {"currency_rates", "currency rates", "汇率"},
  };
  Noun noun{failure.what, "change", "更改"};
  for (const Noun& n : kNouns)
    if (n.what == failure.what) noun = n;
  StoreFailure out;
  out.what = std::string(failure.what);
  out.disk_full = failure.disk_full;
  if (failure.unsaved_at_close > 0) {
    const std::string n = std::to_string(failure.unsaved_at_close);
    out.message = english ? n + (failure.unsaved_at_close == 1 ? " change" : " changes") + " to the " +
                                std::string(noun.en) + " could not be saved before closing: " +
                                failure.error.display_in(true)
                          : "关闭前有 " + n + " 项" + std::string(noun.zh) + "更改未能保存：" +
                                failure.error.display_in(false);
    out.message = text::sanitize_utf8(out.message);
    return out;
  }
  if (failure.disk_full) {
    out.message = english ? "The disk is full: " + std::string(noun.en) + " could not be saved"
                          : "磁盘已满：" + std::string(noun.zh) + "未能保存";
    return out;
  }
  if (english) {
    std::string lead(noun.en);
    lead[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lead[0])));
    out.message = lead + " could not be saved: " + failure.error.display_in(true);
  } else {
    out.message = std::string(noun.zh) + "未能保存：" + failure.error.display_in(false);
  }
  out.message = text::sanitize_utf8(out.message);
  return out;
}

std::string resolve_home_dir() {
  std::optional<std::string> home = fs::home_folder();
  if (!home || !text::is_valid_utf8(*home)) return {};
  return *home;
}

std::int64_t unix_now_secs() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : s;
}

SearchEngine::SearchEngine(EngineConfig config, std::shared_ptr<SearchCallbackProxy> callback)
    : impl_(std::make_unique<Impl>()) {
  Impl& e = *impl_;
  // First: what opening finds (a file set aside, say) reaches the log file.
  e.log_to_front_end = std::make_unique<log::Listening>([callback](std::string_view line) {
    if (callback) callback->on_log(line);
  });
  const bool english = is_english_locale(config.locale);
  // The older installation's data comes over before anything here is opened.
  storage::OlderDataCopy older_data;
  if (auto older = storage::older_data_folder_for(config.data_dir))
    older_data = storage::copy_older_data(config.data_dir, *older, unix_now_secs(), english);
  storage::StateDb db = storage::StateDb::open_with_locale(config.data_dir, english);
  // Read now, removed once the front end has taken it: a start that fails
  // before then tells it at the next one.
  e.unsaved_at_last_close = storage::read_unsaved_at_close(
      config.data_dir, storage::UnsavedAtCloseRules{is_command_group, is_unsaved_cause, kMostUnsavedAtClose},
      unix_now_secs());
  storage::ConfigLoadReport settings_report;
  const storage::UserConfigFile settings = storage::load_config_from_dir(config.data_dir, settings_report);
  tell_settings_load(e, settings_report);

  std::vector<AppRecord> cached_apps = load_or_empty([&] { return db.load_apps_cache(); });
  RankingState ranking = load_or_empty([&] { return db.load_ranking_state(); });
  const std::uint32_t clip_limit = clamp_clipboard_limit(settings.clipboard_max_items);
  std::vector<ClipboardHistoryItem> history = load_or_empty([&] { return db.load_clipboard_history(clip_limit); });
  std::vector<SnippetRecord> snippets = load_or_empty([&] { return db.load_snippets(); });
  std::vector<WebBangRecord> bangs = load_or_empty([&] { return db.load_bangs(); });
  std::vector<CurrencyRateRecord> rates = load_or_empty([&] { return db.load_currency_rates(); });

  e.data_dir = config.data_dir;
  e.home_dir = resolve_home_dir();
  e.salvaged = db.salvaged();
  e.settings_at_start = settings_report;
  e.settings_unread = settings_report.unread();
  // The ignore file the same way: a file not read is said now, and the
  // settings window shows why its rules are the template.
  {
    storage::IgnoreLoadReport ignore_report;
    (void)storage::load_ignore_from_dir(config.data_dir, english, ignore_report);
    take_ignore_load(e, ignore_report);
  }
  e.older_data = std::move(older_data);
  std::vector<std::string> roots = effective_index_roots(settings.root_set, e.home_dir);

  e.index_manager = std::make_unique<file_index::FileIndexManager>(e.data_dir, roots);
  // A rebuild that a crash cut short leaves its temporary file; no indexer
  // of this data folder runs yet.
  ::unlink(file_index::temp_path_for(e.index_manager->index_path()).c_str());
  fs::remove_stale_temp_files(e.index_manager->index_path().parent_path().string());
  e.index_shared = e.index_manager->shared();
  e.file_roots = std::make_shared<SwapCell<std::vector<std::string>>>(
      std::make_shared<const std::vector<std::string>>(std::move(roots)));
  e.ignore_rules = std::make_shared<SwapCell<file_index::IgnoreRules>>(e.index_manager->ignore_rules());

  e.clipboard_max_items = std::make_shared<std::atomic<std::uint32_t>>(clip_limit);
  e.is_en = std::make_shared<std::atomic<bool>>(english);

  e.apps = std::make_shared<providers::AppProvider>();
  if (!cached_apps.empty()) e.apps->update_apps(std::move(cached_apps));
  e.commands = std::make_shared<providers::SystemCommandProvider>(english);
  e.commands->set_window_layouts(settings.window_layouts);
  e.calculator = std::make_shared<providers::CalculatorProvider>();
  e.calculator->replace_currency_rates(rates);
  e.clipboard = std::make_shared<providers::ClipboardProvider>();
  e.clipboard->replace_items(std::move(history));
  e.snippets = std::make_shared<providers::SnippetProvider>();
  e.snippets->replace_snippets(std::move(snippets));
  e.bangs = std::make_shared<providers::BangProvider>();
  e.bangs->replace_bangs(std::move(bangs));
  e.browser = std::make_shared<providers::BrowserProvider>();
  e.windows = std::make_shared<providers::WindowProvider>();
  e.workspaces = std::make_shared<providers::WorkspaceProvider>(e.home_dir);

  e.ranking = std::make_shared<SwapCell<RankingState>>(std::make_shared<const RankingState>(std::move(ranking)));

  DbPublishers publishers;
  publishers.ranking = [cell = e.ranking](RankingState r) {
    cell->store(std::make_shared<const RankingState>(std::move(r)));
  };
  publishers.clipboard_update = [p = e.clipboard](const std::vector<std::int64_t>& order,
                                                  std::vector<ClipboardHistoryItem> fresh) {
    p->update_items(order, std::move(fresh));
  };
  publishers.snippets = [p = e.snippets](std::vector<SnippetRecord> list) { p->replace_snippets(std::move(list)); };
  publishers.bangs = [p = e.bangs](std::vector<WebBangRecord> list) { p->replace_bangs(std::move(list)); };
  publishers.currency_rates = [p = e.calculator](std::vector<CurrencyRateRecord> rates) {
    p->replace_currency_rates(rates);
  };
  // The front end's object outlives the writer's use of it: the writer holds
  // its own reference, released with the writer. What closing could not
  // save is also kept for the next start: the front end may be gone by now.
  e.unsaved_at_close = std::make_shared<std::vector<UnsavedAtClose>>();
  publishers.failed = [callback, is_en = e.is_en, lost = e.unsaved_at_close](const WriteFailure& f) {
    if (f.unsaved_at_close > 0)
      lost->push_back(UnsavedAtClose{std::string(f.what), f.unsaved_at_close, std::string(f.close_cause)});
    if (!callback) return;
    try {
      callback->on_store_failure(store_failure_for_user(f, is_en->load(std::memory_order_acquire)));
    } catch (const std::exception&) {
      // A front end that cannot take it still has the log line.
    }
  };
  e.db_tx = std::make_unique<DbWriter>(std::move(db), std::move(publishers));
  e.callback = std::move(callback);
  e.query_pool = build_query_pool();
  e.query_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  e.latest_query = std::make_shared<LatestQuery>();
}

// Fields go in the order they are declared (C++ alone would reverse it):
// the callback first, and the writer's channel last but for the log route,
// so every queued change still reaches the database and what could not is
// still said in the log file. Before that, the release ends the engine's
// threads within one bound: searches are cancelled and the pool shut down,
// and an index scan or write is cut short, while the writer saves what is
// queued; the indexer and the writer are joined.
SearchEngine::Impl::~Impl() {
  const auto deadline = std::chrono::steady_clock::now() + release_bound;
  // The indexer winds down while the writer saves and the searches end.
  if (index_manager) index_manager->request_stop();
  if (db_tx) db_tx->close_by(writer_close_clock ? writer_close_clock() + release_bound : deadline, writer_close_clock);
  if (query_generation) query_generation->store(std::numeric_limits<std::uint64_t>::max());
  if (query_pool) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (const std::size_t running = query_pool->shut_down(std::min(left, kSearchStopBound)); running > 0)
      log::line("engine release: " + std::to_string(running) + " search(es) still running; their results are dropped");
  }
  // Stuck past the bound (a system call on a dead disk, say), the indexer is
  // left to end on its own: it holds only what is its own, tells the front
  // end nothing more and replaces no stored file. Held past it in the front
  // end's own status callback, it ends once that returns.
  if (index_manager) {
    switch (index_manager->stop_background(deadline)) {
      case file_index::StopOutcome::Ended:
        break;
      case file_index::StopOutcome::InStatusCall:
        log::line("engine release: the front end has not returned from an index status call; the file indexer ends "
                  "once it does");
        break;
      case file_index::StopOutcome::StillRunning:
        log::line("engine release: the file indexer is still running; an index build under way is dropped");
        break;
    }
  }
  callback.reset();
  query_pool.reset();
  query_generation.reset();
  latest_query.reset();
  ranking.reset();
  apps.reset();
  commands.reset();
  calculator.reset();
  clipboard.reset();
  snippets.reset();
  bangs.reset();
  browser.reset();
  windows.reset();
  workspaces.reset();
  index_manager.reset();
  index_shared.reset();
  file_roots.reset();
  ignore_rules.reset();
  clipboard_max_items.reset();
  is_en.reset();
  db_tx.reset();
  if (unsaved_at_close && !unsaved_at_close->empty()) {
    // What the last close lost and nobody was told yet stays with this
    // close's.
    std::vector<UnsavedAtClose> keep = *unsaved_at_close;
    if (!unsaved_at_last_close_told.load())
      for (const UnsavedAtClose& old : unsaved_at_last_close) {
        auto same = std::find_if(keep.begin(), keep.end(), [&](const UnsavedAtClose& u) {
          return u.what == old.what && u.cause == old.cause;
        });
        if (same == keep.end()) keep.push_back(old);
        else same->changes = std::min(same->changes + old.changes, kMostUnsavedAtClose);  // both bounded
      }
    try {
      storage::save_unsaved_at_close(data_dir, keep, unix_now_secs());
    } catch (const std::exception& e) {
      log::line(std::string("engine release: what could not be saved is not kept for the next start: ") + e.what());
    }
  }
  log_to_front_end.reset();
}
SearchEngine::~SearchEngine() = default;

void SearchEngine::set_locale(const std::string& locale) {
  const bool english = is_english_locale(locale);
  impl_->is_en->store(english);
  impl_->commands->set_locale(english);
}

void SearchEngine::start_background_services() {
  Impl& e = *impl_;
  std::shared_ptr<SearchCallbackProxy> callback = e.callback;
  std::lock_guard lock(e.index_manager_mutex);
  if (e.index_manager->has_sender()) return;  // only the first call starts the indexer
  // A status the front end cannot take is not the indexer's concern.
  e.index_manager->start_background(
      [callback](const IndexStatus& status) {
        try {
          callback->on_index_status(status);
        } catch (const std::exception&) {
        }
      },
      e.indexer_hooks ? *e.indexer_hooks : file_index::IndexerHooks{});
}

}  // namespace kv::ffi
