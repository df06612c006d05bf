#include "kv/storage/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "../src/doc.h"
#include "kv/error.h"
#include "kv/storage/ignore_file.h"
#include "kv/testing/permission_bits.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {

// The same settings document in both textual forms, and what reading it must
// give: a record (the default changed by `expect`) or an error naming `error`.
struct DocCase {
  const char* name;
  std::string toml;
  std::string json;
  std::function<void(UserConfigFile&)> expect;
  const char* error = nullptr;
};

std::string outcome(const std::function<UserConfigFile()>& read, UserConfigFile& out) {
  try {
    out = read();
    return "ok";
  } catch (const ConfigReadError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

TEST(SettingsReaders, BothFormsAgreeOnEveryCase) {
  ScopedEnv home("HOME", "/home/tester");
  const DocCase cases[] = {
      {"empty document", "", "{}", [](UserConfigFile&) {}},
      {"only unknown keys", "Panel_Width = 5\n[extra]\nx = [1, 'a']\n",
       R"({"Panel_Width": 5, "extra": {"x": [1, "a"]}})", [](UserConfigFile&) {}},
      {"one key set", "panel_width = 900\n", R"({"panel_width": 900})",
       [](UserConfigFile& c) { c.panel_width = 900; }},
      {"values are not clamped by the reader", "window_tiling_gap_px = 500\nwindow_switcher_style = 'grid'\n",
       R"({"window_tiling_gap_px": 500, "window_switcher_style": "grid"})",
       [](UserConfigFile& c) {
         c.window_tiling_gap_px = 500;
         c.window_switcher_style = "grid";
       }},
      {"lists of text", "root_set = ['/a']\nmouse_scroll_excluded_apps = ['x', 'y']\n",
       R"({"root_set": ["/a"], "mouse_scroll_excluded_apps": ["x", "y"]})",
       [](UserConfigFile& c) {
         c.root_set = {"/a"};
         c.mouse_scroll_excluded_apps = {"x", "y"};
       }},
      {"nested records with optional fields absent",
       "[[scope_hotkeys]]\nid = 'file'\nkey_code = 3\nmodifiers = 256\nenabled = true\n"
       "[[window_layouts]]\nid = 'l1'\nname = 'Work'\nnote = 'skipped'\n"
       "[[window_layouts.slots]]\nbundle_id = 'b'\napp_name = 'B'\nx_ratio = 1\ny_ratio = 0.5\n"
       "w_ratio = 0.25\nh_ratio = 1.0\n"
       "[[window_layouts]]\nid = 'l2'\nname = 'Empty'\n",
       R"({"scope_hotkeys": [{"id": "file", "key_code": 3, "modifiers": 256, "enabled": true}],
           "window_layouts": [{"id": "l1", "name": "Work", "note": "skipped",
                               "slots": [{"bundle_id": "b", "app_name": "B", "x_ratio": 1, "y_ratio": 0.5,
                                          "w_ratio": 0.25, "h_ratio": 1.0}]},
                              {"id": "l2", "name": "Empty"}]})",
       [](UserConfigFile& c) {
         c.scope_hotkeys = {{"file", 3, 256, true}};
         c.window_layouts = {{"l1", "Work", {{"b", "B", 1.0, 0.5, 0.25, 1.0, 0}}}, {"l2", "Empty", {}}};
       }},
      {"nested record as an array of values", "tiling_hotkey_overrides = [['left', 123, 4096, false]]\n",
       R"({"tiling_hotkey_overrides": [["left", 123, 4096, false]]})",
       [](UserConfigFile& c) { c.tiling_hotkey_overrides = {{"left", 123, 4096, false}}; }},
      {"nested records as inline tables",
       "scope_hotkeys = [{id = 'a', key_code = 1, modifiers = 2, enabled = false}]\n",
       R"({"scope_hotkeys": [{"id": "a", "key_code": 1, "modifiers": 2, "enabled": false}]})",
       [](UserConfigFile& c) { c.scope_hotkeys = {{"a", 1, 2, false}}; }},
      {"negative u32", "panel_width = -1\n", R"({"panel_width": -1})", nullptr, "invalid value"},
      {"u32 too large", "panel_width = 4294967296\n", R"({"panel_width": 4294967296})", nullptr, "invalid value"},
      {"u32 as float", "panel_width = 680.5\n", R"({"panel_width": 680.5})", nullptr, "expected u32"},
      {"u32 as string", "panel_width = '680'\n", R"({"panel_width": "680"})", nullptr, "expected u32"},
      {"boolean as string", "clipboard_enabled = 'true'\n", R"({"clipboard_enabled": "true"})", nullptr,
       "expected a boolean"},
      {"list element of wrong type", "root_set = [1]\n", R"({"root_set": [1]})", nullptr, "expected a string"},
      {"list as a string", "root_set = '/a'\n", R"({"root_set": "/a"})", nullptr, "expected a sequence"},
      {"duplicate key", "panel_width = 700\npanel_width = 700\n", R"({"panel_width": 700, "panel_width": 700})",
       nullptr, ""},
      {"hot key without enabled", "[[scope_hotkeys]]\nid = 'a'\nkey_code = 1\nmodifiers = 2\n",
       R"({"scope_hotkeys": [{"id": "a", "key_code": 1, "modifiers": 2}]})", nullptr, "missing field `enabled`"},
      {"layout without name", "[[window_layouts]]\nid = 'a'\n", R"({"window_layouts": [{"id": "a"}]})", nullptr,
       "missing field `name`"},
      {"short hot-key array", "scope_hotkeys = [['a', 1]]\n", R"({"scope_hotkeys": [["a", 1]]})", nullptr,
       "expected struct HotkeyBindingRecord with 4 elements"},
      {"slot ratio as string",
       "[[window_layouts]]\nid = 'a'\nname = 'n'\n[[window_layouts.slots]]\nbundle_id = 'b'\napp_name = 'B'\n"
       "x_ratio = 'wide'\ny_ratio = 0\nw_ratio = 0\nh_ratio = 0\n",
       R"({"window_layouts": [{"id": "a", "name": "n", "slots": [{"bundle_id": "b", "app_name": "B",
           "x_ratio": "wide", "y_ratio": 0, "w_ratio": 0, "h_ratio": 0}]}]})",
       nullptr, "expected f64"},
      {"record of wrong type", "scope_hotkeys = ['a']\n", R"({"scope_hotkeys": ["a"]})", nullptr,
       "expected struct HotkeyBindingRecord"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserConfigFile from_toml, from_json;
    std::string toml_outcome = outcome([&] { return parse_config_toml(c.toml); }, from_toml);
    std::string json_outcome = outcome([&] { return UserConfigFile::visit_json_map(c.json); }, from_json);
    if (c.error) {
      EXPECT_TRUE(toml_outcome.starts_with("error: ")) << toml_outcome;
      EXPECT_TRUE(json_outcome.starts_with("error: ")) << json_outcome;
      EXPECT_NE(toml_outcome.find(c.error), std::string::npos) << toml_outcome;
      EXPECT_NE(json_outcome.find(c.error), std::string::npos) << json_outcome;
    } else {
      ASSERT_EQ(toml_outcome, "ok");
      ASSERT_EQ(json_outcome, "ok");
      UserConfigFile want;
      c.expect(want);
      EXPECT_EQ(from_toml, want);
      EXPECT_EQ(from_json, want);
    }
  }
}

