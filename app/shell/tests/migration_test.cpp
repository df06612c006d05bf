// The older program's user-defaults values carried over, and where the data
// folder lies. (The older data folder's files are the engine's to copy.)
#include <filesystem>
#include <map>

#include "tessarin/base/data_folders.h"
#include "test_support.h"

using namespace tessarin;

TEST(Migration, UserDefaultsCarryOverTable) {
  struct Case {
    const char* name;
    std::map<QString, QVariant> legacy;
    std::map<QString, QVariant> standard;
    bool legacyOpens;
    std::map<QString, QVariant> expectNewKeys;
  };
  const QString pos = "com.tessarin.savedTopLeftByScreen", dock = "com.tessarin.windowTabUseDock";
  const QString oldPos = "com.kelvane.savedTopLeftByScreen", oldDock = "com.kelvane.windowTabUseDock";
  const std::vector<Case> cases = {
      {"both from old domain", {{oldPos, "1:10,20"}, {oldDock, false}}, {}, true, {{pos, "1:10,20"}, {dock, false}}},
      {"new key kept", {{oldPos, "1:10,20"}, {oldDock, false}}, {{pos, "2:5,5"}}, true, {{pos, "2:5,5"}, {dock, false}}},
      {"old key in own defaults", {}, {{oldDock, false}}, true, {{dock, false}}},
      {"old domain cannot be opened", {}, {{oldDock, false}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryDefaultsFile standard;
    for (const auto& [k, v] : c.standard) standard.setValue(k, v);
    MigrationDefaults d;
    d.standard = &standard;
    d.openLegacy = [&c]() -> std::unique_ptr<platform::DefaultsFile> {
      if (!c.legacyOpens) return nullptr;
      auto s = std::make_unique<platform::MemoryDefaultsFile>();
      for (const auto& [k, v] : c.legacy) s->setValue(k, v);
      return s;
    };
    carryOverLegacyDefaults(d);
    for (const QString& key : {pos, dock}) {
      auto it = c.expectNewKeys.find(key);
      if (it == c.expectNewKeys.end()) {
        EXPECT_FALSE(standard.contains(key)) << key.toStdString();
      } else {
        EXPECT_EQ(standard.value(key), it->second) << key.toStdString();
      }
    }
  }
}

// The production domains: an older domain that was never written is an empty
// one, so older keys kept in our own defaults still move to the new keys.
TEST(Migration, SystemDefaultsDomainsCarryOverTable) {
  struct Case {
    const char* name;
    bool olderDomainFile;
    bool expectDock;
  };
  const Case cases[] = {
      {"no older domain file", false, false},
      {"older domain file wins", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessarin::testing::TempDir base;
    kv::test_support::ScopedEnv config("XDG_CONFIG_HOME", (base.path() + "/config").c_str());
    if (c.olderDomainFile) {
      auto older = platform::openDefaultsFile(
          platform::defaultsFilePath(QString::fromStdString(base.path() + "/config"), kLegacyDataFolderName));
      older->setValue("com.kelvane.windowTabUseDock", true);
      ASSERT_TRUE(older->sync());
    }
    platform::MemoryDefaultsFile standard;
    standard.setValue("com.kelvane.windowTabUseDock", false);
    const MigrationDefaults d = systemMigrationDefaults(&standard);
    carryOverLegacyDefaults(d);
    ASSERT_TRUE(standard.contains("com.tessarin.windowTabUseDock"));
    EXPECT_EQ(standard.value("com.tessarin.windowTabUseDock").toBool(), c.expectDock);
  }
}

TEST(DataFolders, LocationsFollowBaseOrDataHome) {
  EXPECT_EQ(appDataDirectoryURL(std::string("/b")), "/b/com.tessarin.app");
  tessarin::testing::TempDir home;
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  EXPECT_EQ(appDataDirectoryURL(), home.path() + "/data/com.tessarin.app");
  if (saved) ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}
