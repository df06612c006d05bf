#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "kv/error.h"
#include "kv/storage/state_db.h"
#include "kv/testing/permission_bits.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {


class BackupTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", "/home/u"};
  std::string dir = tmp / "data";
  StateDb db = StateDb::open_with_locale(dir, true, [] { return kT; });

  // A small, fully known state.
  void fixture() {
    db.connection().exec("DELETE FROM user_snippets; DELETE FROM user_bangs;");
    UserConfigFile c;
    c.clipboard_excluded_apps = {"com.a"};
    c.scope_hotkeys = {{"file", 3, 256, true}};
    c.window_layouts = {{"l", "Work \"1\"", {{"b", "B", 1.0, 0.5, 0.25, 0.0, 1}}}};
    save_config_to_dir(dir, c);
    save_ignore_to_dir(dir, "*.log\n# 注释\t\x01");
    db.set_alias("Code", "app:code");
    db.upsert_snippet("sig", "Sig", "a\\b");
    db.upsert_bang("g", "Google", "https://g.example/?q={query}");
  }

  // Everything an import may change, as exact text.
  std::string state() {
    std::string out = slurp(dir + "/config.toml") + "\n--\n" + slurp(dir + "/ignore") + "\n--\n";
    for (const char* table : {"user_aliases", "user_snippets", "user_bangs"}) {
      std::string sql = std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid";
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db.connection().handle(), sql.c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          out += std::to_string(sqlite3_column_type(st, i)) + ":";
          if (const auto* t = sqlite3_column_text(st, i)) out += reinterpret_cast<const char*>(t);
          out += "|";
        }
        out += "\n";
      }
      sqlite3_finalize(st);
      out += "--\n";
    }
    return out;
  }

  // An import while `folder`, where a linked file lives, is closed to new
  // files: it fails whole and changes nothing. (Skips where permission bits
  // do not bind.)
  void expectImportRefusedWhileClosed(const std::string& exported, const std::filesystem::path& folder) {
    const std::string before = state();
    kv::test_support::PermissionBitsBind bits;
    if (!bits.binds(tmp.path())) GTEST_SKIP() << "permission bits do not bind here";
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    auto e = error_of([&] { db.import_backup_json(exported); });
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(e.kind, kv::EngineError::Kind::Storage) << e.display();
    EXPECT_EQ(state(), before);
  }

  template <class Fn>
  static kv::EngineError error_of(Fn&& fn) {
    try {
      fn();
    } catch (const kv::EngineError& e) {
      return e;
    }
    return kv::EngineError::storage("no error");
  }
};

const char* const kGolden = R"({
  "brand": "Tessarin",
  "backup_version": 1,
  "exported_at": 1700000000,
  "config": {
    "hotkey_key_code": 49,
    "hotkey_modifiers": 2048,
    "esc_clears_first": false,
    "auto_switch_abc_ime": false,
    "auto_check_updates": true,
    "clipboard_enabled": true,
    "clipboard_max_items": 300,
    "clipboard_excluded_apps": [
      "com.a"
    ],
    "root_set": [
      "/home/u"
    ],
    "panel_width": 680,
    "panel_max_rows": 9,
    "panel_density": "normal",
    "window_switcher_enabled": true,
    "window_switcher_use_cmd_tab": false,
    "window_switcher_style": "cards",
    "window_switcher_show_minimized": true,
    "window_switcher_current_space_only": false,
    "window_switcher_quick_switch": true,
    "mouse_reverse_scroll_enabled": false,
    "mouse_reverse_horizontal_enabled": false,
    "mouse_smooth_scroll_enabled": false,
    "mouse_smooth_preset": "balanced",
    "mouse_scroll_excluded_apps": [],
    "window_tiling_hotkeys_enabled": true,
    "window_tiling_drag_snap_enabled": true,
    "window_tiling_cycle_sizes": true,
    "window_tiling_gap_px": 0,
    "snippet_auto_expand_enabled": false,
    "theme_preset": "liquid_glass",
    "appearance_mode": "system",
    "glass_opacity": 72,
    "show_scope_bar": true,
    "show_calc_hero_card": true,
    "show_keycap_footer": true,
    "app_language": "system",
    "onboarding_version": 0,
    "onboarding_step": 0,
    "auto_paste_enabled": true,
    "scope_hotkeys": [
      {
        "id": "file",
        "key_code": 3,
        "modifiers": 256,
        "enabled": true
      }
    ],
    "window_layouts": [
      {
        "id": "l",
        "name": "Work \"1\"",
        "slots": [
          {
            "bundle_id": "b",
            "app_name": "B",
            "x_ratio": 1.0,
            "y_ratio": 0.5,
            "w_ratio": 0.25,
            "h_ratio": 0.0,
            "display_index": 1
          }
        ]
      }
    ]
  },
  "ignore_rules": "*.log\n# 注释\t\u0001",
  "aliases": [
    [
      "code",
      "app:code"
    ]
  ],
  "snippets": [
    {
      "id": "snip:sig",
      "keyword": "sig",
      "title": "Sig",
      "content": "a\\b",
      "updated_at": 1700000000
    }
  ],
  "bangs": [
    {
      "trigger": "g",
      "name": "Google",
      "url_template": "https://g.example/?q={query}"
    }
  ]
})";

