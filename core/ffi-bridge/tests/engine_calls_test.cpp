// The engine's mutation, settings, backup, index and action calls on a real
// temporary data folder, with the index commands recorded at the manager.
#include <gtest/gtest.h>

#include "kv/file_index/ignore.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../src/engine_impl.h"
#include "kv/ffi/db_writer.h"
#include "kv/file_index/ignore.h"
#include "kv/fs.h"
#include "kv/storage/config.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/state_db.h"
#include "kv/testing/permission_bits.h"
#include "kv/testing/root_cases.h"
#include "kv/testing/temp_dir.h"

using namespace kv;
using namespace kv::ffi;

namespace {

// What the engine handed to the index manager, in order.
struct IndexLog {
  std::mutex mu;
  std::vector<file_index::IndexCommand> commands;

  std::vector<std::vector<std::string>> config_roots() {
    std::lock_guard l(mu);
    std::vector<std::vector<std::string>> out;
    for (const auto& c : commands)
      if (auto* u = std::get_if<file_index::UpdateConfig>(&c)) out.push_back(u->roots);
    return out;
  }
  std::size_t count() {
    std::lock_guard l(mu);
    return commands.size();
  }
  template <class T>
  std::size_t count_of() {
    std::lock_guard l(mu);
    std::size_t n = 0;
    for (const auto& c : commands) n += std::holds_alternative<T>(c) ? 1 : 0;
    return n;
  }
};

class EngineCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_);
    start();
  }
  void TearDown() override {
    engine_.reset();
    file_index::set_full_disk_access_probe({});
  }

  void start(const std::string& locale = "en_US") {
    engine_ = std::make_unique<SearchEngine>(EngineConfig{data_, locale},
                                             std::make_shared<SearchCallbackProxy>(0xE9000000u + next_handle_++));
    index_ = std::make_shared<IndexLog>();
    engine_->impl().index_tap = [log = index_](const file_index::IndexCommand& c) {
      std::lock_guard l(log->mu);
      log->commands.push_back(c);
    };
  }
  // Releasing the engine lets the writer finish; the next engine reads the
  // database afresh.
  void restart() {
    engine_.reset();
    start();
  }
  // Starts a new engine beside what `make` leaves at `path`, with the
  // standard error captured and `bits` held; false (no engine) where the
  // case needs permission bits and they do not bind here.
  bool start_beside(const std::string& path, const std::function<void(const std::string&)>& make,
                    bool needs_permission_bits, std::optional<kv::test_support::PermissionBitsBind>& bits) {
    engine_.reset();
    std::filesystem::remove_all(path);
    make(path);
    bits.emplace();
    if (needs_permission_bits && !bits->binds(root_.path())) return false;
    ::testing::internal::CaptureStderr();
    start();
    return true;
  }
  void settle() { ASSERT_TRUE(engine_->impl().db_tx->wait_idle()); }
  SearchEngine::Impl& impl() { return engine_->impl(); }
  storage::StateDb db() { return storage::StateDb::open_existing(data_); }
  std::string config_text() { return fs::read_file(data_ + "/config.toml", std::size_t{1} << 26).value_or(""); }

  kv::test_support::TempDir root_{"kv-engine-calls"};
  std::string home_ = root_ / "home", data_ = root_ / "data";
  kv::test_support::ScopedEnv home_env_{"HOME", home_.c_str()};
  std::unique_ptr<SearchEngine> engine_;
  std::shared_ptr<IndexLog> index_;
  std::uint32_t next_handle_ = 1;
};

bool snippet_listed(const std::vector<SnippetRecord>& list, const std::string& id) {
  for (const auto& s : list)
    if (s.id == id) return true;
  return false;
}

std::vector<std::string> alias_names(const std::vector<UserAliasRecord>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.alias);
  return out;
}

// ---- mutation calls

TEST_F(EngineCallsTest, SnippetCommandsKeepTheirOrder) {
  engine_->upsert_snippet(";Sig", "Signature", "Regards");
  engine_->delete_snippet("snip:sig");
  settle();
  EXPECT_FALSE(snippet_listed(engine_->list_snippets(), "snip:sig"));

  engine_->delete_snippet("snip:sig2");
  engine_->upsert_snippet("sig2", "", "Cheers");
  settle();
  EXPECT_TRUE(snippet_listed(engine_->list_snippets(), "snip:sig2"));
  EXPECT_TRUE(snippet_listed(db().load_snippets(), "snip:sig2"));
}

TEST_F(EngineCallsTest, BlankAliasIsRejectedAndTheRankingSnapshotStays) {
  engine_->set_alias("gi", "app:org.gimp");
  settle();
  const auto before = impl().ranking->load();
  engine_->set_alias("   ", "app:other");
  settle();
  EXPECT_EQ(impl().ranking->load(), before);  // the very same snapshot: nothing was published
  EXPECT_EQ(alias_names(engine_->list_aliases()), std::vector<std::string>{"gi"});
}

TEST_F(EngineCallsTest, AliasesListInByteOrderAfterTheStoreFoldsCase) {
  engine_->set_alias("zz", "a");
  engine_->set_alias("ab", "b");
  engine_->set_alias("Ab", "c");
  engine_->set_alias("a", "d");
  settle();
  const auto list = engine_->list_aliases();
  EXPECT_EQ(alias_names(list), (std::vector<std::string>{"a", "ab", "zz"}));
  EXPECT_EQ(list[1].target_item_id, "c");
}

TEST_F(EngineCallsTest, ClipIdsThatDoNotParseQueueNothing) {
  engine_->record_clipboard_text("hello there", "org.term");
  settle();
  auto items = db().load_clipboard_history(300);
  ASSERT_EQ(items.size(), 1u);
  const std::string id = std::to_string(items[0].id);

  for (const std::string& bad : std::vector<std::string>{"clip:", "clip:+", "clip:" + id + "a", "clip:12345678901234567890", id,
                                "snip:" + id, "clip: " + id}) {
    engine_->toggle_pin_clipboard(bad);
    engine_->delete_clipboard_item(bad);
  }
  settle();
  items = db().load_clipboard_history(300);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].pinned);

  engine_->toggle_pin_clipboard("clip:+" + id);
  settle();
  EXPECT_TRUE(db().load_clipboard_history(300)[0].pinned);
  engine_->delete_clipboard_item("clip:" + id);
  settle();
  EXPECT_TRUE(db().load_clipboard_history(300).empty());
}

