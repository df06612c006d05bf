#include "tessarin/platform/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/desktop_entry.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

namespace {

// The argument list the session would run for an entry's Exec line.
std::vector<std::string> sessionArgv(const std::string& entryText) {
  const auto entry = parseDesktopEntry(entryText);
  if (!entry) return {};
  return expandExec(entry->exec, {}).value_or(std::vector<std::string>{});
}

}  // namespace

// Whatever the program's path holds, the session runs exactly that file with
// the login-item argument and nothing else.
TEST(Autostart, ExecLineRunsTheProgramWithTheLoginItemArgument) {
  const std::string paths[] = {
      "/usr/bin/tessarin",
      "/home/ann/My Apps/tessarin",
      "/opt/a\"b/$HOME/`x`/tessarin",
      "/opt/back\\slash/tessarin",
      "/opt/semi;colon & pipe|/tessarin",
      "/opt/100%/tessarin",
      "/opt/100% done/tessarin",
      "/opt/%%f %u/tessarin",
      "/opt/tab\there/tessarin",
  };
  for (const auto& p : paths)
    EXPECT_EQ(sessionArgv(autostartEntryText(p)), (std::vector<std::string>{p, "--login-item"})) << p;
}

TEST(Autostart, SwitchWritesAndRemovesTheEntry) {
  kv::test_support::TempDir tmp("kv-autostart");
  const std::string config = tmp.path() + "/config";  // does not exist yet
  AutostartLoginItem item(config, "/opt/Tessarin 100% Build/tessarin");
  const fs::path entry = config + "/autostart/com.tessarin.app.desktop";
  EXPECT_EQ(item.entryPath(), entry.string());
  EXPECT_FALSE(item.isEnabled());

  std::string error;
  ASSERT_TRUE(item.setEnabled(true, &error)) << error;
  EXPECT_TRUE(item.isEnabled());
  ASSERT_TRUE(fs::is_regular_file(entry));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(sessionArgv(text), (std::vector<std::string>{"/opt/Tessarin 100% Build/tessarin", "--login-item"}));
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Written through a temporary file: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(item.setEnabled(true, &error));  // again: still one entry
  ASSERT_TRUE(item.setEnabled(false, &error)) << error;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(item.isEnabled());
  EXPECT_TRUE(item.setEnabled(false, &error)) << "removing what is not there is no failure";
}

TEST(Autostart, OnExactlyWhenTheEntryExistsAndIsNotHidden) {
  struct Case {
    const char* text;  // null: no file
    bool on;
  };
  const Case cases[] = {
      {nullptr, false},
      {"[Desktop Entry]\nType=Application\nExec=tessarin --login-item\n", true},
      {"[Desktop Entry]\nType=Application\nExec=tessarin --login-item\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=tessarin\nHidden=false\n", true},
      {"not an entry\n", false},
  };
  for (const auto& c : cases) {
    kv::test_support::TempDir tmp("kv-autostart");
    if (c.text) {
      fs::create_directories(tmp.path() + "/autostart");
      std::ofstream(tmp.path() + "/autostart/com.tessarin.app.desktop") << c.text;
    }
    EXPECT_EQ(AutostartLoginItem(tmp.path(), "/usr/bin/tessarin").isEnabled(), c.on) << (c.text ? c.text : "none");
  }
}

TEST(Autostart, FailuresAreReportedAndChangeNothing) {
  kv::test_support::TempDir tmp("kv-autostart");
  // The autostart folder is a file: nothing can be written below it.
  std::ofstream(tmp.path() + "/autostart") << "x";
  AutostartLoginItem blocked(tmp.path(), "/usr/bin/tessarin");
  std::string error;
  EXPECT_FALSE(blocked.setEnabled(true, &error));
  EXPECT_NE(error.find("autostart"), std::string::npos) << error;
  EXPECT_FALSE(blocked.isEnabled());

  EXPECT_FALSE(AutostartLoginItem("", "/usr/bin/tessarin").setEnabled(true, &error));
  EXPECT_FALSE(NullLoginItem().setEnabled(true, &error));
}