TEST(SettingsReaders, ErrorsNameTheKeyAndPosition) {
  try {
    parse_config_toml("a = 1\npanel_width = -1\n");
    FAIL();
  } catch (const ConfigReadError& e) {
    EXPECT_STREQ(e.what(), "invalid value: integer `-1`, expected u32 for key `panel_width` at line 2, column 15");
  }
  try {
    UserConfigFile::visit_json_map("{\n  \"scope_hotkeys\": [{\"id\": \"a\", \"key_code\": 1, \"modifiers\": 2}]\n}");
    FAIL();
  } catch (const ConfigReadError& e) {
    EXPECT_NE(std::string(e.what()).find("missing field `enabled` at line 2"), std::string::npos) << e.what();
  }
}

// TOML itself forbids a repeated key; JSON does not, and the reader skips an
// unknown member whatever it holds, repeated names included.
TEST(SettingsReaders, RepeatedUnknownMembers) {
  ScopedEnv home("HOME", "/home/tester");
  EXPECT_THROW(parse_config_toml("zzz = 1\nzzz = 1\n"), ConfigReadError);
  UserConfigFile want;
  want.panel_width = 5;
  EXPECT_EQ(UserConfigFile::visit_json_map(R"({"zzz": 1, "zzz": 1, "panel_width": 5})"), want);
  EXPECT_EQ(UserConfigFile::visit_json_map(R"({"x": {"a": 1, "a": [2]}, "panel_width": 5})"), want);
  want.scope_hotkeys = {{"a", 1, 2, true}};
  EXPECT_EQ(UserConfigFile::visit_json_map(
                R"({"panel_width": 5, "scope_hotkeys": [{"id": "a", "n": 0, "key_code": 1, "modifiers": 2,
                    "n": 0, "enabled": true}]})"),
            want);
}

TEST(SettingsReaders, JsonRecordByPosition) {
  ScopedEnv home("HOME", "/home/tester");
  auto c = UserConfigFile::visit_json_map("[50, 1, true]");
  UserConfigFile want;
  want.hotkey_key_code = 50;
  want.hotkey_modifiers = 1;
  want.esc_clears_first = true;
  EXPECT_EQ(c, want);
  std::string too_long = "[";
  for (int i = 0; i < 42; ++i) too_long += i ? ",0" : "0";
  too_long += "]";
  EXPECT_THROW(UserConfigFile::visit_json_map(too_long), ConfigReadError);
  EXPECT_THROW(UserConfigFile::visit_json_map("42"), ConfigReadError);
}

TEST(SettingsDefaults, RootSetFollowsHome) {
  {
    ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(default_root_set(), (std::vector<std::string>{"/home/tester"}));
    EXPECT_EQ(parse_config_toml("").root_set, default_root_set());
  }
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(default_root_set(), (std::vector<std::string>{}));
}

// Lists that earlier installations stored as their defaults are read as
// today's defaults; lists the user edited are kept as they are.
TEST(SettingsNormalisation, EarlierDefaultListsFollowTheNewDefaults) {
  ScopedEnv home("HOME", "/home/tester");
  const std::vector<std::string> earlier_clip = {
      "com.1password.1password",  "com.agilebits.onepassword7", "com.bitwarden.desktop",
      "com.apple.Passwords",      "com.apple.keychainaccess",   "org.keepassxc.keepassxc",
      "com.dashlane.Dashlane",    "com.lastpass.LastPass",      "me.proton.pass.electron",
      "in.sinew.Enpass-Desktop",  "com.nordpass.macos.NordPass", "com.markmcguill.strongbox.mac.pro",
      "com.hicknhacksoftware.MacPass", "com.outercorner.secrets"};
  std::vector<std::string> edited_clip = earlier_clip;
  edited_clip.pop_back();
  using Roots = std::vector<std::string>;
  struct Case {
    std::vector<std::string> clip, roots, want_clip, want_roots;
  };
  const Case cases[] = {
      {earlier_clip, {"/home/old", "/Applications", "/System/Applications"}, default_clipboard_excluded_apps(),
       {"/home/old"}},
      {earlier_clip, {"/Applications", "/System/Applications"}, default_clipboard_excluded_apps(), {"/home/tester"}},
      {edited_clip, {"/home/old", "/Applications"}, edited_clip, {"/home/old", "/Applications"}},
      {{}, {"/srv", "/Applications", "/System/Applications", "/x"}, {},
       {"/srv", "/Applications", "/System/Applications", "/x"}},
      {{"com.a"}, Roots{}, {"com.a"}, Roots{}},
  };
  for (const auto& c : cases) {
    UserConfigFile cfg;
    cfg.clipboard_excluded_apps = c.clip;
    cfg.root_set = c.roots;
    normalize_loaded_config(cfg);
    EXPECT_EQ(cfg.clipboard_excluded_apps, c.want_clip);
    EXPECT_EQ(cfg.root_set, c.want_roots);
  }
  // Through the file, as an older installation left it.
  TempDir dir;
  std::string toml = "clipboard_excluded_apps = [";
  for (const auto& id : earlier_clip) toml += "\"" + id + "\", ";
  toml += "]\nroot_set = [\"/home/tester\", \"/Applications\", \"/System/Applications\"]\n";
  write_file_atomic(dir.path() + "/config.toml", toml);
  const UserConfigFile loaded = load_config_from_dir(dir.path());
  EXPECT_EQ(loaded.root_set, (Roots{"/home/tester"}));
  EXPECT_EQ(loaded.clipboard_excluded_apps, default_clipboard_excluded_apps());
}