TEST_F(EngineCallsTest, ChangesSurviveReleasingAndRecreatingTheEngine) {
  engine_->set_alias("nt", "app:notes");
  engine_->upsert_snippet("addr", "Address", "1 Main St");
  engine_->upsert_bang("wk", "Wiki", "https://w.example/?q={query}");
  engine_->record_selection("no", "app:notes", SearchScope::Default);
  engine_->record_clipboard_text("copied", "org.term");
  engine_->sync_apps({{"org.notes", "/n.desktop", "Notes", "Notes", false}});
  restart();  // no settle: releasing must finish the queue

  EXPECT_EQ(alias_names(engine_->list_aliases()), std::vector<std::string>{"nt"});
  EXPECT_TRUE(snippet_listed(engine_->list_snippets(), "snip:addr"));
  bool bang = false;
  for (const auto& b : engine_->list_bangs()) bang = bang || b.trigger == "wk";
  EXPECT_TRUE(bang);
  EXPECT_EQ(impl().ranking->load()->frecency.at("app:notes").use_count, 1);
  EXPECT_EQ(impl().clipboard->count(), 1u);
  EXPECT_EQ(engine_->get_runtime_metrics().app_count, 1u);
}

TEST_F(EngineCallsTest, AppsAndRatesReachTheirProvidersBeforeTheCallReturns) {
  engine_->sync_apps({{"a", "/a", "A", "A", false}, {"b", "/b", "B", "B", true}});
  EXPECT_EQ(impl().apps->count(), 2u);
  engine_->update_currency_rates({{"EUR", 0.5, 1700000000}});
  EXPECT_EQ(engine_->get_currency_rates_updated_at(), 1700000000);
  engine_->sync_apps({});
  EXPECT_EQ(impl().apps->count(), 0u);
}

// ---- settings

TEST_F(EngineCallsTest, SettingsLimitsThroughSaveFileAndGet) {
  struct Row {
    const char* what;
    void (*set)(UserPreferences&);
    std::uint32_t (*field)(const UserPreferences&);
    std::uint32_t stored, returned;
  };
  const std::vector<Row> rows = {
      {"narrow panel", [](UserPreferences& p) { p.panel_width = 200; }, [](const UserPreferences& p) { return p.panel_width; }, 560, 560},
      {"wide panel", [](UserPreferences& p) { p.panel_width = 5000; }, [](const UserPreferences& p) { return p.panel_width; }, 1180, 1180},
      {"panel kept", [](UserPreferences& p) { p.panel_width = 700; }, [](const UserPreferences& p) { return p.panel_width; }, 700, 700},
      {"few rows", [](UserPreferences& p) { p.panel_max_rows = 1; }, [](const UserPreferences& p) { return p.panel_max_rows; }, 4, 4},
      {"many rows", [](UserPreferences& p) { p.panel_max_rows = 30; }, [](const UserPreferences& p) { return p.panel_max_rows; }, 16, 16},
      {"wide gap", [](UserPreferences& p) { p.window_tiling_gap_px = 100; }, [](const UserPreferences& p) { return p.window_tiling_gap_px; }, 32, 32},
      {"gap kept", [](UserPreferences& p) { p.window_tiling_gap_px = 8; }, [](const UserPreferences& p) { return p.window_tiling_gap_px; }, 8, 8},
      {"faint glass", [](UserPreferences& p) { p.glass_opacity = 10; }, [](const UserPreferences& p) { return p.glass_opacity; }, 40, 40},
      {"solid glass", [](UserPreferences& p) { p.glass_opacity = 100; }, [](const UserPreferences& p) { return p.glass_opacity; }, 95, 95},
      {"small clipboard", [](UserPreferences& p) { p.clipboard_max_items = 5; }, [](const UserPreferences& p) { return p.clipboard_max_items; }, 5, 5},
      {"huge clipboard", [](UserPreferences& p) { p.clipboard_max_items = 50000; }, [](const UserPreferences& p) { return p.clipboard_max_items; }, 50000, 50000},
  };
  for (const auto& r : rows) {
    UserPreferences prefs = engine_->get_user_config();
    r.set(prefs);
    engine_->save_user_config(prefs);
    const storage::UserConfigFile file = storage::parse_config_toml(config_text());
    EXPECT_EQ(r.field(storage::to_user_preferences(file)), r.stored) << r.what;
    EXPECT_EQ(r.field(engine_->get_user_config()), r.returned) << r.what;
  }
}

TEST_F(EngineCallsTest, TheEnginesClipboardLimitStaysWithinItsRange) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{0, 20}, {5, 20}, {21, 21}, {2000, 2000}, {50000, 2000}};
  for (const auto& [configured, kept] : cases) {
    UserPreferences prefs = engine_->get_user_config();
    prefs.clipboard_max_items = configured;
    engine_->save_user_config(prefs);
    EXPECT_EQ(impl().clipboard_max_items->load(), kept) << configured;
  }
}

TEST_F(EngineCallsTest, AHandEditedFileIsLimitedOnlyOnTheWayOut) {
  UserPreferences prefs = engine_->get_user_config();
  engine_->save_user_config(prefs);
  std::string text = config_text();
  const auto at = text.find("glass_opacity = ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "glass_opacity = 100");
  fs::write_file_atomic(data_ + "/config.toml", text);

  EXPECT_EQ(engine_->get_user_config().glass_opacity, 95u);
  EXPECT_NE(config_text().find("glass_opacity = 100"), std::string::npos);
}

TEST_F(EngineCallsTest, IndexIsReconfiguredOnlyWhenTheRootsChange) {
  UserPreferences prefs = engine_->get_user_config();
  prefs.root_set = {"~/a", "~/b"};
  engine_->save_user_config(prefs);
  ASSERT_EQ(index_->config_roots().size(), 1u);
  EXPECT_EQ(index_->config_roots()[0], (std::vector<std::string>{home_ + "/a", home_ + "/b"}));

  const auto rules_before = impl().ignore_rules->load();
  const auto roots_before = impl().file_roots->load();
  prefs.hotkey_key_code = 12;  // only the hot key changes
  engine_->save_user_config(prefs);
  engine_->save_user_config(prefs);  // the same roots in the same order
  EXPECT_EQ(index_->count(), 1u);
  EXPECT_EQ(impl().ignore_rules->load(), rules_before);
  EXPECT_EQ(impl().file_roots->load(), roots_before);

  prefs.root_set = {"~/b", "~/a"};  // the same roots reordered
  engine_->save_user_config(prefs);
  ASSERT_EQ(index_->config_roots().size(), 2u);
  EXPECT_EQ(index_->config_roots()[1], (std::vector<std::string>{home_ + "/b", home_ + "/a"}));
  EXPECT_EQ(*impl().file_roots->load(), index_->config_roots()[1]);

  // Resetting always reconfigures, even twice with the same defaults.
  engine_->reset_default_config();
  engine_->reset_default_config();
  ASSERT_EQ(index_->config_roots().size(), 4u);
  EXPECT_EQ(index_->config_roots()[2], index_->config_roots()[3]);
}

TEST_F(EngineCallsTest, SavingAppliesLayoutsAndResetRestoresTheDefaults) {
  UserPreferences prefs = engine_->get_user_config();
  const std::uint64_t commands_before = impl().commands->count();
  prefs.window_layouts = {{"w1", "Work", {}}};
  prefs.panel_width = 900;
  engine_->save_user_config(prefs);
  EXPECT_EQ(impl().commands->count(), commands_before + 1);

  const UserPreferences reset = engine_->reset_default_config();
  EXPECT_EQ(reset, storage::to_user_preferences(storage::UserConfigFile{}));
  EXPECT_EQ(engine_->get_user_config(), reset);
  EXPECT_EQ(impl().commands->count(), commands_before);
}

// A layout ratio that is not a number is refused with a clear error; the
// file and the engine's copies keep what they had.
TEST_F(EngineCallsTest, ANonFiniteLayoutRatioIsRefused) {
  UserPreferences prefs = engine_->get_user_config();
  const std::uint64_t commands_before = impl().commands->count();
  prefs.window_layouts = {{"w1", "Work", {{"org.a", "A", 0.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5, 0}}}};
  try {
    engine_->save_user_config(prefs);
    FAIL() << "saved";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.display(), "Invalid input: window layout \"Work\" slot 1: y_ratio is NaN, not a finite number");
  }
  EXPECT_EQ(impl().commands->count(), commands_before);
  EXPECT_TRUE(engine_->get_user_config().window_layouts.empty());
  // The export of what is stored imports.
  EXPECT_NO_THROW(engine_->import_backup_json(engine_->export_backup_json()));
}