// A valid document with `members` spliced into an otherwise empty backup.
std::string backup_with(const std::string& members, const std::string& version = "1") {
  return R"({"brand": "Tessarin", "backup_version": )" + version +
         R"(, "exported_at": 0, "config": {}, "ignore_rules": "# none\n")" + members + "}";
}

}  // namespace

TEST_F(BackupTest, ExportHasTheExactPrettyForm) {
  fixture();
  EXPECT_EQ(db.export_backup_json(), kGolden);
}

TEST_F(BackupTest, ExportThenImportRestoresTheState) {
  // An import keeps only index roots that exist here.
  ScopedEnv existing_home{"HOME", tmp.path().c_str()};
  fixture();
  const std::string before = state();
  const std::string exported = db.export_backup_json();
  // Change everything the backup carries.
  db.set_alias("other", "x");
  db.delete_alias("code");
  db.upsert_snippet("new", "", "n");
  db.delete_bang("g");
  save_config_to_dir(dir, UserConfigFile{});
  save_ignore_to_dir(dir, "changed");

  auto cfg = db.import_backup_json(exported).config;
  EXPECT_EQ(cfg, load_config_from_dir(dir));
  EXPECT_EQ(db.export_backup_json(), exported);
  // Rows come back with the same values (aliases carry the import time).
  EXPECT_EQ(db.list_aliases(), (std::vector<kv::UserAliasRecord>{{"code", "app:code"}}));
  EXPECT_EQ(state(), before);
}

