// The byte format against fixtures written by hand, and the readers' strictness.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kv/error.h"
#include "kv/ffi/codec.h"
#include "wire_bytes.h"

using namespace kv;
using namespace kv::ffi;
using wire::Bytes;
using wire::hex;

namespace {

UserPreferences distinct_prefs() {
  UserPreferences p;
  p.hotkey_key_code = 49;
  p.hotkey_modifiers = 2048;
  p.esc_clears_first = true;
  p.auto_switch_abc_ime = false;
  p.auto_check_updates = true;
  p.clipboard_enabled = false;
  p.clipboard_max_items = 321;
  p.clipboard_excluded_apps = {"com.a.pw", "org.keepass"};
  p.root_set = {"~/Code", "/srv/data"};
  p.panel_width = 777;
  p.panel_max_rows = 9;
  p.panel_density = "compact";
  p.window_switcher_enabled = true;
  p.window_switcher_use_cmd_tab = false;
  p.window_switcher_style = "grid";
  p.window_switcher_show_minimized = true;
  p.window_switcher_current_space_only = false;
  p.window_switcher_quick_switch = true;
  p.mouse_reverse_scroll_enabled = false;
  p.mouse_reverse_horizontal_enabled = true;
  p.mouse_smooth_scroll_enabled = false;
  p.mouse_smooth_preset = "silky";
  p.mouse_scroll_excluded_apps = {"org.blender"};
  p.window_tiling_hotkeys_enabled = true;
  p.window_tiling_drag_snap_enabled = false;
  p.window_tiling_cycle_sizes = true;
  p.window_tiling_gap_px = 12;
  p.window_layouts = {{"lay-1", "Coding",
                       {{"org.editor", "Editor", 0.125, 0.25, 0.5, 0.75, 1},
                        {"org.term", "Terminal", 0.5, 0.0625, 0.375, 0.875, 2}}}};
  p.snippet_auto_expand_enabled = false;
  p.theme_preset = "aurora";
  p.appearance_mode = "dark";
  p.glass_opacity = 66;
  p.show_scope_bar = true;
  p.show_calc_hero_card = false;
  p.show_keycap_footer = true;
  p.app_language = "zh-Hans";
  p.onboarding_version = 3;
  p.onboarding_step = 5;
  p.auto_paste_enabled = false;
  p.scope_hotkeys = {{"scope.file", 3, 256, true}};
  p.tiling_hotkey_overrides = {{"tile.left", 123, 4352, false}, {"tile.right", 124, 4352, true}};
  p.refused_roots = {{"/proc", "system_area"}};
  return p;
}

// The same value, laid out field by field in wire order.
std::vector<std::uint8_t> distinct_prefs_bytes() {
  Bytes b;
  b.u32(49).u32(2048).b(true).b(false).b(true).b(false).u32(321);
  b.strs({"com.a.pw", "org.keepass"}).strs({"~/Code", "/srv/data"});
  b.u32(777).u32(9).str("compact");
  b.b(true).b(false).str("grid").b(true).b(false).b(true);
  b.b(false).b(true).b(false).str("silky").strs({"org.blender"});
  b.b(true).b(false).b(true).u32(12);
  b.i32(1).str("lay-1").str("Coding").i32(2);
  b.str("org.editor").str("Editor").raw(hex("3FC0000000000000 3FD0000000000000 3FE0000000000000 3FE8000000000000")).u32(1);
  b.str("org.term").str("Terminal").raw(hex("3FE0000000000000 3FB0000000000000 3FD8000000000000 3FEC000000000000")).u32(2);
  b.b(false).str("aurora").str("dark").u32(66).b(true).b(false).b(true).str("zh-Hans").u32(3).u32(5).b(false);
  b.i32(1).str("scope.file").u32(3).u32(256).b(true);
  b.i32(2).str("tile.left").u32(123).u32(4352).b(false).str("tile.right").u32(124).u32(4352).b(true);
  b.i32(1).str("/proc").str("system_area");
  return b.v;
}

std::string read_error(auto&& fn) {
  try {
    fn();
  } catch (const ReadError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(GoldenBytes, IndexStatusCases) {
  EXPECT_EQ(encode(IndexStatus::scanning()), hex("00000001"));
  EXPECT_EQ(encode(IndexStatus::ready(1200, true)), hex("00000002 000004B0 01"));
  EXPECT_EQ(encode(IndexStatus::rebuilding()), hex("00000003"));
  EXPECT_EQ(encode(IndexStatus::permission_degraded(7)), hex("00000004 00000007"));
  EXPECT_EQ(encode(IndexStatus::watch_limited(1200, true, 1234)), hex("00000005 000004B0 01 000004D2"));
  EXPECT_EQ(decode<IndexStatus>(hex("00000005 000004B0 00 000004D2")), IndexStatus::watch_limited(1200, false, 1234));
  EXPECT_EQ(decode<IndexStatus>(hex("00000002 000004B0 01")), IndexStatus::ready(1200, true));
}

TEST(GoldenBytes, EngineErrorCarriesDisplayText) {
  std::vector<std::uint8_t> expected = hex("00000001 00000018");
  std::string text = "Storage error: disk full";
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(encode_engine_error(EngineError::storage("disk full").display()), expected);
  EXPECT_EQ(decode_engine_error(expected.data(), expected.size()), text);
  EXPECT_EQ(EngineError::config("x").display(), "Config error: x");
  EXPECT_EQ(EngineError::invalid_input("y").display(), "Invalid input: y");
}

TEST(GoldenBytes, UserPreferencesEveryFieldInOrder) {
  int fields = 0;
  UserPreferences p = distinct_prefs();
  visit_fields(p, [&](const char*, const auto&) { ++fields; });
  EXPECT_EQ(fields, 42);

  std::vector<std::uint8_t> bytes = distinct_prefs_bytes();
  EXPECT_EQ(encode(p), bytes);
  EXPECT_EQ(decode<UserPreferences>(bytes), p);

  bytes.push_back(0);
  EXPECT_EQ(read_error([&] { decode<UserPreferences>(bytes); }),
            "junk data left in buffer after lifting (count: 1)");
}

TEST(GoldenBytes, EmptyLayoutListIsCountZero) {
  UserPreferences p = distinct_prefs();
  p.window_layouts.clear();
  std::vector<std::uint8_t> bytes = encode(p);
  // The layouts' count sits right after window_tiling_gap_px (12).
  std::vector<std::uint8_t> gap_then_zero = hex("0000000C 00000000");
  auto at = std::search(bytes.begin(), bytes.end(), gap_then_zero.begin(), gap_then_zero.end());
  EXPECT_NE(at, bytes.end());
  EXPECT_TRUE(decode<UserPreferences>(bytes).window_layouts.empty());
}

TEST(GoldenBytes, SearchHitWithoutDebugScore) {
  SearchHit h;
  h.id = "app:org.gimp";
  h.kind = HitKind::App;
  h.title = "GIMP";
  h.subtitle = "Image";
  h.title_highlights = {{0, 2}};
  h.icon_key = IconKey::app_bundle("/a/gimp");
  h.primary_target = "/bin/gimp";
  h.is_running = true;
  std::vector<std::uint8_t> expected = hex(
      "0000000C 6170703A6F72672E67696D70"  // "app:org.gimp"
      "00000001"                           // App
      "00000004 47494D50"                  // "GIMP"
      "00000005 496D616765"                // "Image"
      "00000001 00000000 00000002"         // one range: 0, 2
      "00000000"                           // no subtitle ranges
      "00000001 00000007 2F612F67696D70"   // AppBundle "/a/gimp"
      "00000009 2F62696E2F67696D70"        // "/bin/gimp"
      "01 00"                              // running, not dataless
      "00000000"                           // no original path
      "00");                               // no score
  EXPECT_EQ(encode(h), expected);
}

TEST(GoldenBytes, SearchHitWithDebugScore) {
  SearchHit h;
  h.id = "f";
  h.kind = HitKind::File;
  h.title = "a.txt";
  h.icon_key = IconKey::file_path("/a.txt", "txt");
  h.primary_target = "/a.txt";
  h.is_dataless_icloud = true;
  h.debug_score = ScoreBreakdown{1.5, 0.5, 100.0, 2.0, 0.25, -1.0, 103.25};
  std::vector<std::uint8_t> expected = hex(
      "00000001 66 00000002 00000005 612E747874 00000000"  // "f", File, "a.txt", ""
      "00000000 00000000"                                  // no ranges
      "00000002 00000006 2F612E747874 00000003 747874"     // FilePath "/a.txt" "txt"
      "00000006 2F612E747874"                              // "/a.txt"
      "00 01"                                              // not running, dataless
      "00000000"                                           // no original path
      "01"                                                 // score follows
      "3FF8000000000000 3FE0000000000000 4059000000000000 4000000000000000"
      "3FD0000000000000 BFF0000000000000 4059D00000000000");
  std::vector<std::uint8_t> got = encode(h);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size() - encode(SearchHit{h.id, h.kind, h.title, h.subtitle, {}, {}, h.icon_key,
                                          h.primary_target, false, true, "", std::nullopt})
                             .size(),
            56u);
}

TEST(GoldenBytes, RuntimeMetricsIsThirtyBytes) {
  RuntimeMetrics m{0x123456789ull, 0xABCDEF0ull, 412, 57, 1200000, true, false};
  std::vector<std::uint8_t> expected =
      hex("0000000123456789 000000000ABCDEF0 0000019C 00000039 00124F80 01 00");
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(encode(m), expected);
  EXPECT_EQ(encode(RuntimeMetrics{}).size(), 30u);
}

TEST(GoldenBytes, StartupRecoveryEveryFieldInOrder) {
  const StartupRecovery r{true, "/c", false, "", {RecoveredRows{"t", 2}}, 3, "/o", {"a: b"}, "d", "", {UnsavedAtClose{"c", 3, "x"}},
                          "d", "/i"};
  EXPECT_EQ(encode(r), hex("01 00000002 2F63 00 00000000 00000001 00000001 74 0000000000000002 0000000000000003 "
                           "00000002 2F6F 00000001 00000004 613A2062 00000001 64 00000000 "
                           "00000001 00000001 63 0000000000000003 00000001 78 00000001 64 00000002 2F69"));
}

TEST(GoldenBytes, FrontEndRecordsDecode) {
  QueryRequest q = decode<QueryRequest>(Bytes().u64(42).str("gi").i32(2).u32(20).b(true).v);
  EXPECT_EQ(q, (QueryRequest{42, "gi", SearchScope::File, 20, true}));

  WindowRecord w = decode<WindowRecord>(
      Bytes().u32(9).i32(-5).str("Term").str("org.term").str("/t").str("~").b(true).b(false).b(true).u32(3).v);
  EXPECT_EQ(w, (WindowRecord{9, -5, "Term", "org.term", "/t", "~", true, false, true, 3}));

  auto rates = decode<std::vector<CurrencyRateRecord>>(Bytes().i32(1).str("EUR").f64(0.92).i64(-1).v);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0], (CurrencyRateRecord{"EUR", 0.92, -1}));

