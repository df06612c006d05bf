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
// the login-item argument and nothing else. GLib and systemd look for the
// program before they undo "%%": a path with "%" goes through env.
TEST(Autostart, ExecLineRunsTheProgramWithTheLoginItemArgument) {
  using Args = std::vector<std::string>;
  const std::pair<std::string, Args> rows[] = {
      {"/usr/bin/tessarin", {"/usr/bin/tessarin", "--login-item"}},
      {"/home/ann/My Apps/tessarin", {"/home/ann/My Apps/tessarin", "--login-item"}},
      {"/opt/a\"b/$HOME/`x`/tessarin", {"/opt/a\"b/$HOME/`x`/tessarin", "--login-item"}},
      {"/opt/back\\slash/tessarin", {"/opt/back\\slash/tessarin", "--login-item"}},
      {"/opt/semi;colon & pipe|/tessarin", {"/opt/semi;colon & pipe|/tessarin", "--login-item"}},
      {"/opt/tab\there/tessarin", {"/opt/tab\there/tessarin", "--login-item"}},
      {"/opt/100%/tessarin", {"env", "/opt/100%/tessarin", "--login-item"}},
      {"/opt/100% done/tessarin", {"env", "/opt/100% done/tessarin", "--login-item"}},
      {"/opt/%%f %u/tessarin", {"env", "/opt/%%f %u/tessarin", "--login-item"}},
  };
  for (const auto& [path, argv] : rows) {
    EXPECT_EQ(sessionArgv(autostartEntryText(path)), argv) << path;
    EXPECT_TRUE(runsAsLoginItem(argv, path)) << path;
  }
  // env would take a first argument with "=" for a variable.
  EXPECT_FALSE(runsAsLoginItem({"env", "/opt/a=b%/tessarin", "--login-item"}, "/opt/a=b%/tessarin"));
  EXPECT_FALSE(runsAsLoginItem({"/usr/bin/tessarin"}, "/usr/bin/tessarin"));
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
  EXPECT_EQ(sessionArgv(text), (std::vector<std::string>{"env", "/opt/Tessarin 100% Build/tessarin", "--login-item"}));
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

  // An entry the session would not start this program from is not kept.
  AutostartLoginItem unstartable(tmp.path() + "/config", "/opt/a=b 100%/tessarin");
  EXPECT_FALSE(unstartable.setEnabled(true, &error));
  EXPECT_NE(error.find("does not run"), std::string::npos) << error;
  EXPECT_FALSE(unstartable.isEnabled());
  EXPECT_FALSE(fs::exists(tmp.path() + "/config/autostart/com.tessarin.app.desktop"));

  EXPECT_FALSE(AutostartLoginItem("", "/usr/bin/tessarin").setEnabled(true, &error));
}