TEST_F(BackupTest, RejectedDocumentsChangeNothing) {
  fixture();
  const std::string before = state();
  const std::string empty_lists = R"(, "aliases": [], "snippets": [], "bangs": [])";
  struct Case {
    const char* name;
    std::string json;
    std::string error_start;
  };
  const Case cases[] = {
      {"version 2", backup_with(empty_lists, "2"), "Invalid input: unsupported backup version: 2"},
      {"version as a string", backup_with(empty_lists, "\"1\""), "Invalid input: not a valid backup JSON document: invalid type"},
      {"trailing text", backup_with(empty_lists) + " x", "Invalid input: not a valid backup JSON document: "},
      {"empty text", "", "Invalid input: not a valid backup JSON document: "},
      {"alias of three strings", backup_with(R"(, "aliases": [["a", "b", "c"]], "snippets": [], "bangs": [])"),
       "Invalid input: not a valid backup JSON document: invalid length 3, expected a tuple of size 2"},
      {"alias as an object", backup_with(R"(, "aliases": [{"a": "b"}], "snippets": [], "bangs": [])"),
       "Invalid input: not a valid backup JSON document: invalid type: map, expected a tuple of size 2"},
      {"snippet without updated_at",
       backup_with(R"(, "aliases": [], "snippets": [{"id": "", "keyword": "k", "title": "", "content": "c"}], "bangs": [])"),
       "Invalid input: not a valid backup JSON document: missing field `updated_at`"},
      {"snippet with a fractional time",
       backup_with(
           R"(, "aliases": [], "snippets": [{"id": "", "keyword": "k", "title": "", "content": "c", "updated_at": 1.5}], "bangs": [])"),
       "Invalid input: not a valid backup JSON document: invalid type"},
      {"snippet of four values", backup_with(R"(, "aliases": [], "snippets": [["a", "b", "c", "d"]], "bangs": [])"),
       "Invalid input: not a valid backup JSON document: invalid length 4, expected struct SnippetRecord with 5 elements"},
      {"bang with trigger twice",
       backup_with(
           R"(, "aliases": [], "snippets": [], "bangs": [{"trigger": "a", "trigger": "b", "name": "", "url_template": ""}])"),
       "Invalid input: not a valid backup JSON document: duplicate field `trigger`"},
      {"missing member", backup_with(R"(, "aliases": [], "snippets": [])"),
       "Invalid input: not a valid backup JSON document: missing field `bangs`"},
      {"damaged settings", R"({"backup_version": 1, "exported_at": 0, "config": {"panel_width": -1}, "ignore_rules": "", "aliases": [], "snippets": [], "bangs": []})",
       "Invalid input: not a valid backup JSON document: invalid value"},
      {"short array root", "[null, 1, 0, {}, \"\", [], []]",
       "Invalid input: not a valid backup JSON document: invalid length 7, expected struct TessarinBackupV1 with 8 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = error_of([&] { db.import_backup_json(c.json); });
    EXPECT_EQ(e.kind, kv::EngineError::Kind::InvalidInput) << e.display();
    EXPECT_TRUE(e.display().starts_with(c.error_start)) << e.display();
    // The same failure in Chinese: the lead in Chinese, the detail as it came.
    std::string zh = c.error_start;
    for (const auto& [en, cn] : {std::pair<std::string, std::string>{"Invalid input: not a valid backup JSON document: ",
                                                                     "输入无效：无效的备份 JSON 格式："},
                                 {"Invalid input: unsupported backup version: ", "输入无效：不支持的备份版本："}})
      if (zh.starts_with(en)) zh = cn + zh.substr(en.size());
    EXPECT_TRUE(e.display_in(false).starts_with(zh)) << e.display_in(false);
    EXPECT_EQ(e.display_in(false).find("Invalid"), std::string::npos);
    EXPECT_EQ(state(), before);
  }
  EXPECT_NE(error_of([&] { db.import_backup_json(backup_with(empty_lists) + " x"); }).text.find(" at line 1 column "),
            std::string::npos);
}

TEST_F(BackupTest, ImportNormalisesAndSkipsRecords) {
  db.set_clock([] { return kT + 99; });
  const std::string doc = R"({
    "brand": null,
    "backup_version": 1,
    "exported_at": -3,
    "config": {"app_language": "zh_CN", "window_tiling_gap_px": 50, "window_switcher_style": "List"},
    "ignore_rules": "*.tmp",
    "aliases": [[" GitHub ", " app:x "], ["   ", "t"], ["k", " "], ["later", "1"], ["LATER", "2"]],
    "snippets": [
      {"id": "", "keyword": ";;Date", "title": " ", "content": "{date}", "updated_at": 0, "colour": [1], "colour": 2},
      ["", "; date", "Spaced", "x", -4],
      {"id": "keep-id", "keyword": "k", "title": " T ", "content": "c", "updated_at": 5},
      {"id": "", "keyword": "empty", "title": "", "content": "", "updated_at": 5}
    ],
    "bangs": [
      ["!G", " Google ", " https://g.example/{query} "],
      {"trigger": "f", "name": "", "url_template": "ftp://x/{query}"},
      {"trigger": "n", "name": "", "url_template": "https://x/"}
    ]
  })";
  auto cfg = db.import_backup_json(doc).config;
  EXPECT_EQ(cfg.app_language, "zh-Hans");
  EXPECT_EQ(cfg.window_tiling_gap_px, 32u);
  EXPECT_EQ(cfg.window_switcher_style, "cards");
  EXPECT_EQ(load_config_from_dir(dir), cfg);
  EXPECT_EQ(slurp(dir + "/ignore"), "*.tmp");

  EXPECT_EQ(db.list_aliases(), (std::vector<kv::UserAliasRecord>{{"github", "app:x"}, {"later", "2"}}));
  EXPECT_EQ(db.load_snippets(), (std::vector<kv::SnippetRecord>{{"snip: date", " date", "Spaced", "x", kT + 99},
                                                                 {"snip:date", "date", "date", "{date}", kT + 99},
                                                                 {"keep-id", "k", "T", "c", 5}}));
  EXPECT_EQ(db.load_bangs(), (std::vector<kv::WebBangRecord>{{"g", "Google", "https://g.example/{query}"}}));

  // Other products' brands and an array root are accepted too.
  EXPECT_NO_THROW(db.import_backup_json(backup_with(R"(, "aliases": [], "snippets": [], "bangs": [])")));
  EXPECT_NO_THROW(db.import_backup_json(R"(["Other", 1, 0, {}, "", [], [], []])"));
  EXPECT_TRUE(db.list_aliases().empty());
  EXPECT_TRUE(db.load_snippets().empty());
}

