// Source rescans: every list reaches the engine whole, the newest scan of a
// kind wins over an older one that finishes later, and changes in the
// applications folders rescan the applications once they settle.
#include <gtest/gtest.h>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/scanners.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/testing/fake_engine.h"

using namespace tessarin;

namespace {

AppRecord app(const std::string& id) { return AppRecord(id, "/apps/" + id + ".desktop", id, id, false); }
WorkspaceRecord project(const std::string& name) { return WorkspaceRecord("ws:" + name, name, "/p/" + name, "", "", "", 0); }
BrowserEntryRecord mark(const std::string& title, bool tab = false) {
  return BrowserEntryRecord(title, title, "https://" + title, "Firefox", tab);
}

// Scanners that keep their completions until the test runs them.
struct HeldScanners final : AppScanner, BrowserScanner, WorkspaceScanner {
  void scanApps(std::function<void(std::vector<AppRecord>)> done) override { apps.push_back(std::move(done)); }
  void scanShortcuts(std::function<void(std::vector<CommandRecord>)> done) override { done({}); }
  void scan(bool, std::function<void(std::vector<BrowserEntryRecord>)> done) override {
    bookmarks.push_back(std::move(done));
  }
  void scanOpenTabs(std::vector<BrowserEntryRecord> b, std::function<void(std::vector<BrowserEntryRecord>)> done) override {
    b.push_back(mark("tab", true));
    done(std::move(b));
  }
  void scan(std::function<void(std::vector<WorkspaceRecord>)> done) override { projects.push_back(std::move(done)); }
  std::vector<std::function<void(std::vector<AppRecord>)>> apps;
  std::vector<std::function<void(std::vector<BrowserEntryRecord>)>> bookmarks;
  std::vector<std::function<void(std::vector<WorkspaceRecord>)>> projects;
};

class SyncingEngine final : public tessarin::testing::RecordingEngine {
 public:
  SyncingEngine() : RecordingEngine(nullptr) {}
  void syncApps(const std::vector<AppRecord>& l) override { apps.push_back(l); }
  void syncBrowserEntries(const std::vector<BrowserEntryRecord>& l) override { browsers.push_back(l); }
  void syncWorkspaces(const std::vector<WorkspaceRecord>& l) override { workspaces.push_back(l); }
  std::vector<std::vector<AppRecord>> apps;
  std::vector<std::vector<BrowserEntryRecord>> browsers;
  std::vector<std::vector<WorkspaceRecord>> workspaces;
};

struct Sources {
  HeldScanners scanners;
  std::shared_ptr<SyncingEngine> engine = std::make_shared<SyncingEngine>();
  platform::FakeDispatcher main;
  platform::FakeFolderWatch watch;
  std::unique_ptr<SourcesPart> part =
      makeDesktopSources(SourcesDeps{.apps = scanners,
                                     .browsers = scanners,
                                     .workspaces = scanners,
                                     .engine = EngineAccessor::of(engine),
                                     .dispatcher = main,
                                     .foldersReadable = [] { return false; },
                                     .applicationsWatch = &watch,
                                     .applicationDirs = {"/home/u/.local/share/applications"}});
};

}  // namespace

TEST(Sources, ThreeAppScansFinishingInReverseOrderLeaveTheNewestList) {
  Sources s;
  s.part->rescanSources();
  s.part->workspaceAppsChanged();
  s.part->workspaceAppsChanged();
  ASSERT_EQ(s.scanners.apps.size(), 3u);
  s.scanners.apps[2]({app("newest")});
  s.scanners.apps[1]({app("older")});
  s.scanners.apps[0]({app("oldest")});
  ASSERT_EQ(s.engine->apps.size(), 1u);
  EXPECT_EQ(s.engine->apps[0][0].bundleId, "newest");
  // In order, each hand-over happens.
  s.part->workspaceAppsChanged();
  s.part->workspaceAppsChanged();
  s.scanners.apps[3]({app("a")});
  s.scanners.apps[4]({app("b")});
  ASSERT_EQ(s.engine->apps.size(), 3u);
  EXPECT_EQ(s.engine->apps.back()[0].bundleId, "b");
}

TEST(Sources, BookmarksAndProjectsKeepTheNewestScan) {
  Sources s;
  s.part->rescanSources();  // bookmarks only
  int reruns = 0;
  s.part->refreshBrowserEntries([&] { ++reruns; });  // bookmarks and open tabs
  s.scanners.bookmarks[1]({mark("b")});
  s.scanners.bookmarks[0]({mark("stale")});
  ASSERT_EQ(s.engine->browsers.size(), 1u);
  EXPECT_EQ(s.engine->browsers[0].size(), 2u);
  EXPECT_TRUE(s.engine->browsers[0][1].isTab);
  s.main.runPending();
  EXPECT_EQ(reruns, 1);

  s.part->refreshWorkspaces([&] { ++reruns; });
  s.part->refreshWorkspaces([&] { ++reruns; });
  s.scanners.projects[1]({project("one")});
  s.scanners.projects[2]({project("two")});
  s.scanners.projects[0]({project("stale")});
  s.main.runPending();
  ASSERT_EQ(s.engine->workspaces.size(), 2u);
  EXPECT_EQ(s.engine->workspaces.back()[0].name, "two");
  EXPECT_EQ(reruns, 3);
}

TEST(Sources, ChangedApplicationFoldersRescanOnceSettled) {
  Sources s;
  EXPECT_FALSE(s.watch.changed) << "watched from the first rescan on";
  s.part->rescanSources();
  ASSERT_TRUE(s.watch.changed);
  EXPECT_EQ(s.watch.folders, std::vector<std::string>{"/home/u/.local/share/applications"});
  const std::size_t before = s.scanners.apps.size();
  s.watch.change();
  s.main.advance(200);
  s.watch.change();
  s.watch.change();
  s.main.advance(299);
  EXPECT_EQ(s.scanners.apps.size(), before);
  s.main.advance(1);
  EXPECT_EQ(s.scanners.apps.size(), before + 1);
  s.part->rescanSources();
  s.watch.change();
  s.main.advance(300);
  EXPECT_EQ(s.scanners.apps.size(), before + 3) << "one watch, however many rescans";
  // Gone with the part: no scan afterwards.
  s.watch.change();
  s.part.reset();
  s.main.advance(1000);
  EXPECT_EQ(s.scanners.apps.size(), before + 3);
}
