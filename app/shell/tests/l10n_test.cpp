#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "tessarin/base/app_info.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/settings_language.h"
#include "kv/testing/permission_bits.h"
#include "test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace tessarin;

TEST(L10n, LanguageResolutionTable) {
  struct Case {
    std::string setting;
    std::vector<std::string> system;
    std::string configured, effective;
  };
  const std::vector<Case> cases = {
      {" en\n", {"zh-CN"}, "en", "en"},
      {"\u00a0zh\u3000\u2028", {"en-US"}, "zh-Hans", "zh-Hans"},  // no-break, ideographic, line separator
      {"en", {}, "en", "en"},
      {"EN", {"zh-Hans-CN"}, "system", "zh-Hans"},
      {"EN", {"de-DE"}, "system", "en"},
      {"zh", {"en-US"}, "zh-Hans", "zh-Hans"},
      {"zh_CN", {"en-US"}, "zh-Hans", "zh-Hans"},
      {"zh-Hans", {"fr"}, "zh-Hans", "zh-Hans"},
      {"zh-Hant", {"en-US"}, "system", "en"},
      {"system", {"zh-TW", "en"}, "system", "zh-Hans"},
      {"system", {"ZH-HK"}, "system", "zh-Hans"},
      {"system", {"fr-FR", "zh-CN"}, "system", "en"},
      {"system", {}, "system", "en"},
      {"", {"zh"}, "system", "zh-Hans"},
      {"klingon", {"en-US"}, "system", "en"},
  };
  for (const auto& c : cases) {
    auto system = c.system;
    L10n l([&system] { return system; });
    l.apply(c.setting);
    EXPECT_EQ(l.configuredLanguage(), c.configured) << "[" << c.setting << "]";
    EXPECT_EQ(l.effectiveLocaleCode(), c.effective) << "[" << c.setting << "]";
  }
}

// The language setting read before any engine runs is the one the engine
// keeps: the top-level key, normalised as it normalises it, and "system"
// for a file it would not take.
TEST(SettingsLanguage, TheTopLevelKeyAsTheEngineKeepsIt) {
  const struct {
    const char* name;
    std::string text;
    const char* language;
  } cases[] = {
      {"as the engine writes it", "panel_width = 680\napp_language = 'zh-Hans'\nonboarding_version = 1\n", "zh-Hans"},
      {"quoted, with a comment", "app_language = \"zh_CN\"  # mine\n", "zh-Hans"},
      {"indented, no line end", "  app_language\t=  'zh'", "zh-Hans"},
      {"after a byte order mark", "\xEF\xBB\xBF" "app_language = 'en'\n", "en"},
      {"a language of neither", "app_language = 'zh-Hant'\n", "system"},
      {"not said", "panel_width = 680\n", "system"},
      {"another key", "app_languages = 'zh'\n", "system"},
      {"only inside a string", "panel_density = '''\napp_language = 'zh'\n'''\napp_language = 'en'\n", "en"},
      {"after arrays", "root_set = [\n    '~/a[1]',\n    \"~/b]\",\n]\napp_language = 'zh'\n", "zh-Hans"},
      {"only in a table", "[[window_layouts]]\napp_language = 'zh'\n", "system"},
      {"said twice", "app_language = 'zh'\napp_language = 'zh'\n", "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(appLanguageInSettingsText(c.text), c.language) << c.name;
}

TEST(SettingsLanguage, OnlyARegularFileWithinTheBoundIsRead) {
  namespace fs = std::filesystem;
  kv::test_support::TempDir dir;
  const std::string config = dir.path() + "/config.toml";
  const std::string chinese = "app_language = 'zh-Hans'\n";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* language;
    int readError = 0;  // something stands there but was not read
  } cases[] = {
      {"a file", [&] { std::ofstream(config) << chinese; }, "zh-Hans"},
      {"none", [] {}, "system"},
      {"a folder", [&] { fs::create_directory(config); }, "system", EISDIR},
      {"a FIFO, never waited on", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }, "system", EINVAL},
      {"larger than a settings file may be",
       [&] { std::ofstream(config) << chinese << std::string(kMaxSettingsFileBytes, '#'); }, "system", EFBIG},
      // Settings kept elsewhere and linked in are the engine's settings too.
      {"a link to a file",
       [&] {
         std::ofstream(dir.path() + "/kept.toml") << chinese;
         fs::create_symlink(dir.path() + "/kept.toml", config);
       },
       "zh-Hans"},
      {"a link that leads nowhere", [&] { fs::create_symlink(dir.path() + "/gone.toml", config); }, "system", ENOENT},
      {"no permission",
       [&] {
         std::ofstream(config) << chinese;
         fs::permissions(config, fs::perms::none);
       },
       "system", EACCES},
  };
  kv::test_support::PermissionBitsBind bits;
  const bool binds = bits.binds(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readError == EACCES && !binds) continue;
    fs::remove_all(config);
    c.make();
    int readError = -1;
    EXPECT_EQ(configuredAppLanguage(dir.path(), &readError), c.language);
    EXPECT_EQ(readError, c.readError);
  }
  if (!binds) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}