TEST_F(BackupTest, FailedFileReplacementUndoesTheImport) {
  fixture();
  const std::string exported = db.export_backup_json();
  db.set_alias("extra", "x");
  // The ignore file linked into a folder closed to new files: its
  // replacement cannot be staged. (What stands unread in its place is moved
  // aside instead: see below.)
  const std::string linked = tmp / "dots/ignore";
  write_file(linked, "old ignore");
  std::filesystem::remove(dir + "/ignore");
  ASSERT_EQ(::symlink(linked.c_str(), (dir + "/ignore").c_str()), 0);
  expectImportRefusedWhileClosed(exported, tmp / "dots");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(slurp(linked), "old ignore");
  for (const auto& name : entries(dir)) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  EXPECT_EQ(entries(tmp / "dots"), std::set<std::string>{"ignore"});
}

TEST_F(BackupTest, ExportReplacesInvalidUtf8AndSurvivesADamagedSettingsFile) {
  db.connection().exec(
      "DELETE FROM user_snippets; INSERT INTO user_snippets VALUES ('snip:x', 'x', CAST(X'61FF62' AS TEXT), 'c', 1)");
  write_file(dir + "/config.toml", "panel_width = 'wide'\n");
  ::testing::internal::CaptureStderr();
  std::string json = db.export_backup_json();
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(json.find("\"title\": \"a\xEF\xBF\xBD" "b\""), std::string::npos);
  EXPECT_EQ(slurp(dir + "/config.toml.bak"), "panel_width = 'wide'\n");
  EXPECT_NE(json.find("\"panel_width\": 680"), std::string::npos);
  EXPECT_EQ(json.find("scope_hotkeys"), std::string::npos);
}