// Without a file the page shows the commented template in the interface
// language; it holds no rule and names no folder of another system.
TEST_F(EngineCallsTest, IgnoreTemplateFollowsTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    const char* must_hold;
  };
  for (const Case& c : {Case{"en", "Left out already"}, Case{"zh-Hans", "默认已排除"}}) {
    engine_->set_locale(c.locale);
    const std::string text = engine_->get_ignore_file_content();
    EXPECT_NE(text.find(c.must_hold), std::string::npos) << c.locale;
    EXPECT_NE(text.find("~/.cache"), std::string::npos) << c.locale;
    for (const char* foreign : {"Library", "iCloud", "Homebrew"})
      EXPECT_EQ(text.find(foreign), std::string::npos) << c.locale << " " << foreign;
    EXPECT_TRUE(file_index::parse_ignore_rules(text).empty()) << c.locale;
  }
  engine_->set_locale("en");
  EXPECT_EQ(engine_->get_ignore_file_content().find("默认"), std::string::npos);
}

// What the engine tells the user about a failure is in the interface
// language; details from a parser stay as they came, after the lead.
TEST_F(EngineCallsTest, FailureMessagesFollowTheInterfaceLanguage) {
  std::string version_two = engine_->export_backup_json();
  const std::string one = "\"backup_version\": 1";
  version_two.replace(version_two.find(one), one.size(), "\"backup_version\": 2");
  UserPreferences nan_layout = engine_->get_user_config();
  nan_layout.window_layouts = {{"w1", "Work", {{"org.a", "A", 0.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5, 0}}}};
  UserPreferences proc_root = engine_->get_user_config();
  proc_root.root_set = {"/proc"};
  const std::string past_rules(fs::kMaxIgnoreFileBytes + 1, 'a');
  auto db_call = [this](auto fn) {
    return [this, fn] {
      storage::StateDb d = db();
      fn(d);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> call;
    bool through_engine;  // else the storage layer, whose failures the database writer logs
    std::string en, zh;   // how the message starts
  };
  const std::vector<Case> cases = {
      {"backup that is no JSON", [&] { engine_->import_backup_json("{not json"); }, true,
       "Invalid input: not a valid backup JSON document: ", "输入无效：无效的备份 JSON 格式："},
      {"backup of another version", [&] { engine_->import_backup_json(version_two); }, true,
       "Invalid input: unsupported backup version: 2", "输入无效：不支持的备份版本：2"},
      {"settings with a broken layout", [&] { engine_->save_user_config(nan_layout); }, true,
       "Invalid input: window layout \"Work\" slot 1: y_ratio is NaN, not a finite number",
       "输入无效：窗口布局“Work”第 1 格：y_ratio 为 NaN，不是有限数"},
      {"snippet without content", db_call([](storage::StateDb& d) { d.upsert_snippet("sig", "", ""); }), false,
       "Invalid input: keyword and content required", "输入无效：需要关键词和内容"},
      {"empty alias", db_call([](storage::StateDb& d) { d.set_alias("  ", "app:x"); }), false,
       "Invalid input: Enter an alias, e.g. wx.", "输入无效：请填写别名，例如 wx。"},
      {"web shortcut without {query}",
       db_call([](storage::StateDb& d) { d.upsert_bang("g", "G", "https://g.example/"); }), false,
       "Invalid input: URL template must include {query}", "输入无效：搜索链接必须包含 {query} 占位符"},
      {"settings with /proc as an index folder", [&] { engine_->save_user_config(proc_root); }, true,
       "Invalid input: “/proc” is a system area", "输入无效：“/proc” 属于系统区域"},
      {"exclusion rules past 1 MiB", [&] { engine_->save_ignore_file_content(past_rules); }, true,
       "Invalid input: the exclusion rules are larger than 1 MiB", "输入无效：排除规则超过 1 MiB"},
      {"backup with exclusion rules past 1 MiB",
       [&] {
         engine_->import_backup_json(R"({"backup_version": 1, "exported_at": 0, "config": {}, "ignore_rules": ")" +
                                     past_rules + R"(", "aliases": [], "snippets": [], "bangs": []})");
       },
       true, "Invalid input: the exclusion rules are larger than 1 MiB", "输入无效：排除规则超过 1 MiB"},
  };
  for (const Case& c : cases) {
    for (const bool english : {true, false}) {
      engine_->set_locale(english ? "en" : "zh-Hans");
      const std::string& want = english ? c.en : c.zh;
      try {
        c.call();
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const EngineError& e) {
        const std::string got = c.through_engine ? e.display() : e.display_in(english);
        EXPECT_TRUE(got.starts_with(want)) << c.name << ": " << got;
        if (c.through_engine) {
          EXPECT_STREQ(e.what(), got.c_str()) << c.name;
        }
      }
    }
  }
  engine_->set_locale("en");
}