  // An empty string may come with no bytes at all.
  EXPECT_EQ(decode<std::vector<std::string>>(Bytes().i32(1).i32(0).v), std::vector<std::string>{""});
  EXPECT_TRUE(decode<std::vector<AppRecord>>(Bytes().i32(0).v).empty());
}

struct ReadCase {
  const char* what;
  std::function<void()> read;
  std::string message;
};

TEST(Readers, RejectMalformedInput) {
  const std::vector<ReadCase> cases = {
      {"u32 cut short", [] { decode<std::uint32_t>(hex("0000")); }, "not enough bytes remaining in buffer (2 < 4)"},
      {"u64 cut short", [] { decode<QueryRequest>(hex("000000")); }, "not enough bytes remaining in buffer (3 < 8)"},
      {"bool missing", [] { decode<bool>({}); }, "not enough bytes remaining in buffer (0 < 1)"},
      {"count -1", [] { decode<std::vector<AppRecord>>(hex("FFFFFFFF")); },
       "out of range integral type conversion attempted"},
      {"string length -1", [] { decode<std::string>(hex("FFFFFFFF")); },
       "out of range integral type conversion attempted"},
      {"string longer than buffer", [] { decode<std::string>(hex("00000005 6162")); },
       "not enough bytes remaining in buffer (2 < 5)"},
      {"huge count, no elements", [] { decode<std::vector<std::string>>(hex("7FFFFFFF")); },
       "not enough bytes remaining in buffer (0 < 8589934588)"},
      {"bool byte 2", [] { decode<ActionContext>(Bytes().str("a").i32(1).str("t").str("p").u8(2).b(false).v); },
       "unexpected byte for Boolean"},
      {"scope 0", [] { decode<SearchScope>(hex("00000000")); }, "Invalid SearchScope enum value: 0"},
      {"scope 11", [] { decode<SearchScope>(hex("0000000B")); }, "Invalid SearchScope enum value: 11"},
      {"scope -1", [] { decode<SearchScope>(hex("FFFFFFFF")); }, "Invalid SearchScope enum value: -1"},
      {"kind 17", [] { decode<ActionContext>(Bytes().str("a").i32(17).str("t").str("p").b(false).b(false).v); },
       "Invalid HitKind enum value: 17"},
      {"sixth value after a request", [] { decode<QueryRequest>(Bytes().u64(1).str("").i32(1).u32(5).b(false).u8(0).v); },
       "junk data left in buffer after lifting (count: 1)"},
      {"invalid UTF-8 in a record", [] { decode<AppRecord>(Bytes().str("\xff").str("").str("").str("").b(false).v); },
       "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.read), c.message) << c.what;
}

// The smallest encoding of every record is its default value's: empty
// strings and lists, absent optionals, the smallest union case.
TEST(Readers, SmallestSizesFollowTheDefinition) {
#define KV_TEST_MIN(N) EXPECT_EQ(min_encoded_size<N>::value, encode(N{}).size()) << #N;
  KV_RECORDS(KV_TEST_MIN)
  KV_UNIONS(KV_TEST_MIN)
#undef KV_TEST_MIN
}

// A count that cannot fit in the bytes left fails before a single element is
// read. The bytes after the count would read as elements (or fail as such), so
// only the count may have been consumed.
TEST(Readers, CountsThatCannotFitFailBeforeReading) {
  struct Row {
    const char* what;
    std::function<void(Reader&)> read;
    std::uint64_t smallest;  // bytes of the smallest element, counted by hand
  };
  auto seq = [](auto tag) {
    return std::function<void(Reader&)>([](Reader& r) {
      std::vector<decltype(tag)> v;
      read_value(r, v);
    });
  };
  const Row rows[] = {
      {"strings", seq(std::string()), 4},
      {"match ranges", seq(MatchRange{}), 8},
      {"search hits", seq(SearchHit{}), 4 + 4 + 4 + 4 + 4 + 4 + 8 + 4 + 1 + 1 + 4 + 1},
      {"action items", seq(ActionItem{}), 6 * 4 + 2},
      {"applications", seq(AppRecord{}), 4 * 4 + 1},
      {"commands", seq(CommandRecord{}), 4 * 4 + 4 + 2 * 4 + 1},
      {"windows", seq(WindowRecord{}), 4 + 4 + 4 * 4 + 3 + 4},
      {"editor projects", seq(WorkspaceRecord{}), 6 * 4 + 8},
      {"browser entries", seq(BrowserEntryRecord{}), 4 * 4 + 1},
      {"currency rates", seq(CurrencyRateRecord{}), 4 + 8 + 8},
      {"snippets", seq(SnippetRecord{}), 4 * 4 + 8},
      {"web shortcuts", seq(WebBangRecord{}), 3 * 4},
      {"aliases", seq(UserAliasRecord{}), 2 * 4},
      {"hot keys", seq(HotkeyBindingRecord{}), 4 + 4 + 4 + 1},
      {"layout slots", seq(WindowLayoutSlotRecord{}), 4 + 4 + 4 * 8 + 4},
      {"layouts", seq(WindowLayoutPresetRecord{}), 3 * 4},
      {"refused roots", seq(RefusedRoot{}), 2 * 4},
  };
  const std::vector<std::uint8_t> body(64, 0);
  for (const Row& row : rows) {
    for (std::uint64_t count : {std::uint64_t{0x7fffffff}, body.size() / row.smallest + 1}) {
      std::vector<std::uint8_t> bytes = Bytes().i32(static_cast<std::int32_t>(count)).raw(body).v;
      Reader r(bytes.data(), bytes.size());
      EXPECT_EQ(read_error([&] { row.read(r); }),
                "not enough bytes remaining in buffer (64 < " + std::to_string(count * row.smallest) + ")")
          << row.what << ", count " << count;
      EXPECT_EQ(r.remaining(), body.size()) << row.what << ": elements were read";
    }
  }
}

TEST(Readers, ListsThatFitExactlyStillRead) {
  // Smallest elements filling the bytes to the last one.
  EXPECT_EQ(decode<std::vector<std::string>>(Bytes().i32(3).i32(0).i32(0).i32(0).v), std::vector<std::string>(3));
  EXPECT_EQ(decode<std::vector<AppRecord>>(encode(std::vector<AppRecord>(5))), std::vector<AppRecord>(5));
  EXPECT_EQ(decode<std::vector<MatchRange>>(Bytes().i32(2).u32(0).u32(1).u32(4).u32(2).v),
            (std::vector<MatchRange>{{0, 1}, {4, 2}}));
  // Nested lists: the outer count is checked against the smallest layout.
  const UserPreferences prefs = distinct_prefs();
  EXPECT_EQ(decode<UserPreferences>(distinct_prefs_bytes()), prefs);
  SearchResultBatch batch;
  batch.query_id = 3;
  batch.scope = SearchScope::File;
  for (int i = 0; i < 4; ++i) {
    SearchHit h;
    h.id = "h" + std::to_string(i);
    h.kind = HitKind::File;
    h.title_highlights = {{0, 1}};
    h.icon_key = IconKey::app_bundle("");
    batch.hits.push_back(h);
  }
  EXPECT_EQ(decode<SearchResultBatch>(encode(batch)), batch);
}

TEST(Readers, Utf8ErrorsNameTheFirstBadSequence) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"h\xc3\xa9llo \xe4\xb8\xad \xf0\x9f\x98\x80", ""},
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"a\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"xy\xe2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xf0\x9f\x98\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
  };
  for (const auto& [in, msg] : cases) EXPECT_EQ(utf8_error(in), msg) << testing::PrintToString(in);
}

TEST(Writers, LengthsBeyondI32AreRefused) {
  Writer w;
  EXPECT_THROW(w.put_count(static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1, "sequence"),
               WriteError);
  w.put_count(static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()), "sequence");
  EXPECT_EQ(w.bytes(), hex("7FFFFFFF"));
}