namespace {

// Runs an import of `json` in a child process that ends abruptly at `step`.
void import_and_die_at(const std::string& dir, const std::string& json, const char* step) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StateDb::set_import_step_observer([step](std::string_view at) {
      if (at == step) ::_exit(0);
    });
    try {
      StateDb child = StateDb::open_existing(dir, [] { return kT; });
      child.import_backup_json(json);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);  // the step was never reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// Whatever point an import dies at, the next open leaves the tables, the
// settings and the ignore file all of the old state or all of the new.
TEST_F(BackupTest, AnInterruptedImportIsUndoneOrFinishedAtTheNextOpen) {
  // An import keeps only index roots that exist here.
  ScopedEnv existing_home{"HOME", tmp.path().c_str()};
  fixture();
  const std::string old_state = state();
  const std::string exported = db.export_backup_json();
  db.set_alias("extra", "x");
  save_ignore_to_dir(dir, "new ignore");
  UserConfigFile changed;
  changed.panel_width = 900;
  save_config_to_dir(dir, changed);
  const std::string new_state = state();
  const std::string new_export = db.export_backup_json();
  // Back to the old state, then import the new one and die on the way.
  db.import_backup_json(exported);
  ASSERT_EQ(state(), old_state);

  struct Case {
    const char* step;
    bool committed;
  };
  for (const Case c : {Case{"prepared", false}, Case{"installed", false}, Case{"committed", true}}) {
    SCOPED_TRACE(c.step);
    import_and_die_at(dir, new_export, c.step);
    EXPECT_TRUE(exists(dir + "/import-journal"));
    ::testing::internal::CaptureStderr();
    { StateDb reopened = StateDb::open_with_locale(dir, true, [] { return kT; }); }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.committed ? "Finishing a backup import" : "Undoing a backup import"), std::string::npos)
        << err;
    EXPECT_EQ(state(), c.committed ? new_state : old_state);
    EXPECT_FALSE(exists(dir + "/import-journal"));
    for (const auto& name : entries(dir)) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    db.import_backup_json(exported);
  }
}