TEST_F(EngineCallsTest, IgnoreFileSaveReachesTheRulesAndTheManager) {
  engine_->save_ignore_file_content("build/\n");
  EXPECT_EQ(engine_->get_ignore_file_content(), "build/\n");
  ASSERT_EQ(impl().ignore_rules->load()->user_rules().size(), 1u);
  const auto roots_before = impl().file_roots->load();

  engine_->save_ignore_file_content("");
  EXPECT_EQ(fs::read_file(data_ + "/ignore", std::size_t{1} << 26), std::optional<std::string>(""));
  EXPECT_TRUE(impl().ignore_rules->load()->user_rules().empty());
  EXPECT_EQ(index_->count_of<file_index::UpdateConfig>(), 2u);
  EXPECT_EQ(impl().file_roots->load(), roots_before);  // roots are not replaced here
}

TEST_F(EngineCallsTest, FailedIgnoreWriteChangesNothing) {
  engine_->save_ignore_file_content("keep/\n");
  const auto rules_before = impl().ignore_rules->load();
  const std::size_t index_before = index_->count();
  // Rules the file index would not read are refused before the file is touched.
  EXPECT_THROW(engine_->save_ignore_file_content(std::string(fs::kMaxIgnoreFileBytes + 1, 'a')), EngineError);
  EXPECT_EQ(engine_->get_ignore_file_content(), "keep/\n");
  EXPECT_EQ(impl().ignore_rules->load(), rules_before);
  EXPECT_EQ(index_->count(), index_before);

  // A data folder closed to new files: the new rules cannot be staged.
  kv::test_support::PermissionBitsBind bits;
  if (!bits.binds(root_.path())) GTEST_SKIP() << "permission bits do not bind here";
  ASSERT_EQ(::chmod(data_.c_str(), 0555), 0);
  EXPECT_THROW(engine_->save_ignore_file_content("x\n"), EngineError);
  ASSERT_EQ(::chmod(data_.c_str(), 0755), 0);
  EXPECT_EQ(engine_->get_ignore_file_content(), "keep/\n");
  EXPECT_EQ(impl().ignore_rules->load(), rules_before);
  EXPECT_EQ(index_->count(), index_before);
}

// ---- backup

TEST_F(EngineCallsTest, ImportReplacesTheDataAndReconfigures) {
  engine_->set_alias("keep", "app:k");
  engine_->upsert_snippet("sig", "", "Regards");
  restart();
  const std::string backup = engine_->export_backup_json();

  engine_->set_alias("extra", "app:x");
  engine_->delete_snippet("snip:sig");
  UserPreferences prefs = engine_->get_user_config();
  prefs.clipboard_max_items = 1000;
  engine_->save_user_config(prefs);
  restart();
  ASSERT_EQ(alias_names(engine_->list_aliases()), (std::vector<std::string>{"extra", "keep"}));

  const UserPreferences imported = engine_->import_backup_json(backup).prefs;
  EXPECT_EQ(imported.clipboard_max_items, 300u);
  EXPECT_EQ(impl().clipboard_max_items->load(), 300u);
  EXPECT_EQ(alias_names(engine_->list_aliases()), std::vector<std::string>{"keep"});
  EXPECT_TRUE(snippet_listed(engine_->list_snippets(), "snip:sig"));
  EXPECT_EQ(index_->count_of<file_index::UpdateConfig>(), 1u);
}

TEST_F(EngineCallsTest, ARejectedImportChangesNothing) {
  engine_->set_alias("keep", "app:k");
  restart();
  UserPreferences prefs = engine_->get_user_config();
  prefs.clipboard_max_items = 700;
  engine_->save_user_config(prefs);
  engine_->save_ignore_file_content("keep/\n");
  const std::string config_before = config_text();
  const auto ranking_before = impl().ranking->load();
  const auto snippets_before = engine_->list_snippets();
  const std::size_t index_before = index_->count();

  for (const std::string& bad : std::vector<std::string>{"{not json", "{\"backup_version\": 2}", ""}) {
    EXPECT_THROW(engine_->import_backup_json(bad), EngineError) << bad;
  }
  EXPECT_EQ(config_text(), config_before);
  EXPECT_EQ(engine_->get_ignore_file_content(), "keep/\n");
  EXPECT_EQ(impl().ranking->load(), ranking_before);
  EXPECT_EQ(engine_->list_snippets(), snippets_before);
  EXPECT_EQ(impl().clipboard_max_items->load(), 700u);
  EXPECT_EQ(index_->count(), index_before);
  EXPECT_EQ(db().list_aliases().size(), 1u);
}