TEST(SettingsDefaults, RecordDefaults) {
  UserConfigFile c;
  EXPECT_EQ(c.hotkey_key_code, 49u);
  EXPECT_EQ(c.hotkey_modifiers, 2048u);
  EXPECT_EQ(c.clipboard_max_items, 300u);
  EXPECT_EQ(c.clipboard_excluded_apps.size(), 27u);
  EXPECT_EQ(c.clipboard_excluded_apps.front(), "com.1password.1password");
  // The desktop ids that Debian's password managers and secret stores install.
  for (const char* id : {"org.keepassxc.keepassxc", "keepass2", "org.gnome.World.Secrets",
                         "org.gnome.seahorse.Application", "org.kde.kwalletmanager5", "qtpass"})
    EXPECT_NE(std::find(c.clipboard_excluded_apps.begin(), c.clipboard_excluded_apps.end(), id),
              c.clipboard_excluded_apps.end())
        << id;
  EXPECT_EQ(c.panel_width, 680u);
  EXPECT_EQ(c.panel_max_rows, 9u);
  EXPECT_EQ(c.glass_opacity, 72u);
  EXPECT_EQ(c.theme_preset, "liquid_glass");
  EXPECT_TRUE(c.auto_paste_enabled);
}

TEST(SettingsNormalisation, LoadTimeCorrections) {
  struct Case {
    const char* style;
    const char* language;
    std::uint32_t gap;
    const char* want_style;
    const char* want_language;
    std::uint32_t want_gap;
  };
  const Case cases[] = {
      {"list", "en", 32, "list", "en", 32},         {"List", "zh_CN", 33, "cards", "zh-Hans", 32},
      {"cards", "zh", 4000, "cards", "zh-Hans", 32}, {"", "zh-Hans", 0, "cards", "zh-Hans", 0},
      {" list", "EN", 1, "cards", "system", 1},      {"grid", "en-US", 5, "cards", "system", 5},
  };
  for (const auto& c : cases) {
    UserConfigFile cfg;
    cfg.window_switcher_style = c.style;
    cfg.app_language = c.language;
    cfg.window_tiling_gap_px = c.gap;
    cfg.panel_width = 5000;
    normalize_loaded_config(cfg);
    EXPECT_EQ(cfg.window_switcher_style, c.want_style);
    EXPECT_EQ(cfg.app_language, c.want_language);
    EXPECT_EQ(cfg.window_tiling_gap_px, c.want_gap);
    EXPECT_EQ(cfg.panel_width, 5000u);
  }
}

TEST(SettingsWriter, FixedLayout) {
  UserConfigFile c;
  c.clipboard_excluded_apps = {"only.one"};
  c.root_set = {"/r1", "/r2"};
  c.panel_density = "it's";
  c.theme_preset = "tab\there";
  c.mouse_smooth_preset = "line\nbreak";
  c.scope_hotkeys = {{"file", 3, 256, true}};
  c.window_layouts = {{"l1", "Work", {{"b", "B", 1.0, 0.5, 0.1, 1e-7, 2}}}, {"l2", "Empty", {}}};
  const std::string want =
      "hotkey_key_code = 49\n"
      "hotkey_modifiers = 2048\n"
      "esc_clears_first = false\n"
      "auto_switch_abc_ime = false\n"
      "auto_check_updates = true\n"
      "clipboard_enabled = true\n"
      "clipboard_max_items = 300\n"
      "clipboard_excluded_apps = ['only.one']\n"
      "root_set = [\n"
      "    '/r1',\n"
      "    '/r2',\n"
      "]\n"
      "panel_width = 680\n"
      "panel_max_rows = 9\n"
      "panel_density = \"it's\"\n"
      "window_switcher_enabled = true\n"
      "window_switcher_use_cmd_tab = false\n"
      "window_switcher_style = 'cards'\n"
      "window_switcher_show_minimized = true\n"
      "window_switcher_current_space_only = false\n"
      "window_switcher_quick_switch = true\n"
      "mouse_reverse_scroll_enabled = false\n"
      "mouse_reverse_horizontal_enabled = false\n"
      "mouse_smooth_scroll_enabled = false\n"
      "mouse_smooth_preset = \"line\\nbreak\"\n"
      "mouse_scroll_excluded_apps = []\n"
      "window_tiling_hotkeys_enabled = true\n"
      "window_tiling_drag_snap_enabled = true\n"
      "window_tiling_cycle_sizes = true\n"
      "window_tiling_gap_px = 0\n"
      "snippet_auto_expand_enabled = false\n"
      "theme_preset = 'tab\there'\n"
      "appearance_mode = 'system'\n"
      "glass_opacity = 72\n"
      "show_scope_bar = true\n"
      "show_calc_hero_card = true\n"
      "show_keycap_footer = true\n"
      "app_language = 'system'\n"
      "onboarding_version = 0\n"
      "onboarding_step = 0\n"
      "auto_paste_enabled = true\n"
      "\n"
      "[[scope_hotkeys]]\n"
      "id = 'file'\n"
      "key_code = 3\n"
      "modifiers = 256\n"
      "enabled = true\n"
      "\n"
      "[[window_layouts]]\n"
      "id = 'l1'\n"
      "name = 'Work'\n"
      "\n"
      "[[window_layouts.slots]]\n"
      "bundle_id = 'b'\n"
      "app_name = 'B'\n"
      "x_ratio = 1.0\n"
      "y_ratio = 0.5\n"
      "w_ratio = 0.1\n"
      "h_ratio = 1e-07\n"
      "display_index = 2\n"
      "\n"
      "[[window_layouts]]\n"
      "id = 'l2'\n"
      "name = 'Empty'\n"
      "slots = []\n";
  EXPECT_EQ(c.to_toml(), want);
  EXPECT_EQ(parse_config_toml(want), c);
}

TEST(SettingsWriter, EmptyRecordListsAreLeftOutAndComeBackEmpty) {
  ScopedEnv home("HOME", "/home/tester");
  UserConfigFile c;
  std::string text = c.to_toml();
  EXPECT_EQ(text.find("scope_hotkeys"), std::string::npos);
  EXPECT_EQ(text.find("tiling_hotkey_overrides"), std::string::npos);
  EXPECT_EQ(text.find("window_layouts"), std::string::npos);
  EXPECT_EQ(parse_config_toml(text), c);
  EXPECT_EQ(UserConfigFile::visit_json_map(c.to_json()), c);
}