// Settings linked in from a dotfiles folder: an import writes the linked
// file (in its own folder) and keeps the link, and whatever point it dies
// at, the next open leaves all of the old state or all of the new there.
TEST_F(BackupTest, AnImportWritesThroughTheSettingsLinkAlsoWhenInterrupted) {
  ScopedEnv existing_home{"HOME", tmp.path().c_str()};
  fixture();
  const std::string linked = tmp / "dots/config.toml";
  write_file(linked, slurp(dir + "/config.toml"));
  ASSERT_EQ(::unlink((dir + "/config.toml").c_str()), 0);
  ASSERT_EQ(::symlink("../dots/config.toml", (dir + "/config.toml").c_str()), 0);
  const auto still_linked = [&] {
    struct stat st {};
    EXPECT_EQ(::lstat((dir + "/config.toml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    for (const auto& name : entries(tmp / "dots")) EXPECT_EQ(name, "config.toml");
    for (const auto& name : entries(dir)) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  };
  const std::string old_state = state();
  const std::string exported = db.export_backup_json();
  UserConfigFile changed;
  changed.panel_width = 900;
  changed.root_set = {tmp.path()};
  db.set_alias("extra", "x");
  save_config_to_dir(dir, changed);
  still_linked();
  EXPECT_EQ(parse_config_toml(slurp(linked)).panel_width, 900u);
  const std::string new_state = state();
  const std::string new_export = db.export_backup_json();
  db.import_backup_json(exported);
  still_linked();
  ASSERT_EQ(state(), old_state);

  for (const char* step : {"prepared", "installed", "committed"}) {
    SCOPED_TRACE(step);
    const bool committed = std::string_view(step) == "committed";
    import_and_die_at(dir, new_export, step);
    ::testing::internal::CaptureStderr();
    { StateDb reopened = StateDb::open_with_locale(dir, true, [] { return kT; }); }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state(), committed ? new_state : old_state);
    EXPECT_FALSE(exists(dir + "/import-journal"));
    still_linked();
    db.import_backup_json(exported);
  }

  // A journal cannot send the recovery elsewhere: once the link leads to
  // another file, the file it named is left alone.
  import_and_die_at(dir, new_export, "installed");
  ASSERT_EQ(::unlink((dir + "/config.toml").c_str()), 0);
  write_file(dir + "/config.toml", "panel_width = 600\n");
  ::testing::internal::CaptureStderr();
  { StateDb reopened = StateDb::open_with_locale(dir, true, [] { return kT; }); }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no longer leads there"), std::string::npos) << err;
  EXPECT_EQ(slurp(dir + "/config.toml"), "panel_width = 600\n");
}

// A linked file's name may hold white space: the journal carries it (and
// the temporary names made from it) so that the next open can still undo
// an import cut short; and temporary files that killed writes left beside
// a linked file are swept at the next open, those of other names left.
TEST_F(BackupTest, AnImportThroughALinkWithSpacesIsUndoneAndStaleWritesAreSwept) {
  ScopedEnv existing_home{"HOME", tmp.path().c_str()};
  fixture();
  const std::string linked = tmp / "dots/my settings.toml";
  write_file(linked, slurp(dir + "/config.toml"));
  ASSERT_EQ(::unlink((dir + "/config.toml").c_str()), 0);
  ASSERT_EQ(::symlink("../dots/my settings.toml", (dir + "/config.toml").c_str()), 0);
  const std::string old_text = slurp(linked), old_state = state();
  UserConfigFile changed;
  changed.panel_width = 900;
  changed.root_set = {tmp.path()};
  save_config_to_dir(dir, changed);
  const std::string new_export = db.export_backup_json();
  write_file(linked, old_text);
  ASSERT_EQ(state(), old_state);
  import_and_die_at(dir, new_export, "installed");
  ASSERT_EQ(parse_config_toml(slurp(linked)).panel_width, 900u);

  // A write killed earlier in the same folder, and another program's file.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stale = tmp / ("dots/.my settings.toml.tmp." + std::to_string(gone) + ".1");
  const std::string other = tmp / ("dots/.other.toml.tmp." + std::to_string(gone) + ".1");
  write_file(stale, "panel_width = 1\n");
  write_file(other, "theirs\n");

  ::testing::internal::CaptureStderr();
  { StateDb reopened = StateDb::open_with_locale(dir, true, [] { return kT; }); }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Undoing a backup import"), std::string::npos) << err;
  EXPECT_EQ(err.find("unreadable backup import journal"), std::string::npos) << err;
  EXPECT_EQ(state(), old_state);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/config.toml"));
  EXPECT_EQ(entries(tmp / "dots"), (std::set<std::string>{"my settings.toml", ".other.toml.tmp." + std::to_string(gone) + ".1"}));
}

// What stands unread in the settings file's place is moved aside by an
// import as by a save; a linked file whose folder refuses the write fails
// the import with nothing changed.
TEST_F(BackupTest, AnImportMovesAsideWhatItCouldNotReadAndFailsWhole) {
  fixture();
  const std::string exported = db.export_backup_json();
  db.set_alias("extra", "x");
  const std::string cfg = dir + "/config.toml";
  ASSERT_EQ(::unlink(cfg.c_str()), 0);
  write_file(cfg + "/inside", "x");
  ::testing::internal::CaptureStderr();
  const BackupImport done = db.import_backup_json(exported);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(done.settings_set_aside.cause, "folder");
  EXPECT_EQ(slurp(done.settings_set_aside.set_aside_path + "/inside"), "x");
  EXPECT_NE(err.find("config.toml is a folder; moved aside to " + done.settings_set_aside.set_aside_path), std::string::npos)
      << err;
  EXPECT_EQ(parse_config_toml(slurp(cfg)).scope_hotkeys.size(), 1u);  // the backup's settings, in a new file
  EXPECT_EQ(db.list_aliases(), (std::vector<kv::UserAliasRecord>{{"code", "app:code"}}));

  // The settings read at start were not from this file: it is kept too.
  const BackupImport again = db.import_backup_json(exported, true);
  EXPECT_EQ(again.settings_set_aside.cause, "unreadable");
  EXPECT_TRUE(exists(again.settings_set_aside.set_aside_path));

  // The ignore file alike, an unreadable one included: no import is refused
  // for it, and its rules are kept aside.
  {
    const std::string ignore = dir + "/ignore";
    std::filesystem::remove_all(ignore);
    write_file(ignore + "/inside", "x");
    const BackupImport folder = db.import_backup_json(exported);
    EXPECT_EQ(folder.ignore_set_aside.cause, "folder");
    EXPECT_EQ(slurp(folder.ignore_set_aside.set_aside_path + "/inside"), "x");
    EXPECT_EQ(slurp(ignore), load_ignore_from_dir(dir, true));
    write_file(ignore, "node_cache\n");
    ASSERT_EQ(::chmod(ignore.c_str(), 0), 0);
    kv::test_support::PermissionBitsBind bits;
    if (bits.binds(tmp.path())) {
      BackupImport unreadable;
      EXPECT_NO_THROW(unreadable = db.import_backup_json(exported));
      EXPECT_EQ(unreadable.ignore_set_aside.cause, "unreadable");
      ASSERT_EQ(::chmod(unreadable.ignore_set_aside.set_aside_path.c_str(), 0600), 0);
      EXPECT_EQ(slurp(unreadable.ignore_set_aside.set_aside_path), "node_cache\n");
    }
  }

  write_file(tmp / "dots/config.toml", "panel_width = 900\n");
  ASSERT_EQ(::unlink(cfg.c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "dots/config.toml").c_str(), cfg.c_str()), 0);
  db.set_alias("extra", "x");
  expectImportRefusedWhileClosed(exported, tmp / "dots");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(entries(tmp / "dots"), std::set<std::string>{"config.toml"});
}

// Every backup the engine writes can be read back, also when the settings
// file was edited by hand to hold ratios that are not numbers; so can an
// older backup that wrote such a ratio as null.
TEST_F(BackupTest, EveryExportImports) {
  write_file(dir + "/config.toml",
             "[[window_layouts]]\nid = 'l'\nname = 'n'\n"
             "[[window_layouts.slots]]\nbundle_id = 'a'\napp_name = 'A'\n"
             "x_ratio = nan\ny_ratio = -inf\nw_ratio = inf\nh_ratio = 0.5\n");
  const std::string exported = db.export_backup_json();
  EXPECT_EQ(exported.find("null"), std::string::npos);
  const UserConfigFile cfg = db.import_backup_json(exported).config;
  const auto& slot = cfg.window_layouts.at(0).slots.at(0);
  EXPECT_EQ((std::vector<double>{slot.x_ratio, slot.y_ratio, slot.w_ratio, slot.h_ratio}),
            (std::vector<double>{0.0, 0.0, 1.0, 0.5}));

  std::string older = exported;
  older.replace(older.find("\"x_ratio\": 0.0"), 14, "\"x_ratio\": null");
  EXPECT_EQ(db.import_backup_json(older).config, cfg);
}

namespace {

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& i : items) out += (out.size() > 1 ? ", \"" : "\"") + i + "\"";
  return out + "]";
}

}  // namespace