TEST(L10n, StartsFromTheSystemLanguage) {
  L10n zh([] { return std::vector<std::string>{"zh-TW"}; });
  EXPECT_EQ(zh.configuredLanguage(), "system");
  EXPECT_EQ(zh.effectiveLocaleCode(), "zh-Hans");
  EXPECT_EQ(zh.pick("Files", "文件"), "文件");
  L10n en([] { return std::vector<std::string>{"en-US"}; });
  EXPECT_EQ(en.pick("Files", "文件"), "Files");
}

TEST(L10n, EnvironmentPreferredLanguagesTable) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{{"LANG", "zh_TW.UTF-8"}}, {"zh-TW"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "de_DE@euro"}}, {"de-DE"}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, {"zh-CN", "en", "en-US"}},
      {{{"LANG", "C"}, {"LANGUAGE", "zh_CN"}}, {}},  // LANGUAGE needs a real locale
      {{{"LANG", "C.UTF-8"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto env = [&c](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(L10n::environmentPreferredLanguages(env), c.expected);
  }
}

TEST(L10n, KeyedTextsAndMissingKeys) {
  StringTables tables;
  tables.byLanguage["en"] = {{"menu.quit", "Quit Tessarin"}, {"same", "same"}, {"fmt", "%@ of %d (%.1f%%)"}};
  tables.byLanguage["zh-Hans"] = {{"menu.quit", "退出 Tessarin"}};
  tables.base = {{"only.base", "base text"}};
  L10n l([] { return std::vector<std::string>{"en"}; }, &tables);
  EXPECT_EQ(l.text("menu.quit"), "Quit Tessarin");
  EXPECT_EQ(l.text("menu.preferences", "Preferences…"), "Preferences…");
  EXPECT_EQ(l.text("menu.preferences"), "menu.preferences");
  EXPECT_EQ(l.text("same", "default"), "same");  // a text equal to its key is not missing
  EXPECT_EQ(l.format("fmt", {std::string("3"), std::int64_t{10}, 30.0}), "3 of 10 (30.0%)");
  EXPECT_EQ(l.format("missing %@", {std::string("x")}), "missing x");  // the key serves as format
  l.apply("zh-Hans");
  EXPECT_EQ(l.text("menu.quit"), "退出 Tessarin");
  EXPECT_EQ(l.text("same", "default"), "default");
}

TEST(L10n, BuiltinTablesHaveEveryKeyInBothLanguages) {
  const auto& t = builtinStringTables();
  const auto& en = t.byLanguage.at("en");
  const auto& zh = t.byLanguage.at("zh-Hans");
  EXPECT_EQ(en.size(), zh.size());
  for (const auto& [k, v] : en) {
    ASSERT_TRUE(zh.count(k)) << k;
    EXPECT_FALSE(v.empty());
  }
  L10n l([] { return std::vector<std::string>{"zh"}; });
  EXPECT_EQ(l.format("action_panel.confirm_hint", {std::string("删除")}), "再次按下回车以确认「删除」");
}

TEST(FormatPrintf, ConversionsAndMissingArgumentsTable) {
  struct Case {
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%@ and %s", {std::string("a"), std::string("b")}, "a and b"},
      {"%2$@ %1$@", {std::string("x"), std::string("y")}, "y x"},
      {"%d/%ld/%lld/%u", {std::int64_t{-1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}}, "-1/2/3/4"},
      {"%.2f", {1.0 / 3}, "0.33"},
      {"%@ %@", {std::string("only")}, "only "},  // a missing argument prints nothing
      {"100%%", {}, "100%"},
      {"%d", {std::string("12")}, "12"},
      {"%k stays", {}, "%k stays"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatPrintf(c.format, c.args), c.expected) << c.format;
}

// Scanners and other workers build texts on their own threads while the main
// thread switches the language: every read sees one whole language.
TEST(L10n, ReadersOnOtherThreadsSeeOneLanguageWhileItChanges) {
  L10n l([] { return std::vector<std::string>{"en-US"}; });
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        const std::string t = l.text("menu.quit");
        const std::string code = l.effectiveLocaleCode();
        if (t != "Quit Tessarin" && t != "\u9000\u51fa Tessarin") ++wrong;
        if (code != "en" && code != "zh-Hans") ++wrong;
        ++reads;
      }
    });
  for (int i = 0; i < 2000 || reads < 1000; ++i) l.apply(i % 2 ? "zh-Hans" : "en");
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(AppInfo, VersionDefaultsAndIconFallback) {
  tessarin::testing::qtApp();
  AppInfo empty({}, "/nonexistent/AppIcon.svg");
  EXPECT_EQ(empty.shortVersion(), "1.3.0");
  EXPECT_EQ(empty.buildNumber(), "130");
  QApplication::setWindowIcon(QIcon());
  EXPECT_TRUE(empty.appIcon().isNull());  // the application's own icon, not cached
  AppInfo info({{"CFBundleShortVersionString", "2.0.1"}, {"CFBundleVersion", "201"}}, ":/tessarin/AppIcon.svg");
  EXPECT_EQ(info.shortVersion(), "2.0.1");
  EXPECT_EQ(info.buildNumber(), "201");
  EXPECT_FALSE(info.appIcon().isNull());
  EXPECT_FALSE(AppInfo::shared().appIcon().isNull());
}