TEST(SettingsWriter, InvalidUtf8IsASerialisationError) {
  TempDir d;
  UserConfigFile c;
  c.panel_density = "\xff";
  try {
    save_config_to_dir(d.path(), c);
    FAIL();
  } catch (const kv::EngineError& e) {
    EXPECT_TRUE(e.text.starts_with("serialize config: ")) << e.text;
  }
  EXPECT_TRUE(entries(d.path()).empty());
}

TEST(SettingsConversion, UserPreferencesRoundTrip) {
  UserConfigFile c;
  c.panel_width = 777;
  c.window_layouts = {{"l", "L", {}}};
  c.tiling_hotkey_overrides = {{"t", 1, 2, true}};
  c.app_language = "en";
  kv::UserPreferences p = to_user_preferences(c);
  EXPECT_EQ(p.panel_width, 777u);
  EXPECT_EQ(p.window_layouts, c.window_layouts);
  EXPECT_EQ(p.app_language, "en");
  EXPECT_EQ(from_user_preferences(p), c);
}

TEST(SettingsFile, MissingUnreadableAndDamagedFiles) {
  ScopedEnv home("HOME", "/home/tester");
  TempDir d;
  const std::string cfg = d / "config.toml";

  // Missing: defaults, nothing written.
  EXPECT_EQ(load_config_from_dir(d.path()), UserConfigFile{});
  EXPECT_TRUE(entries(d.path()).empty());

  // Byte-order mark and normalisation on load.
  write_file(cfg, "\xEF\xBB\xBFpanel_width = 5000\nwindow_tiling_gap_px = 33\napp_language = 'zh'\n");
  auto loaded = load_config_from_dir(d.path());
  EXPECT_EQ(loaded.panel_width, 5000u);
  EXPECT_EQ(loaded.window_tiling_gap_px, 32u);
  EXPECT_EQ(loaded.app_language, "zh-Hans");

  // Damaged: message, byte-identical copy, defaults, the file itself unchanged.
  const std::string damaged = "panel_width = 900\n[[scope_hotkeys]]\nid = 'a'\nkey_code = 1\nmodifiers = 2\n";
  write_file(cfg, damaged);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config_from_dir(d.path()), UserConfigFile{});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[Tessarin] Failed to parse config.toml (")) << err;
  EXPECT_NE(err.find("missing field `enabled`"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("); preserving backup at config.toml.bak\n")) << err;
  EXPECT_EQ(slurp(d / "config.toml.bak"), damaged);
  EXPECT_EQ(slurp(cfg), damaged);
  EXPECT_EQ(mode_of(d / "config.toml.bak"), 0600u);

  // Not TOML at all.
  const std::string garbage = "this is = = not toml [";
  write_file(cfg, garbage);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_config_from_dir(d.path()), UserConfigFile{});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Tessarin] Failed to parse config.toml"), std::string::npos);
  EXPECT_EQ(slurp(d / "config.toml.bak"), garbage);
}