TEST_F(BackupTest, ImportKeepsOnlyAbsolutePathsOutsideSystemAreasAsIndexRoots) {
  const std::string home = tmp / "home";
  std::filesystem::create_directories(home + "/docs");
  write_file(home + "/notes.txt", "x");
  std::filesystem::create_directory_symlink("/proc", home + "/proc-link");
  ScopedEnv real_home{"HOME", home.c_str()};
  struct Root {
    std::string written;
    std::optional<std::string> kept;  // none: left out
  };
  const std::vector<Root> roots = {
      {"../../../../etc", std::nullopt},
      {"relative/dir", std::nullopt},
      {"/", std::nullopt},
      {"/proc", std::nullopt},
      {"/sys/kernel", std::nullopt},
      {"/home/../proc/self", std::nullopt},
      {home + "/notes.txt", std::nullopt},
      {home + "/missing", home + "/missing"},  // media not mounted yet: kept
      {home + "/proc-link", std::nullopt},
      {"~", home},
      {"~/docs/", home + "/docs"},
      {home + "//docs/./x/..", std::nullopt},  // the same folder again: kept once
      {" " + home + "/docs ", std::nullopt},
  };
  std::vector<std::string> written, kept, refused;
  for (const auto& r : roots) {
    written.push_back(r.written);
    if (r.kept) kept.push_back(*r.kept);
    else if (r.written.find("docs") == std::string::npos) refused.push_back(r.written);
  }
  const std::string doc = R"({"brand": "Tessarin", "backup_version": 1, "exported_at": 0, "config": {"root_set": )" +
                          json_list(written) +
                          R"(}, "ignore_rules": "", "aliases": [], "snippets": [], "bangs": []})";
  const BackupImport imported = db.import_backup_json(doc);
  EXPECT_EQ(imported.config.root_set, kept);
  EXPECT_EQ(imported.refused_roots, refused);
  EXPECT_EQ(load_config_from_dir(dir).root_set, kept);
}

