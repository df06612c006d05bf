// Translated names, list keys and the show-in rules of desktop entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/desktop_entry.h"

using namespace tessarin::platform;

TEST(DesktopEntryKeys, LocaleRanksFollowTheMatchingOrder) {
  struct Case {
    const char* key;
    const char* locale;
    int rank;
  };
  const Case cases[] = {
      {"sr_YU@Latn", "sr_YU.UTF-8@Latn", 1}, {"sr_YU", "sr_YU@Latn", 2}, {"sr@Latn", "sr_YU@Latn", 3},
      {"sr", "sr_YU@Latn", 4},               {"sr_CS", "sr_YU@Latn", 0}, {"sr@Cyrl", "sr_YU@Latn", 0},
      {"de_DE", "de", 0},                    {"de@euro", "de_DE", 0},    {"de", "de_DE.ISO-8859-1", 4},
      {"en", "C", 0},                        {"en", "", 0},              {"zh_CN", "zh_CN.UTF-8", 2},
      {"zh_TW", "zh_CN.UTF-8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(localeMatchRank(c.key, c.locale), c.rank) << c.key << " / " << c.locale;
}

TEST(DesktopEntryKeys, ListsAndTranslatedName) {
  auto e = parseDesktopEntry(
      "[Desktop Entry]\nName=Terminal\nName[zh]=终端\nName[zh_CN]=终端机\nCategories=System;TerminalEmulator;\n"
      "OnlyShowIn=GNOME;X-My\\;Desk;;\nNotShowIn=KDE\nTryExec=xterm\n[Desktop Action x]\nName[zh_CN]=other\n",
      "zh_CN.UTF-8");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->localizedName, "终端机");
  EXPECT_EQ(e->categories, (std::vector<std::string>{"System", "TerminalEmulator"}));
  EXPECT_EQ(e->onlyShowIn, (std::vector<std::string>{"GNOME", "X-My;Desk"}));
  EXPECT_EQ(e->notShowIn, (std::vector<std::string>{"KDE"}));
  EXPECT_EQ(e->tryExec, "xterm");
  // Without a fitting locale there is no translated name.
  EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nName=A\nName[fr]=B\n", "de_DE")->localizedName, "");
}

TEST(DesktopEntryKeys, ShowInRules) {
  DesktopEntry only;
  only.onlyShowIn = {"KDE", "LXQt"};
  DesktopEntry not_;
  not_.notShowIn = {"GNOME"};
  DesktopEntry plain;
  using D = std::vector<std::string>;
  EXPECT_TRUE(shownOnDesktops(only, D{"ubuntu", "KDE"}));
  EXPECT_FALSE(shownOnDesktops(only, D{"GNOME"}));
  EXPECT_FALSE(shownOnDesktops(only, D{}));
  EXPECT_FALSE(shownOnDesktops(only, D{"kde"})) << "desktop names compare exactly";
  EXPECT_FALSE(shownOnDesktops(not_, D{"ubuntu", "GNOME"}));
  EXPECT_TRUE(shownOnDesktops(not_, D{}));
  EXPECT_TRUE(shownOnDesktops(plain, D{}));

  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_CURRENT_DESKTOP") return "ubuntu:GNOME::";
    if (std::string(name) == "LC_MESSAGES") return "fr_FR.UTF-8";
    if (std::string(name) == "LANG") return "de_DE.UTF-8";
    return std::nullopt;
  };
  EXPECT_EQ(currentDesktops(env), (std::vector<std::string>{"ubuntu", "GNOME"}));
  EXPECT_EQ(messagesLocale(env), "fr_FR.UTF-8");
}

TEST(DesktopEntryKeys, TryExecLooksInAbsolutePathFolders) {
  EXPECT_TRUE(tryExecFound("sh", "/nonexistent:/bin:/usr/bin"));
  EXPECT_FALSE(tryExecFound("sh", ".:bin:/nonexistent"));
  EXPECT_TRUE(tryExecFound("/bin/sh", ""));
  const kv::test_support::TempDir tmp("kv-tryexec");
  kv::test_support::write_file(tmp / "plain", "x");
  ::chmod((tmp / "plain").c_str(), 0644);
  EXPECT_FALSE(tryExecFound(tmp / "plain", "/bin")) << "not executable";
  EXPECT_FALSE(tryExecFound("plain", tmp.path())) << "not executable";
  EXPECT_FALSE(tryExecFound("bin/sh", "/")) << "a relative path with a folder";
  EXPECT_FALSE(tryExecFound("no-such-program-here", "/bin:/usr/bin"));
}