// Texts the parser must never see whole, and one bad byte anywhere: each is
// a damaged file (the line, a copy, the defaults), never a crash at start.
TEST(SettingsFile, OversizedDeepOrNonUtf8FilesCountAsDamaged) {
  ScopedEnv home("HOME", "/home/tester");
  auto dotted = [](int parts) {
    std::string key = "k";
    for (int i = 1; i < parts; ++i) key += ".k";
    return key;
  };
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"dotted key of 40,000 parts", dotted(40'000) + " = 1\n", "nest deeper than 128"},
      {"table header of 40,000 parts", "[" + dotted(40'000) + "]\n", "nest deeper than 128"},
      {"array-of-tables header", "[[" + dotted(200) + "]]\n", "nest deeper than 128"},
      {"dotted keys inside inline tables", "x = " + repeat("{a.b.c = ", 50) + "1" + repeat("}", 50) + "\n",
       "nest deeper than 128"},
      {"nested arrays", "x = " + repeat("[", 200) + repeat("]", 200) + "\n", "nest deeper than 128"},
      {"more than 1 MiB", "panel_width = 900\n" + std::string(kMaxConfigBytes, '#') + "\n", "more than the 1048576"},
      {"one bad byte in a comment", "panel_width = 900\n# caf\xe9\n", "invalid UTF-8 at byte 23"},
      {"a bad byte in a string", "panel_density = 'a\xc3('\n", "invalid UTF-8 at byte 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    write_file(d / "config.toml", c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_config_from_dir(d.path()), UserConfigFile{});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.reason), std::string::npos) << err.substr(0, 200);
    EXPECT_EQ(slurp(d / "config.toml.bak"), c.text);
    if (c.text.size() > kMaxConfigBytes) {
      // Judged by its size before it is read: the file itself is moved, never copied.
      EXPECT_TRUE(err.starts_with("[Tessarin] config.toml holds ")) << err.substr(0, 200);
      EXPECT_FALSE(exists(d / "config.toml"));
      continue;
    }
    EXPECT_TRUE(err.starts_with("[Tessarin] Failed to parse config.toml (")) << err.substr(0, 200);
    EXPECT_TRUE(err.ends_with("); preserving backup at config.toml.bak\n"));
    EXPECT_EQ(slurp(d / "config.toml"), c.text);
  }
}

// Why the settings file was not used is kept for the start-up note and
// said in the log: damage, a size past the bound, or what stands in its
// place instead of a file, a link that leads nowhere included. A missing
// file is no news.
TEST(SettingsFile, WhyTheFileWasNotUsedIsKeptAndSaid) {
  struct Case {
    const char* cause;
    void (*make)(const std::string& path);
    const char* said;
    bool copy;
  };
  const Case cases[] = {
      {"", [](const std::string&) {}, "", false},
      {kSetAsideDamaged, [](const std::string& p) { write_file(p, "this is = = not toml ["); },
       "[Tessarin] Failed to parse config.toml (", true},
      {kSetAsideTooLarge, [](const std::string& p) { write_file(p, std::string(kMaxConfigBytes + 1, '#')); },
       "[Tessarin] config.toml holds 1048577 bytes", true},
      {kSetAsideFolder, [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       "[Tessarin] config.toml is a folder; starting on defaults\n", false},
      {kSetAsideNotRegularFile, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "[Tessarin] config.toml is not a regular file; starting on defaults\n", false},
      {kSetAsideDanglingLink, [](const std::string& p) { ASSERT_EQ(::symlink("gone/config.toml", p.c_str()), 0); },
       "[Tessarin] config.toml is a link that leads nowhere; starting on defaults\n", false},
      {kSetAsideDanglingLink, [](const std::string& p) { ASSERT_EQ(::symlink("config.toml", p.c_str()), 0); },
       "[Tessarin] config.toml is a link that leads nowhere; starting on defaults\n", false},
      // No permission (root's file left by a sudo run): not the same as no
      // file, and never taken silently for one.
      {kSetAsideUnreadable,
       [](const std::string& p) {
         write_file(p, "app_language = 'zh-Hans'\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "[Tessarin] config.toml could not be read (Permission denied, os error 13); starting on defaults\n", false},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    TempDir d;
    c.make(d / "config.toml");
    kv::test_support::PermissionBitsBind bits;
    if (c.cause == std::string(kSetAsideUnreadable) && !bits.binds(d.path())) {
      skipped = true;
      continue;
    }
    ConfigLoadReport report;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_config_from_dir(d.path(), report), UserConfigFile{});
    // The caller says it, as often as it should.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    log_config_load(report);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.set_aside, *c.cause != '\0');
    EXPECT_EQ(report.cause, c.cause);
    EXPECT_EQ(report.copy_path, c.copy ? d / "config.toml.bak" : "");
    EXPECT_TRUE(err.starts_with(c.said)) << err.substr(0, 200);
    EXPECT_EQ(report.fingerprint != 0, *c.cause != '\0');
    // What was not read is left in place for the next save to move aside.
    const std::string cause = c.cause;
    EXPECT_EQ(report.unread(), cause != kSetAsideDamaged && cause != kSetAsideTooLarge && !cause.empty());
    if (report.unread()) {
      EXPECT_TRUE(exists(d / "config.toml"));
    }
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

// A change of what stands in the file's place is a new fingerprint (said
// again); the same thing read again is the same one (said once).
TEST(SettingsFile, FingerprintFollowsWhatStandsThere) {
  TempDir d;
  const std::string cfg = d / "config.toml";
  const auto fingerprint = [&] {
    ConfigLoadReport report;
    ::testing::internal::CaptureStderr();
    load_config_from_dir(d.path(), report);
    ::testing::internal::GetCapturedStderr();
    return report.fingerprint;
  };
  EXPECT_EQ(fingerprint(), 0u);
  ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
  const std::size_t fifo = fingerprint();
  EXPECT_NE(fifo, 0u);
  EXPECT_EQ(fingerprint(), fifo);
  ASSERT_EQ(::chmod(cfg.c_str(), 0644), 0);
  EXPECT_NE(fingerprint(), fifo);
  ::unlink(cfg.c_str());
  write_file(cfg, "this is = = not toml [");
  const std::size_t damaged = fingerprint();
  EXPECT_EQ(fingerprint(), damaged);
  write_file(cfg, "this is = = not toml [[");
  EXPECT_NE(fingerprint(), damaged);
}

// Every save reads what stands in the file's place first: what it cannot
// read, or what the caller's settings did not come from, is moved aside
// whole (never replaced, never deleted) and said with where it went; the
// new file is then written. A folder there once blocked every save.
TEST(SettingsFile, ASaveNeverReplacesWhatItCouldNotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool unread;  // the caller's load could not read it
    const char* cause;
    const char* said;
    bool needs_permission_bits = false;
  };
  const auto file = [](const std::string& p) { write_file(p, "app_language = 'zh-Hans'\n"); };
  const Case cases[] = {
      {"no permission",
       [&](const std::string& p) {
         file(p);
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       true, kSetAsideUnreadable, "config.toml could not be read (Permission denied, os error 13); moved aside to ",
       true},
      {"no permission since the load",
       [&](const std::string& p) {
         file(p);
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       false, kSetAsideUnreadable, "config.toml could not be read (Permission denied", true},
      {"folder", [](const std::string& p) { write_file(p + "/inside", "x"); }, true, kSetAsideFolder,
       "config.toml is a folder; moved aside to "},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true, kSetAsideNotRegularFile,
       "config.toml is not a regular file; moved aside to "},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("gone/config.toml", p.c_str()), 0); }, true,
       kSetAsideDanglingLink, "config.toml is a link that leads nowhere; moved aside to "},
      {"link to itself", [](const std::string& p) { ASSERT_EQ(::symlink("config.toml", p.c_str()), 0); }, false,
       kSetAsideDanglingLink, "config.toml is a link that leads nowhere; moved aside to "},
      {"link into a folder closed to the user",
       [](const std::string& p) {
         const std::string closed = p.substr(0, p.rfind('/')) + "/closed";
         write_file(closed + "/config.toml", "app_language = 'zh-Hans'\n");
         ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
         ASSERT_EQ(::symlink("closed/config.toml", p.c_str()), 0);
       },
       false, kSetAsideUnreadable,
       "config.toml is a link to a place that cannot be reached (Permission denied, os error 13); moved aside to ", true},
      {"readable now, not when loaded", file, true, kSetAsideUnreadable,
       "config.toml could not be read when the settings were loaded; moved aside to "},
      {"a file the load read", file, false, "", ""},
      {"nothing", [](const std::string&) {}, true, "", ""},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string cfg = d / "config.toml";
    c.make(cfg);
    struct stat before {};
    const bool was_there = ::lstat(cfg.c_str(), &before) == 0;
    kv::test_support::PermissionBitsBind bits;
    if (c.needs_permission_bits && !bits.binds(d.path())) {
      skipped = true;
      continue;
    }
    UserConfigFile saved;
    saved.panel_width = 777;
    ::testing::internal::CaptureStderr();
    ConfigSaveReport report;
    try {
      report = save_config_to_dir(d.path(), saved, c.unread);
    } catch (const kv::EngineError& e) {
      ::testing::internal::GetCapturedStderr();
      ADD_FAILURE() << e.display();
      continue;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.cause, c.cause);
    struct stat now {};
    ASSERT_EQ(::lstat(cfg.c_str(), &now), 0);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(parse_config_toml(slurp(cfg)), saved);
    if (*c.cause == '\0') {
      EXPECT_EQ(report.set_aside_path, "");
      EXPECT_EQ(err, "");
      continue;
    }
    // Moved whole, by its own name: the same inode, under a name that says so.
    ASSERT_TRUE(was_there);
    EXPECT_TRUE(report.set_aside_path.starts_with(cfg + ".set-aside.")) << report.set_aside_path;
    struct stat aside {};
    ASSERT_EQ(::lstat(report.set_aside_path.c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_EQ(aside.st_mode, before.st_mode);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find("moved aside to " + report.set_aside_path + " before the settings were saved"), std::string::npos)
        << err;
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

// Settings kept elsewhere (a dotfiles folder) and linked in: a save replaces
// the linked file, atomically in its own folder, and the link stays, so the
// linked file keeps receiving changes. Also through a relative link and a
// chain of two.
TEST(SettingsFile, ASaveWritesThroughALink) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& d)> link;
    // The linked file's folder refuses new files: the file is rewritten in place.
    bool target_folder_closed = false;
  };
  const Case cases[] = {
      {"folder of the linked file closed to new files",
       [](const TempDir& d) { ASSERT_EQ(::symlink("../dots/tessarin/config.toml", (d / "data/config.toml").c_str()), 0); },
       true},
      {"absolute link",
       [](const TempDir& d) { ASSERT_EQ(::symlink((d / "dots/tessarin/config.toml").c_str(), (d / "data/config.toml").c_str()), 0); }},
      {"relative link",
       [](const TempDir& d) { ASSERT_EQ(::symlink("../dots/tessarin/config.toml", (d / "data/config.toml").c_str()), 0); }},
      {"chain of two",
       [](const TempDir& d) {
         ASSERT_EQ(::symlink("tessarin/config.toml", (d / "dots/current.toml").c_str()), 0);
         ASSERT_EQ(::symlink((d / "dots/current.toml").c_str(), (d / "data/config.toml").c_str()), 0);
       }},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string data = d / "data", target = d / "dots/tessarin/config.toml";
    write_file(target, "panel_width = 900\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);  // the user's own mode, kept
    kv::fs::create_dirs(data);
    c.link(d);
    struct stat link_before {}, target_before {};
    ASSERT_EQ(::lstat((data + "/config.toml").c_str(), &link_before), 0);
    ASSERT_EQ(::stat(target.c_str(), &target_before), 0);
    ConfigLoadReport loaded;
    UserConfigFile cfg = load_config_from_dir(data, loaded);
    EXPECT_EQ(cfg.panel_width, 900u);
    EXPECT_FALSE(loaded.unread());
    cfg.panel_width = 1000;
    {
      // The data folder is closed to writes: only a write in the linked
      // file's own folder gets through.
      kv::test_support::PermissionBitsBind bits;
      const bool binds = bits.binds(d.path());
      ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
      if (c.target_folder_closed) {
        ASSERT_EQ(::chmod((d / "dots/tessarin").c_str(), 0555), 0);
      }
      ConfigSaveReport report;
      EXPECT_NO_THROW(report = save_config_to_dir(data, cfg, loaded.unread()));
      ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
      ASSERT_EQ(::chmod((d / "dots/tessarin").c_str(), 0755), 0);
      if (c.target_folder_closed && !binds) continue;
      EXPECT_EQ(report.set_aside_path, "");
      skipped = skipped || !binds;
    }
    struct stat link_after {}, target_after {};
    ASSERT_EQ(::lstat((data + "/config.toml").c_str(), &link_after), 0);
    EXPECT_TRUE(S_ISLNK(link_after.st_mode));
    EXPECT_EQ(link_after.st_ino, link_before.st_ino);
    ASSERT_EQ(::stat(target.c_str(), &target_after), 0);
    if (c.target_folder_closed)
      EXPECT_EQ(target_after.st_ino, target_before.st_ino);
    else
      EXPECT_NE(target_after.st_ino, target_before.st_ino);  // replaced whole where it can be
    EXPECT_EQ(target_after.st_mode & 07777, 0644u);
    EXPECT_EQ(load_config_from_dir(data).panel_width, 1000u);
    EXPECT_EQ(parse_config_toml(slurp(target)).panel_width, 1000u);
    EXPECT_EQ(entries(data), std::set<std::string>{"config.toml"});
    for (const std::string& name : entries(d / "dots/tessarin")) EXPECT_EQ(name, "config.toml");
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the folder of the write was not checked";
}

// Deep but reasonable documents still read; the bound never falls below
// the real depth.
TEST(SettingsFile, NestingBoundCoversTheDocument) {
  struct Case {
    const char* text;
    std::size_t at_least;
  };
  const Case cases[] = {
      {"a = 1\n", 1},
      {"a.b.c = 1\n", 3},
      {"[a.b]\nc.d = 1\n", 4},
      {"[[a.b]]\nc = [[1], [2, [3]]]\n", 6},
      {"[[a]]\n[[a.b]]\n[[a.b.c]]\nx = 1\n", 7},
      {"x = {a.b = {c = 1}, d = [1.5, 2.5]}\n", 4},
      {"\"a.b.c\" = 1\n'x.y' = 2\n# a.b.c.d.e\ns = \"\"\"\n[q.r.s.t]\n\"\"\"\n", 1},
      {"m = [\n  {a.b = 1},\n  {c = 2.5},\n]\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_GE(doc::toml_nesting_bound(c.text), c.at_least);
    EXPECT_LE(doc::toml_nesting_bound(c.text), c.at_least + 3);
  }
  // A full settings file is nowhere near the limit.
  UserConfigFile big;
  big.window_layouts = {{"l1", "Work", {{"a", "A", 0.1, 0.2, 0.5, 0.5, 1}, {"b", "B", 0.5, 0, 0.5, 1, 0}}}};
  big.scope_hotkeys = {{"clip", 9, 768, true}};
  EXPECT_LT(doc::toml_nesting_bound(big.to_toml()), 8u);
  EXPECT_EQ(parse_config_toml(big.to_toml()), big);
}

// A copy kept from an earlier damage is never overwritten by a new one.
TEST(SettingsFile, AnEarlierDamagedCopyIsKeptTimeStamped) {
  ScopedEnv home("HOME", "/home/tester");
  TempDir d;
  const std::string first = "panel_width = = 1\n", second = "panel_width = 'x'\n";
  write_file(d / "config.toml", first);
  ::testing::internal::CaptureStderr();
  load_config_from_dir(d.path());
  load_config_from_dir(d.path());  // the same damage again: nothing new
  EXPECT_EQ(entries(d.path()), (std::set<std::string>{"config.toml", "config.toml.bak"}));

  write_file(d / "config.toml", second);
  load_config_from_dir(d.path());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(d / "config.toml.bak"), second);
  std::vector<std::string> aside;
  for (const auto& name : entries(d.path()))
    if (name.starts_with("config.toml.bak.")) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(d / aside[0]), first);
  EXPECT_EQ(mode_of(d / aside[0]), 0600u);
}

// A ratio that is not a number cannot be saved; one in a hand-edited file
// loads clamped, and one out of range stays: so every export imports.
TEST(SettingsFile, LayoutRatiosAreFiniteAndInRange) {
  ScopedEnv home("HOME", "/home/tester");
  TempDir d;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  UserConfigFile ok;
  ok.window_layouts = {{"l1", "Work", {{"a", "A", 0.25, 0.5, 0.5, 0.5, 0}}}};
  save_config_to_dir(d.path(), ok);
  const std::string before = slurp(d / "config.toml");
  for (double bad : {nan, inf, -inf}) {
    UserConfigFile c = ok;
    c.window_layouts[0].slots.push_back({"b", "B", 0.1, 0.1, bad, 0.5, 0});
    try {
      save_config_to_dir(d.path(), c);
      ADD_FAILURE() << "saved a ratio of " << bad;
    } catch (const kv::EngineError& e) {
      EXPECT_EQ(e.kind, kv::EngineError::Kind::InvalidInput);
      EXPECT_NE(e.display().find("window layout \"Work\" slot 2: w_ratio is "), std::string::npos) << e.display();
    }
    EXPECT_EQ(slurp(d / "config.toml"), before);
  }

  write_file(d / "config.toml",
             "[[window_layouts]]\nid = 'l'\nname = 'n'\n"
             "[[window_layouts.slots]]\nbundle_id = 'a'\napp_name = 'A'\n"
             "x_ratio = nan\ny_ratio = -inf\nw_ratio = inf\nh_ratio = 0.01\n"
             "[[window_layouts.slots]]\nbundle_id = 'b'\napp_name = 'B'\n"
             "x_ratio = 1.5\ny_ratio = -0.5\nw_ratio = -nan\nh_ratio = 0.5\n");
  const UserConfigFile loaded = load_config_from_dir(d.path());
  ASSERT_EQ(loaded.window_layouts.size(), 1u);
  const auto& s = loaded.window_layouts[0].slots;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ((std::vector<double>{s[0].x_ratio, s[0].y_ratio, s[0].w_ratio, s[0].h_ratio}),
            (std::vector<double>{0.0, 0.0, 1.0, 0.01}));
  EXPECT_EQ((std::vector<double>{s[1].x_ratio, s[1].y_ratio, s[1].w_ratio, s[1].h_ratio}),
            (std::vector<double>{1.5, -0.5, kMinLayoutSizeRatio, 0.5}));
  // What was loaded can be written and read back unchanged.
  save_config_to_dir(d.path(), loaded);
  EXPECT_EQ(load_config_from_dir(d.path()), loaded);

  // The JSON form of an older backup wrote such a ratio as null.
  const UserConfigFile from_json = UserConfigFile::visit_json_map(
      R"({"window_layouts": [{"id": "l", "name": "n", "slots": [{"bundle_id": "a", "app_name": "A",
          "x_ratio": null, "y_ratio": 0.5, "w_ratio": 0.5, "h_ratio": 0.5}]}]})");
  EXPECT_TRUE(std::isnan(from_json.window_layouts[0].slots[0].x_ratio));
}

TEST(SettingsFile, SaveThenLoad) {
  ScopedEnv home("HOME", "/home/tester");
  TempDir d;
  UserConfigFile c;
  c.panel_width = 5000;  // saving does not clamp
  c.window_tiling_gap_px = 100;
  c.scope_hotkeys = {{"clip", 9, 768, true}};
  save_config_to_dir(d.path(), c);
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"config.toml"});
  EXPECT_EQ(mode_of(d / "config.toml"), 0600u);
  auto back = load_config_from_dir(d.path());
  c.window_tiling_gap_px = 32;  // loading does
  EXPECT_EQ(back, c);
}

