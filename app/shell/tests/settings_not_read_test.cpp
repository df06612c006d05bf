// A settings file the program could not read (no permission: root's file
// left by a sudo run; a folder or a link that leads nowhere in its place):
// told at start, no first-run guide over it, and the first save moves it
// aside and says where. The real engine.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "kv/testing/permission_bits.h"
#include "tessarin/base/data_folders.h"
#include "test_support.h"

using namespace tessarin;
using namespace tessarin::testing;

TEST(SettingsNotRead, ToldAtStartNoGuideAndMovedAsideAtTheFirstSave) {
  struct Case {
    const char* language;
    std::function<void(const std::string& path)> make;
    std::string atStart;
    std::string atSave;  // followed by the copy's name and the sentence's end
    bool needsPermissionBits = false;
  };
  const Case cases[] = {
      {"en",
       [](const std::string& p) {
         kv::test_support::write_file(p, "app_language = 'en'\nonboarding_version = 1\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "Settings file could not be read: started on default settings. It stays as it is until the settings are saved, "
       "which first moves it aside.",
       "Settings file could not be read: started on default settings. Saving moved it to ", true},
      {"zh",
       [](const std::string& p) {
         kv::test_support::write_file(p, "app_language = 'en'\nonboarding_version = 1\n");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       },
       "设置文件无法读取：已使用默认设置启动。该文件保持原样，保存设置时会先将其移至一旁。",
       "设置文件无法读取：已使用默认设置启动。保存时已将其移至 ", true},
      {"en", [](const std::string& p) { kv::test_support::write_file(p + "/inside", "x"); },
       "Settings file is a folder: started on default settings.",
       "Settings file was a folder: started on default settings. Saving moved it to "},
      {"zh", [](const std::string& p) { ASSERT_EQ(::symlink("gone/config.toml", p.c_str()), 0); },
       "设置文件是指向不存在位置的链接：已使用默认设置启动。", "设置文件原为指向不存在位置的链接：已使用默认设置启动。保存时已将其移至 "},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atStart);
    Harness h;
    h.realEngine = true;
    h.systemLanguages = {c.language == std::string("en") ? "en" : "zh-Hans"};
    const kv::test_support::ScopedEnv home("HOME", h.data.path().c_str());
    const std::string data = appDataDirectoryURL(h.data.path());
    const std::string cfg = data + "/config.toml";
    std::filesystem::create_directories(data);
    c.make(cfg);
    kv::test_support::PermissionBitsBind bits;
    if (c.needsPermissionBits && !bits.binds(h.data.path())) {
      skipped = true;
      continue;
    }
    auto d = h.make();
    d->startUp();
    ASSERT_EQ(h.toast->shown.size(), 1u);
    EXPECT_EQ(h.toast->shown[0].first, c.atStart);
    EXPECT_EQ(d->startupNotes(), std::vector<std::string>{c.atStart});
    // On the defaults, yet no first run: the guide's end would be a save.
    EXPECT_EQ(std::count_if(h.calls.begin(), h.calls.end(),
                            [](const std::string& call) { return call.starts_with("runOnboarding"); }),
              0);

    ASSERT_TRUE(d->settingsStore().change({}, [](UserPreferences& p) { p.panelWidth = 900; }));
    ASSERT_EQ(h.toast->shown.size(), 2u);
    // The toast and the log name the path; the menu's line, the name.
    const std::string& told = h.toast->shown[1].first;
    ASSERT_TRUE(told.starts_with(c.atSave + cfg + ".set-aside.")) << told;
    ASSERT_EQ(d->startupNotes().size(), 1u);
    const std::string inMenu = d->startupNotes()[0];
    EXPECT_TRUE(inMenu.starts_with(c.atSave + "config.toml.set-aside.")) << inMenu;
    const std::string aside = told.substr(c.atSave.size(), told.find(' ', c.atSave.size()) - c.atSave.size());
    const std::string asidePath = aside.substr(0, aside.find_last_not_of(".。") + 1);
    struct stat st {};
    EXPECT_EQ(::lstat(asidePath.c_str(), &st), 0) << asidePath;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cfg)));

    // Said once: the next save is an ordinary one.
    ASSERT_TRUE(d->settingsStore().change({}, [](UserPreferences& p) { p.panelWidth = 1000; }));
    EXPECT_EQ(h.toast->shown.size(), 2u);
    d.reset();

    // The next start reads the new file: nothing to tell, and still no guide.
    h.calls.clear();
    auto next = h.make();
    next->startUp();
    EXPECT_TRUE(next->startupNotes().empty());
    EXPECT_EQ(next->userPrefs()->panelWidth, 1000u);
    EXPECT_EQ(std::count_if(h.calls.begin(), h.calls.end(),
                            [](const std::string& call) { return call.starts_with("runOnboarding"); }),
              0);
    next.reset();
  }
  if (skipped) GTEST_SKIP() << "permission bits do not bind here: the unreadable file was not tried";
}