// The exports use their own connection; a busy database must never look
// damaged to them and be moved aside.
TEST_F(EngineCallsTest, ExportWhileAWriteTransactionIsOpenNeverMovesTheDatabase) {
  engine_->record_clipboard_text("first entry", "org.term");
  settle();
  struct stat before {};
  ASSERT_EQ(::stat((data_ + "/state.db").c_str(), &before), 0);
  std::set<std::string> names_before;
  for (const auto& e : std::filesystem::directory_iterator(data_)) names_before.insert(e.path().filename());

  storage::StateDb holder = db();
  holder.connection().exec("BEGIN IMMEDIATE; INSERT INTO user_aliases(alias, target_item_id, created_at) VALUES ('held', 'x', 1);");
  const std::string json = engine_->export_backup_json();
  EXPECT_NE(json.find("backup_version"), std::string::npos);
  EXPECT_EQ(json.find("held"), std::string::npos);  // the open transaction is not seen
  EXPECT_NE(engine_->export_clipboard_plain_text().find("first entry"), std::string::npos);
  holder.connection().exec("ROLLBACK;");

  struct stat after {};
  ASSERT_EQ(::stat((data_ + "/state.db").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  std::set<std::string> names_after;
  for (const auto& e : std::filesystem::directory_iterator(data_)) names_after.insert(e.path().filename());
  for (const auto& n : names_after)
    EXPECT_TRUE(names_before.count(n) || n.starts_with("state.db-")) << "new file " << n;
}

// ---- index and figures

TEST_F(EngineCallsTest, FullDiskAccessProbeSendsOneRebuildOnTheGrant) {
  ASSERT_TRUE(engine_->has_full_disk_access());
  engine_->notify_panel_shown();  // still granted: nothing
  EXPECT_EQ(index_->count(), 0u);

  file_index::set_full_disk_access_probe([] { return false; });
  engine_->notify_panel_shown();
  EXPECT_FALSE(engine_->has_full_disk_access());
  engine_->notify_panel_shown();
  EXPECT_EQ(index_->count(), 0u);  // losing access only clears the flag

  file_index::set_full_disk_access_probe([] { return true; });
  engine_->notify_panel_shown();
  engine_->notify_panel_shown();
  EXPECT_TRUE(engine_->has_full_disk_access());
  EXPECT_EQ(index_->count_of<file_index::Reindex>(), 1u);
}

TEST_F(EngineCallsTest, IndexCallsBeforeTheIndexerStartsSucceed) {
  engine_->trigger_reindex();
  engine_->notify_panel_hidden();
  EXPECT_EQ(index_->count_of<file_index::Reindex>(), 1u);
  EXPECT_EQ(index_->count_of<file_index::PanelHidden>(), 1u);
  EXPECT_FALSE(engine_->verify_index_integrity());  // no index file yet

  const RuntimeMetrics m = engine_->get_runtime_metrics();
  EXPECT_FALSE(m.index_mapped);
  EXPECT_EQ(m.indexed_file_count, 0u);
  EXPECT_EQ(m.command_count, impl().commands->count());
  EXPECT_GT(m.resident_size_bytes, 0u);
  EXPECT_GT(m.phys_footprint_bytes, 0u);
  EXPECT_TRUE(m.has_fda);
}

// ---- action panel

TEST_F(EngineCallsTest, ActionsFollowTheLocaleAndTheLiveCommandFlags) {
  ActionContext dir{"file:1", HitKind::Directory, "d", "/d", false, false};
  EXPECT_EQ(engine_->get_actions(dir)[2].title, "Open Folder in Terminal");
  engine_->set_locale("zh-Hans");
  EXPECT_EQ(engine_->get_actions(dir)[2].title, "在终端打开此目录");

  ActionContext custom{"custom:wipe", HitKind::SystemCommand, "Wipe", "custom:wipe", false, false};
  EXPECT_FALSE(engine_->get_actions(custom)[0].requires_confirmation);
  CommandRecord wipe;
  wipe.id = "custom:wipe";
  wipe.title = "Wipe";
  wipe.kind = HitKind::SystemCommand;
  wipe.target = "custom:wipe";
  wipe.sf_symbol = "trash";
  wipe.requires_confirmation = true;
  engine_->sync_commands({wipe});
  const auto items = engine_->get_actions(custom);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].requires_confirmation);
  EXPECT_TRUE(items[0].is_destructive);
}

}  // namespace

// ---- what start set aside