TEST(IgnoreFile, TemplateWhenUnreadableTextOtherwise) {
  TempDir d;
  EXPECT_EQ(load_ignore_from_dir(d.path(), true), default_ignore_template(true));
  EXPECT_EQ(load_ignore_from_dir(d.path(), false), default_ignore_template(false));
  EXPECT_FALSE(exists(d / "ignore"));  // loading never writes

  write_file(d / "ignore", "");
  EXPECT_EQ(load_ignore_from_dir(d.path(), false), "");
  write_file(d / "ignore", "a\xff\n");
  EXPECT_EQ(load_ignore_from_dir(d.path(), true), default_ignore_template(true));

  save_ignore_to_dir(d.path(), "*.log\r\nno_final_newline");
  EXPECT_EQ(load_ignore_from_dir(d.path(), true), "*.log\r\nno_final_newline");
  EXPECT_EQ(mode_of(d / "ignore"), 0600u);
}

// The ignore file is saved as the settings file is: what the settings
// window could not show (rules that are not UTF-8, a file without read
// permission, a folder) is moved aside, never replaced by the template the
// window showed; through a link the linked file takes the rules.
TEST(IgnoreFile, ASaveKeepsWhatItCouldNotShowAndWritesThroughALink) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> make;
    const char* cause;  // of the load; a save moves it aside for the same reason
    bool needs_permission_bits = false;
  };
  const std::string rules = "# my rules\nnode_cache\n*.iso\ncaf\xe9\n";
  const Case cases[] = {
      {"not UTF-8", [&](const std::string& dir) { write_file(dir + "/ignore", rules); }, kSetAsideDamaged},
      {"no permission",
       [&](const std::string& dir) {
         write_file(dir + "/ignore", rules);
         ASSERT_EQ(::chmod((dir + "/ignore").c_str(), 0), 0);
       },
       kSetAsideUnreadable, true},
      {"folder", [](const std::string& dir) { write_file(dir + "/ignore/inside", "x"); }, kSetAsideFolder},
      {"dangling link", [](const std::string& dir) { ASSERT_EQ(::symlink("../gone/ignore", (dir + "/ignore").c_str()), 0); },
       kSetAsideDanglingLink},
      {"link", [](const std::string& dir) {
         write_file(dir + "/../dots/ignore", "*.log\n");
         ASSERT_EQ(::symlink("../dots/ignore", (dir + "/ignore").c_str()), 0);
       }, ""},
      {"nothing", [](const std::string&) {}, ""},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    const std::string dir = top / "data";
    kv::fs::create_dirs(dir);
    c.make(dir);
    kv::test_support::PermissionBitsBind bits;
    if (c.needs_permission_bits && !bits.binds(top.path())) {
      skipped = true;
      continue;
    }
    struct stat before {};
    const bool was_there = ::lstat((dir + "/ignore").c_str(), &before) == 0;
    IgnoreLoadReport loaded;
    const std::string shown = load_ignore_from_dir(dir, true, loaded);
    EXPECT_EQ(loaded.cause, c.cause);
    if (*c.cause != '\0') {
      EXPECT_EQ(shown, default_ignore_template(true));
    }
    ::testing::internal::CaptureStderr();
    ConfigSaveReport saved;
    try {
      saved = save_ignore_to_dir(dir, shown + "new_rule\n", loaded.unread());
    } catch (const kv::EngineError& e) {
      ::testing::internal::GetCapturedStderr();
      ADD_FAILURE() << e.display();
      continue;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(load_ignore_from_dir(dir, true), shown + "new_rule\n");
    EXPECT_EQ(saved.cause, c.cause);
    if (*c.cause == '\0') {
      EXPECT_EQ(saved.set_aside_path, "");
      if (std::string_view(c.name) == "link") {
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/ignore"));
        EXPECT_EQ(slurp(dir + "/../dots/ignore"), "*.log\nnew_rule\n");
      }
      continue;
    }
    ASSERT_TRUE(was_there);
    EXPECT_TRUE(saved.set_aside_path.starts_with(dir + "/ignore.set-aside.")) << saved.set_aside_path;
    struct stat aside {};
    ASSERT_EQ(::lstat(saved.set_aside_path.c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir + "/ignore")));
    EXPECT_NE(err.find("moved aside to " + saved.set_aside_path + " before the ignore rules were saved"),
              std::string::npos)
        << err;
    if (std::string_view(c.name) == "not UTF-8") {
      EXPECT_EQ(slurp(saved.set_aside_path), rules);
    }
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

// A save's new file is written before anything moves: a write that fails
// (here past the file-size limit, as on a full disk) leaves what stood
// there in its place, not only in a set-aside copy that nothing names.
TEST(SettingsFile, AFailedWriteLeavesTheFileNotReadInPlace) {
  for (const char* name : {"config.toml", "ignore"}) {
    SCOPED_TRACE(name);
    TempDir d;
    write_file(d / (std::string(name) + "/inside"), "x");  // a folder: moved aside by any save
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit small {16, 16};
      ::setrlimit(RLIMIT_FSIZE, &small);
      ::testing::internal::CaptureStderr();
      try {
        if (std::string_view(name) == "ignore")
          save_ignore_to_dir(d.path(), std::string(4000, '#'));
        else
          save_config_to_dir(d.path(), UserConfigFile{});
      } catch (const kv::EngineError&) {
        ::_exit(0);
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
    EXPECT_EQ(slurp(d / (std::string(name) + "/inside")), "x");
    EXPECT_EQ(entries(d.path()), std::set<std::string>{name});
  }
}

// Files over their bound are judged by their size alone, before a byte is
// read: a sparse settings file of hundreds of megabytes once was read whole
// and copied whole to config.toml.bak, and a gigabyte of ignore file handed
// back to the settings window.
TEST(SettingsFile, FilesOverTheirBoundAreNeverReadNorCopied) {
  const auto sparse = [](const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  };
  TempDir d;
  const off_t over = static_cast<off_t>(kMaxConfigBytes) + 1;
  sparse(d / "config.toml", over);
  write_file(d / "config.toml.bak", "an earlier damage\n");
  struct stat before {};
  ASSERT_EQ(::stat((d / "config.toml").c_str(), &before), 0);

  ::testing::internal::CaptureStderr();
  ConfigLoadReport report;
  EXPECT_EQ(load_config_from_dir(d.path(), report).to_toml(), UserConfigFile{}.to_toml());
  log_config_load(report);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("config.toml holds " + std::to_string(over) + " bytes, more than the"), std::string::npos) << err;
  EXPECT_TRUE(report.set_aside);
  EXPECT_EQ(report.copy_path, d / "config.toml.bak");
  // The file itself was moved there, not copied; the earlier damage is kept.
  struct stat kept {};
  ASSERT_EQ(::stat((d / "config.toml.bak").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);
  EXPECT_FALSE(exists(d / "config.toml"));
  int earlier = 0;
  for (const std::string& name : entries(d.path()))
    if (name.starts_with("config.toml.bak.") && slurp(d / name) == "an earlier damage\n") ++earlier;
  EXPECT_EQ(earlier, 1);

  // The ignore file: the settings window is told why its rules do not apply.
  sparse(d / "ignore", static_cast<off_t>(kv::fs::kMaxIgnoreFileBytes) + 1);
  for (const bool english : {true, false}) {
    const std::string shown = load_ignore_from_dir(d.path(), english);
    EXPECT_TRUE(shown.ends_with(default_ignore_template(english))) << english;
    EXPECT_NE(shown.find(english ? "more than 1 MiB and is not used" : "超过 1 MiB，未被使用"), std::string::npos)
        << shown.substr(0, 200);
  }
  // Exactly at the bound it is read.
  ::truncate((d / "ignore").c_str(), static_cast<off_t>(kv::fs::kMaxIgnoreFileBytes));
  EXPECT_EQ(load_ignore_from_dir(d.path(), true).size(), kv::fs::kMaxIgnoreFileBytes);
}

// A child saves two different documents in turn until it is killed; whatever
// moment the kill lands, config.toml holds one of them whole.
TEST(SettingsFile, KilledWriterLeavesOldOrNewDocument) {
  ScopedEnv home("HOME", "/home/tester");
  TempDir d;
  UserConfigFile a, b;
  a.panel_width = 111;
  b.panel_width = 222;
  b.root_set.assign(200, std::string(100, 'r'));  // a larger document takes longer to write
  save_config_to_dir(d.path(), a);
  const std::string text_a = a.to_toml(), text_b = b.to_toml();

  for (int round = 0; round < 25; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      for (int i = 0; i < 100000; ++i) {
        save_config_to_dir(d.path(), i % 2 ? a : b);
        char one = 1;
        if (::write(fds[1], &one, 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    // Let the child finish a varying number of saves, then kill it mid-stream.
    for (int wanted = 1 + round % 4; wanted > 0;) {
      char buf[4];
      ssize_t n = ::read(fds[0], buf, static_cast<std::size_t>(wanted));
      ASSERT_GT(n, 0);
      wanted -= static_cast<int>(n);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    std::string now = slurp(d / "config.toml");
    ASSERT_TRUE(now == text_a || now == text_b) << "round " << round << " left " << now.size() << " bytes";
  }
}