TEST_F(BackupTest, ASnippetPastTheSizeLimitIsRefusedAndNamed) {
  const std::string fits(kSnippetMaxBytes - 2, 'a');  // with the keyword "ok" and no title
  const std::string past(kSnippetMaxBytes, 'b');
  // Stored directly, as an older version could have.
  db.connection().exec("DELETE FROM user_snippets");
  EXPECT_THROW(db.upsert_snippet("big", "", past), kv::EngineError);
  EXPECT_EQ(error_of([&] { db.upsert_snippet("big", "", past); }).display(),
            "Invalid input: the snippet is larger than 64 KB");
  EXPECT_EQ(error_of([&] { db.upsert_snippet("big", "", past); }).display_in(false), "输入无效：片段超过 64 KB");
  EXPECT_EQ(db.upsert_snippet("ok", "", fits).size(), 1u);

  const std::string doc = backup_with(R"(, "aliases": [], "bangs": [], "snippets": [
      {"id": "", "keyword": "big", "title": "", "content": ")" + past + R"(", "updated_at": 5},
      {"id": "", "keyword": "ok", "title": "", "content": ")" + fits + R"(", "updated_at": 5}])");
  const BackupImport imported = db.import_backup_json(doc);
  EXPECT_EQ(imported.refused_snippets, std::vector<std::string>{"big"});
  const auto stored = db.load_snippets();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].keyword, "ok");
}

// Rules past the bound the file index reads would be saved and then never
// apply; each way in refuses them whole, an import before its journal is
// written, and exactly the bound is taken.
TEST_F(BackupTest, ExclusionRulesPastTheReadBoundAreRefusedOnEveryWayIn) {
  fixture();
  std::vector<std::string> steps;
  StateDb::set_import_step_observer([&steps](std::string_view at) { steps.emplace_back(at); });
  struct ObserverReset {
    ~ObserverReset() { StateDb::set_import_step_observer({}); }
  } observer_reset;
  struct Way {
    const char* name;
    std::function<void(const std::string&)> save;
  };
  const Way ways[] = {
      {"settings call", [this](const std::string& rules) { save_ignore_to_dir(dir, rules); }},
      {"backup", [this](const std::string& rules) {
         db.import_backup_json(R"({"backup_version": 1, "exported_at": 0, "config": {}, "ignore_rules": ")" + rules +
                               R"(", "aliases": [], "snippets": [], "bangs": []})");
       }},
  };
  const std::string past(kv::fs::kMaxIgnoreFileBytes + 1, 'a');
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    save_ignore_to_dir(dir, "*.log\n");
    const std::string before = state();
    steps.clear();
    const kv::EngineError e = error_of([&] { w.save(past); });
    EXPECT_EQ(e.display(), "Invalid input: the exclusion rules are larger than 1 MiB");
    EXPECT_EQ(e.display_in(false), "输入无效：排除规则超过 1 MiB");
    EXPECT_TRUE(state() == before) << "changed by the refused rules";
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(exists(dir + "/import-journal"));

    const std::string at_bound(kv::fs::kMaxIgnoreFileBytes, 'b');
    w.save(at_bound);
    EXPECT_TRUE(load_ignore_from_dir(dir, true) == at_bound) << "not taken at the bound";
  }
}