namespace {

// How often `line` stands in `err`.
std::size_t times_in(const std::string& err, const std::string& line) {
  std::size_t n = 0;
  for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(EngineCallsTest, StartTellsWhatWasSetAsideAndWhatCameBack) {
  {
    const StartupRecovery r = engine_->get_startup_recovery();
    EXPECT_FALSE(r.settings_set_aside);
    EXPECT_FALSE(r.database_set_aside);
    EXPECT_TRUE(r.recovered.empty());
  }
  engine_->set_alias("nt", "app:notes");
  settle();
  engine_.reset();
  // One invalid byte in the settings; the database's pages after the first
  // overwritten, so opening moves it aside.
  {
    auto c = storage::StateDb::open_existing(data_);
    c.connection().exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
  }
  kv::test_support::write_file(data_ + "/config.toml", "clipboard_max_items = 20\n\xff\n");
  std::string bytes = fs::read_file(data_ + "/state.db", std::size_t{1} << 26).value();
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A);
  kv::test_support::write_file(data_ + "/state.db", bytes);

  testing::internal::CaptureStderr();
  start();
  testing::internal::GetCapturedStderr();
  const StartupRecovery r = engine_->get_startup_recovery();
  EXPECT_TRUE(r.settings_set_aside);
  EXPECT_EQ(r.settings_copy_path, data_ + "/config.toml.bak");
  EXPECT_EQ(fs::read_file(r.settings_copy_path, std::size_t{1} << 26), std::string("clipboard_max_items = 20\n\xff\n"));
  EXPECT_TRUE(r.database_set_aside);
  EXPECT_TRUE(r.database_copy_path.starts_with(data_ + "/state.db.corrupt.")) << r.database_copy_path;
  EXPECT_TRUE(fs::read_file(r.database_copy_path, std::size_t{1} << 26).has_value());
  EXPECT_EQ(r.settings_cause, "damaged");
  EXPECT_EQ(r.database_cause, "damaged");

  // What was no settings file or no database is named as what it was.
  engine_.reset();
  for (const char* name : {"state.db", "state.db-wal", "state.db-shm"}) std::filesystem::remove(data_ + "/" + name);
  ASSERT_EQ(::symlink("nowhere", (data_ + "/state.db").c_str()), 0);
  kv::test_support::write_file(data_ + "/config.toml", std::string(storage::kMaxConfigBytes + 1, '#'));
  testing::internal::CaptureStderr();
  start();
  testing::internal::GetCapturedStderr();
  const StartupRecovery again = engine_->get_startup_recovery();
  EXPECT_EQ(again.settings_cause, "too_large");
  EXPECT_EQ(again.settings_copy_path, data_ + "/config.toml.bak");
  EXPECT_EQ(again.database_cause, "dangling_link");
}

// A settings file the engine cannot read is told at start (one log line
// however often the settings are read, and the start-up report, so the
// first-run guide is not shown) and never replaced unread: the first save
// moves it aside and the report says where; later saves write the file.
// A damaged file was read: its copy is the .bak and the save replaces it.
TEST_F(EngineCallsTest, ASettingsFileNotReadIsToldOnceAndMovedAsideAtTheSave) {
  struct Case {
    const char* cause;
    std::function<void(const std::string& path)> make;
    const char* said;
    bool moved;  // by the save
    bool needs_permission_bits = false;
    // Made readable before the save (a chmod): what the engine could not
    // read at start is still not what its settings came from.
    bool readable_by_the_save = false;
  };
  const Case cases[] = {
      {"unreadable",
       [](const std::string& p) {
         kv::test_support::write_file(p, "app_language = 'zh-Hans'\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "config.toml could not be read (Permission denied, os error 13); starting on defaults", true, true, true},
      {"unreadable",
       [](const std::string& p) {
         kv::test_support::write_file(p, "app_language = 'zh-Hans'\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "config.toml could not be read (Permission denied, os error 13); starting on defaults", true, true},
      {"folder", [](const std::string& p) { kv::test_support::write_file(p + "/inside", "x"); },
       "config.toml is a folder; starting on defaults", true},
      {"not_regular_file", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "config.toml is not a regular file; starting on defaults", true},
      {"dangling_link", [](const std::string& p) { ASSERT_EQ(::symlink("gone/config.toml", p.c_str()), 0); },
       "config.toml is a link that leads nowhere; starting on defaults", true},
      {"damaged", [](const std::string& p) { kv::test_support::write_file(p, "panel_width = 'wide'\n"); },
       "Failed to parse config.toml (", false},
  };
  const std::string cfg = data_ + "/config.toml";
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::optional<kv::test_support::PermissionBitsBind> bits;
    if (!start_beside(cfg, c.make, c.needs_permission_bits, bits)) {
      skipped = true;
      continue;
    }
    StartupRecovery r = engine_->get_startup_recovery();
    UserPreferences prefs = engine_->get_user_config();
    engine_->get_user_config();
    engine_->save_ignore_file_content("*.log\n");
    engine_->export_backup_json();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(times_in(err, c.said), 1u) << err;
    EXPECT_TRUE(r.settings_set_aside);
    EXPECT_EQ(r.settings_cause, c.cause);
    EXPECT_EQ(r.settings_copy_path, c.moved ? "" : data_ + "/config.toml.bak");
    EXPECT_EQ(prefs.app_language, "system");
    if (c.readable_by_the_save) {
      ASSERT_EQ(::chmod(cfg.c_str(), 0644), 0);
    }

    ::testing::internal::CaptureStderr();
    prefs.panel_width = 800;
    engine_->save_user_config(prefs);
    err = ::testing::internal::GetCapturedStderr();
    struct stat now {};
    ASSERT_EQ(::lstat(cfg.c_str(), &now), 0);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(storage::parse_config_toml(config_text()).panel_width, 800u);
    r = engine_->get_startup_recovery();
    if (c.moved) {
      EXPECT_TRUE(r.settings_copy_path.starts_with(cfg + ".set-aside.")) << r.settings_copy_path;
      struct stat aside {};
      EXPECT_EQ(::lstat(r.settings_copy_path.c_str(), &aside), 0);
      EXPECT_NE(err.find("moved aside to " + r.settings_copy_path), std::string::npos) << err;
      if (c.readable_by_the_save) {
        EXPECT_EQ(fs::read_file(r.settings_copy_path, 1 << 20), "app_language = 'zh-Hans'\n");
      }
      std::filesystem::remove_all(r.settings_copy_path);
    } else {
      EXPECT_EQ(err.find("moved aside"), std::string::npos) << err;
    }
    // Ours now: the next save writes it.
    ::testing::internal::CaptureStderr();
    prefs.panel_width = 900;
    engine_->save_user_config(prefs);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("moved aside"), std::string::npos) << err;
    EXPECT_EQ(storage::parse_config_toml(config_text()).panel_width, 900u);
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

// A hand edit of the settings file while the program runs (settings kept
// in a dotfiles folder, say) survives the next save from the front end's
// copy: what the front end changed goes on top of the file as it stands.
TEST_F(EngineCallsTest, AHandEditMadeWhileRunningIsKeptBySaves) {
  UserPreferences prefs = engine_->get_user_config();
  prefs.panel_width = 810;
  engine_->save_user_config(prefs);
  std::string text = config_text();
  const std::size_t at = text.find("panel_width = 810");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 17, "panel_width = 820");
  kv::test_support::write_file(data_ + "/config.toml", text);

  ::testing::internal::CaptureStderr();
  prefs.clipboard_enabled = !prefs.clipboard_enabled;  // a tray toggle
  engine_->save_user_config(prefs);
  prefs.show_scope_bar = !prefs.show_scope_bar;
  engine_->save_user_config(prefs);
  const std::string err = ::testing::internal::GetCapturedStderr();
  storage::UserConfigFile now = storage::parse_config_toml(config_text());
  EXPECT_EQ(now.panel_width, 820u);
  EXPECT_EQ(now.clipboard_enabled, prefs.clipboard_enabled);
  EXPECT_EQ(now.show_scope_bar, prefs.show_scope_bar);
  EXPECT_EQ(times_in(err, "config.toml was changed outside the program"), 1u) << err;

  // What the front end changes itself still wins, the hand edit's key too.
  prefs.panel_width = 900;
  engine_->save_user_config(prefs);
  EXPECT_EQ(storage::parse_config_toml(config_text()).panel_width, 900u);
}

// An ignore file the settings window cannot show (rules that are not UTF-8,
// no read permission, a folder) is told at start and in the start-up
// report, and the save from the window moves it aside and says where.
TEST_F(EngineCallsTest, AnIgnoreFileNotReadIsToldAndMovedAsideAtTheSave) {
  struct Case {
    const char* cause;
    std::function<void(const std::string& path)> make;
    const char* said;
    bool needs_permission_bits = false;
  };
  const Case cases[] = {
      {"damaged", [](const std::string& p) { kv::test_support::write_file(p, "# my rules\nnode_cache\ncaf\xe9\n"); },
       "ignore is not UTF-8 text"},
      {"unreadable",
       [](const std::string& p) {
         kv::test_support::write_file(p, "node_cache\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "ignore could not be read (Permission denied, os error 13)", true},
      {"folder", [](const std::string& p) { kv::test_support::write_file(p + "/inside", "x"); }, "ignore is a folder"},
  };
  const std::string ignore = data_ + "/ignore";
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::optional<kv::test_support::PermissionBitsBind> bits;
    if (!start_beside(ignore, c.make, c.needs_permission_bits, bits)) {
      skipped = true;
      continue;
    }
    StartupRecovery r = engine_->get_startup_recovery();
    const std::string shown = engine_->get_ignore_file_content();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(times_in(err, c.said), 1u) << err;
    EXPECT_EQ(r.ignore_cause, c.cause);
    EXPECT_EQ(r.ignore_copy_path, "");
    EXPECT_EQ(shown, storage::default_ignore_template(true));

    ::testing::internal::CaptureStderr();
    engine_->save_ignore_file_content(shown + "*.iso\n");
    err = ::testing::internal::GetCapturedStderr();
    r = engine_->get_startup_recovery();
    EXPECT_TRUE(r.ignore_copy_path.starts_with(ignore + ".set-aside.")) << r.ignore_copy_path;
    EXPECT_NE(err.find("moved aside to " + r.ignore_copy_path), std::string::npos) << err;
    EXPECT_EQ(engine_->get_ignore_file_content(), shown + "*.iso\n");
    EXPECT_EQ(engine_->get_startup_recovery().ignore_copy_path, r.ignore_copy_path);  // still said where
    std::filesystem::remove_all(r.ignore_copy_path);
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

// A save cut short between moving an unread settings file aside and putting
// the new one in place leaves no config.toml: the next start says where the
// user's settings went (no first run), and writes no default file over it.
TEST_F(EngineCallsTest, AStartBesideASettingsFileMovedAsideSaysWhere) {
  engine_.reset();
  const std::string cfg = data_ + "/config.toml", aside = cfg + ".set-aside.1700000000";
  ASSERT_EQ(::rename(cfg.c_str(), aside.c_str()), 0);
  start();
  const StartupRecovery r = engine_->get_startup_recovery();
  EXPECT_TRUE(r.settings_set_aside);
  EXPECT_EQ(r.settings_copy_path, aside);
  EXPECT_FALSE(fs::read_file(cfg, 1 << 20).has_value());
  UserPreferences prefs = engine_->get_user_config();
  prefs.panel_width = 900;
  engine_->save_user_config(prefs);
  EXPECT_EQ(storage::parse_config_toml(config_text()).panel_width, 900u);
  restart();
  EXPECT_FALSE(engine_->get_startup_recovery().settings_set_aside);
}

// Each fact about the settings file is said once per start and once per
// change of the file, however often the settings are read.
TEST_F(EngineCallsTest, WhatTheSettingsFileIsIsSaidOncePerChange) {
  const std::string cfg = data_ + "/config.toml";
  const std::string damaged = "Failed to parse config.toml (";
  engine_.reset();
  kv::test_support::write_file(cfg, "panel_width = 'wide'\n");
  for (int start_no = 0; start_no < 2; ++start_no) {
    ::testing::internal::CaptureStderr();
    start();
    engine_->get_user_config();
    engine_->get_user_config();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(times_in(err, damaged), 1u) << err;
    engine_.reset();
  }
  start();
  ::testing::internal::CaptureStderr();
  kv::test_support::write_file(cfg, "panel_width = 'wider'\n");
  engine_->get_user_config();
  engine_->get_user_config();
  std::filesystem::remove(cfg);
  ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
  engine_->get_user_config();
  engine_->get_user_config();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(times_in(err, damaged), 1u) << err;
  EXPECT_EQ(times_in(err, "config.toml is not a regular file"), 1u) << err;
}

// Settings kept in a dotfiles folder and linked in: the engine reads and
// saves through the link, which stays.
TEST_F(EngineCallsTest, SettingsLinkedInStayLinked) {
  engine_.reset();
  const std::string linked = root_ / "dots/config.toml", cfg = data_ + "/config.toml";
  kv::test_support::write_file(linked, "panel_width = 900\n");
  std::filesystem::remove(cfg);
  ASSERT_EQ(::symlink(linked.c_str(), cfg.c_str()), 0);
  start();
  EXPECT_FALSE(engine_->get_startup_recovery().settings_set_aside);
  UserPreferences prefs = engine_->get_user_config();
  EXPECT_EQ(prefs.panel_width, 900u);
  prefs.panel_width = 1000;
  engine_->save_user_config(prefs);
  engine_->reset_default_config();
  EXPECT_TRUE(std::filesystem::is_symlink(cfg));
  EXPECT_EQ(storage::parse_config_toml(fs::read_file(linked, 1 << 20).value_or("")).panel_width, 680u);
  prefs.panel_width = 1000;
  engine_->save_user_config(prefs);
  EXPECT_TRUE(std::filesystem::is_symlink(cfg));
  EXPECT_EQ(storage::parse_config_toml(fs::read_file(linked, 1 << 20).value_or("")).panel_width, 1000u);
}

// The older version's settings and ignore files past what their readers
// take are left out and named in the interface language; its database
// still comes over, and nothing is set aside.
TEST_F(EngineCallsTest, OlderFilesPastTheirBoundsAreLeftOutAndTheDatabaseComesOver) {
  struct Case {
    const char* locale;
    std::vector<std::string> not_copied;
  };
  const Case cases[] = {
      {"en_US", {"config.toml: larger than 1 MiB, left out", "ignore: larger than 1 MiB, left out"}},
      {"zh-Hans", {"config.toml: 超过 1 MiB，未复制", "ignore: 超过 1 MiB，未复制"}},
  };
  const auto sparse = [](const std::string& path, std::size_t size) {
    kv::test_support::write_file(path, "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const std::string base = root_ / c.locale, older = base + "/com.kelvane.app", data = base + "/com.tessarin.app";
    {
      SearchEngine older_engine(EngineConfig{older, c.locale},
                                std::make_shared<SearchCallbackProxy>(0xE9000000u + next_handle_++));
      older_engine.set_alias("nt", "app:notes");
    }
    sparse(older + "/config.toml", storage::kMaxConfigBytes + 1);
    sparse(older + "/ignore", fs::kMaxIgnoreFileBytes + 1);

    SearchEngine engine(EngineConfig{data, c.locale}, std::make_shared<SearchCallbackProxy>(0xE9000000u + next_handle_++));
    const StartupRecovery r = engine.get_startup_recovery();
    EXPECT_EQ(r.older_data_folder, older);
    EXPECT_EQ(r.older_data_not_copied, c.not_copied);
    EXPECT_FALSE(r.settings_set_aside);
    EXPECT_EQ(alias_names(engine.list_aliases()), std::vector<std::string>{"nt"});
    for (const char* name : {"config.toml.bak", "ignore"})
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(data + "/" + name))) << name;
    // The engine's own settings file, on defaults.
    EXPECT_LT(std::filesystem::file_size(data + "/config.toml"), 4096u);
  }
}

// The roots a backup brings reach the file index only when they are folders
// named by an absolute path outside the system areas; the result says which
// were left out, so a relative root never resolves against the working folder.
TEST_F(EngineCallsTest, AnImportedBackupIndexesOnlySafeRootsAndNamesTheOthers) {
  std::filesystem::create_directories(home_ + "/work");
  std::string backup = engine_->export_backup_json();
  const std::string roots_key = "\"root_set\": [";
  const auto at = backup.find(roots_key);
  ASSERT_NE(at, std::string::npos);
  const auto end = backup.find(']', at);
  backup.replace(at, end + 1 - at,
                 "\"root_set\": [\"../../../../etc\", \"/\", \"/proc\", \"relative/dir\", \"~/work/\"]");
  const BackupImportResult result = engine_->import_backup_json(backup);
  EXPECT_EQ(result.prefs.root_set, std::vector<std::string>{home_ + "/work"});
  EXPECT_EQ(result.refused_roots, (std::vector<std::string>{"../../../../etc", "/", "/proc", "relative/dir"}));
  EXPECT_EQ(index_->config_roots().back(), std::vector<std::string>{home_ + "/work"});
  EXPECT_EQ(engine_->get_user_config().root_set, std::vector<std::string>{home_ + "/work"});
}

// Saving refuses what the root rule refuses and changes nothing; a root
// whose media is not mounted yet is saved. A hand-written config.toml gives
// the engine only the roots the rule keeps.
TEST_F(EngineCallsTest, SavedAndConfiguredRootsFollowTheRootRule) {
  const auto cases = kv::test_support::root_rule_cases(root_ / "roots");
  // The file the user might write, by the TOML writer: the temporary
  // folder's path may hold any character.
  storage::UserConfigFile hand_written;
  hand_written.root_set.clear();
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserPreferences prefs = engine_->get_user_config();
    prefs.root_set = {c.written};
    if (c.kept) {
      kept.push_back(c.written);
      EXPECT_NO_THROW(engine_->save_user_config(prefs));
      EXPECT_EQ(engine_->get_user_config().root_set, std::vector<std::string>{c.written});
      EXPECT_EQ(*impl().file_roots->load(), std::vector<std::string>{c.written});
    } else {
      const std::string config_before = config_text();
      try {
        engine_->save_user_config(prefs);
        ADD_FAILURE() << "saved";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.kind, EngineError::Kind::InvalidInput);
        EXPECT_NE(e.display().find(c.written == "relative/dir" ? c.written : "“"), std::string::npos) << e.display();
      }
      EXPECT_EQ(config_text(), config_before);
    }
    hand_written.root_set.push_back(c.written);
  }
  fs::write_file_atomic(data_ + "/config.toml", hand_written.to_toml());
  ::testing::internal::CaptureStderr();
  restart();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(*impl().file_roots->load(), kept);
  EXPECT_EQ(engine_->get_user_config().root_set, kept);
}

// The roots a hand-written config.toml holds that the rule refuses reach the
// front end with why, and the log once for each content of the file however
// often the settings are read; a save writes the usable roots alone.
TEST_F(EngineCallsTest, RefusedRootsOfTheFileAreToldOnceAndShownUntilTheNextSave) {
  std::filesystem::create_directories(home_ + "/Docs");
  const std::string roots = "root_set = ['~', '~/Docs', '/proc', 'relative']\n";
  const std::vector<std::string> lines = {
      "config.toml: index folder left out: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed.",
      "config.toml: index folder left out: “relative” is not an absolute path.",
  };
  const auto times_said = [&](const std::string& err) {
    std::vector<std::size_t> out;
    for (const std::string& line : lines) out.push_back(times_in(err, line));
    return out;
  };
  const std::vector<RefusedRoot> refused = {{"/proc", "system_area"}, {"relative", "relative"}};

  fs::write_file_atomic(data_ + "/config.toml", roots);
  ::testing::internal::CaptureStderr();
  restart();
  UserPreferences prefs = engine_->get_user_config();
  EXPECT_EQ(prefs.root_set, (std::vector<std::string>{"~", "~/Docs"}));
  EXPECT_EQ(prefs.refused_roots, refused);
  EXPECT_EQ(engine_->get_user_config().refused_roots, refused);
  engine_->save_ignore_file_content("node_modules/\n");
  engine_->export_backup_json();
  engine_->export_backup_json();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(times_said(err), (std::vector<std::size_t>{1, 1})) << err;

  // The save leaves them out of the file, whatever the record it is given says.
  ::testing::internal::CaptureStderr();
  prefs.panel_width = 800;
  engine_->save_user_config(prefs);
  EXPECT_TRUE(engine_->get_user_config().refused_roots.empty());
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(times_said(err), (std::vector<std::size_t>{0, 0})) << err;
  EXPECT_EQ(config_text().find("proc"), std::string::npos) << config_text();
  EXPECT_EQ(config_text().find("relative"), std::string::npos) << config_text();

  // Written by hand again: a new content of the file, said once more.
  fs::write_file_atomic(data_ + "/config.toml", roots + "panel_width = 700\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine_->get_user_config().refused_roots, refused);
  engine_->save_ignore_file_content("*.log\n");
  EXPECT_EQ(engine_->get_user_config().refused_roots, refused);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(times_said(err), (std::vector<std::size_t>{1, 1})) << err;
}

TEST_F(EngineCallsTest, AnExpansionPastTheLimitIsRefusedInTheInterfaceLanguage) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "{clipboard}";
  const std::string clip(64 * 1024, 'c');
  for (const auto& [locale, message] : std::vector<std::pair<std::string, std::string>>{
           {"en_US", "Invalid input: the expanded snippet would be larger than 64 KB"},
           {"zh-Hans", "输入无效：展开后的片段将超过 64 KB"}}) {
    SCOPED_TRACE(locale);
    engine_->set_locale(locale);
    try {
      engine_->expand_snippet_text(many, clip);
      ADD_FAILURE() << "expanded";
    } catch (const EngineError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_THROW(engine_->expand_snippet_with_cursor("{cursor}" + many, clip), EngineError);
  }
  EXPECT_EQ(engine_->expand_snippet_text("[{clipboard}]", "x"), "[x]");
}

TEST(StoreFailureWording, SaysWhatWasNotSavedAndWhy) {
  struct Case {
    std::string_view what;
    bool disk_full;
    EngineError error;
    bool english;
    std::string message;
    std::size_t unsaved_at_close = 0;
  };
  const EngineError full = EngineError::storage("database or disk is full");
  const EngineError refused = EngineError::invalid_input("keyword and content required", "需要关键词和内容");
  const Case cases[] = {
      {"clipboard", true, full, true, "The disk is full: clipboard history could not be saved"},
      {"clipboard", true, full, false, "磁盘已满：剪贴板历史未能保存"},
      {"snippet", false, refused, true, "Snippet could not be saved: Invalid input: keyword and content required"},
      {"snippet", false, refused, false, "文本片段未能保存：输入无效：需要关键词和内容"},
      {"learning", false, EngineError::storage("database is locked"), true,
       "Search ranking could not be saved: Storage error: database is locked"},
      {"clipboard", false, EngineError::storage("another program is using the database", "另一个程序正在使用数据库"), true,
       "3 changes to the clipboard history could not be saved before closing: Storage error: another program is "
       "using the database",
       3},
      {"learning", false, EngineError::storage("time ran out while closing", "关闭时超时"), true,
       "1 change to the search ranking could not be saved before closing: Storage error: time ran out while closing",
       1},
      {"clipboard", false, EngineError::storage("another program is using the database", "另一个程序正在使用数据库"), false,
       "关闭前有 3 项剪贴板历史更改未能保存：存储错误：另一个程序正在使用数据库", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const StoreFailure told =
        store_failure_for_user(WriteFailure{c.what, c.disk_full, c.error, c.unsaved_at_close, {}}, c.english);
    EXPECT_EQ(told.message, c.message);
    EXPECT_EQ(told.what, c.what);
    EXPECT_EQ(told.disk_full, c.disk_full);
  }
}

