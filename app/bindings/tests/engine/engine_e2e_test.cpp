// The real core (libkelvane_core) driven through the real proxy, on a
// temporary data folder and a temporary home folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kv/testing/inotify_probe.h"
#include "tessarin/search_engine.h"
#include "tessarin/testing/index_ready.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bound for answers that arrive on core threads; only a hang hits it.
constexpr auto kAnswerDeadline = 60s;

class RecordingCallback : public SearchCallback {
 public:
  void onResults(SearchResultBatch batch) override {
    std::lock_guard lock(mu_);
    const auto id = batch.queryId;
    batches_.insert_or_assign(id, std::move(batch));
    cv_.notify_all();
  }
  void onIndexStatus(IndexStatus status) override {
    std::lock_guard lock(mu_);
    statuses_.push_back(std::move(status));
    cv_.notify_all();
  }
  void onStoreFailure(StoreFailure) override {}
  void onLog(std::string) override {}

  // The final batch of a query, or nothing if none came in time.
  std::optional<SearchResultBatch> waitFinal(std::uint64_t queryId) {
    std::unique_lock lock(mu_);
    const bool done = cv_.wait_for(lock, kAnswerDeadline, [&] {
      auto it = batches_.find(queryId);
      return it != batches_.end() && it->second.isFinal;
    });
    if (!done) return std::nullopt;
    return batches_.at(queryId);
  }
  // The entries of the first ready index (watch-limited included).
  std::optional<std::uint32_t> waitReady() {
    std::unique_lock lock(mu_);
    std::optional<std::uint32_t> count;
    cv_.wait_for(lock, kAnswerDeadline, [&] {
      for (const auto& s : statuses_)
        if ((count = testing::readyIndexCount(s))) return true;
      return false;
    });
    return count;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, SearchResultBatch> batches_;
  std::vector<IndexStatus> statuses_;
};

AppRecord app(std::string id, std::string name) {
  return AppRecord(id, "/usr/share/applications/" + id + ".desktop", name, name, false);
}

class EngineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kv-bindings-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "data");
    // Never the real home folder.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "home" / ".local" / "share").c_str(), 1);
    callback_ = std::make_shared<RecordingCallback>();
    engine_ = std::make_unique<SearchEngine>(EngineConfig((root_ / "data").string(), "en"), callback_);
  }
  void TearDown() override {
    engine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  SearchResultBatch query(const std::string& text, SearchScope scope, std::uint32_t limit = 20) {
    const std::uint64_t id = ++nextQueryId_;
    engine_->submitQuery(QueryRequest(id, text, scope, limit, true));
    auto batch = callback_->waitFinal(id);
    if (!batch) {
      ADD_FAILURE() << "no final batch for \"" << text << "\"";
      return SearchResultBatch(id, scope, {}, 0, 0, false);
    }
    return *batch;
  }

  fs::path root_;
  std::shared_ptr<RecordingCallback> callback_;
  std::unique_ptr<SearchEngine> engine_;
  std::uint64_t nextQueryId_ = 1000;
};

std::vector<std::string> idsOf(const SearchResultBatch& b) {
  std::vector<std::string> ids;
  for (const auto& h : b.hits) ids.push_back(h.id);
  return ids;
}

TEST_F(EngineEndToEnd, ConstructsAndAnswersAQueryWithAFinalBatch) {
  engine_->syncApps({app("org.mozilla.firefox", "Firefox"), app("org.gnome.Terminal", "Terminal")});
  const SearchResultBatch batch = query("fire", SearchScope::default_);
  EXPECT_TRUE(batch.isFinal);
  EXPECT_EQ(batch.scope, SearchScope::default_);
  EXPECT_LE(batch.hits.size(), 20u);
  // Ranked scopes come sorted by score, highest first.
  for (std::size_t i = 1; i < batch.hits.size(); ++i) {
    const auto& prev = batch.hits[i - 1].debugScore;
    const auto& cur = batch.hits[i].debugScore;
    if (prev && cur) {
      EXPECT_GE(prev->total, cur->total) << batch.hits[i].id;
    }
  }
}

// The real core refuses text that is not UTF-8; the call fails, the process
// and the engine go on.
TEST_F(EngineEndToEnd, TextThatIsNotUtf8FailsOnlyItsCall) {
  engine_->syncApps({app("org.mozilla.firefox", "Firefox")});
  engine_->syncApps({app("caf\xe9", "Caf\xe9 Editor"), app("org.gnome.Terminal", "Terminal")});
  engine_->recordClipboardText("copied", "\xff");
  EXPECT_EQ(engine_->getRuntimeMetrics().appCount, 1u);  // the refused list changed nothing
  const auto hits = query("firefox", SearchScope::default_);
  ASSERT_FALSE(hits.hits.empty());
  EXPECT_EQ(hits.hits[0].id, "app:org.mozilla.firefox");
}

// A name made valid with U+FFFD where its bytes were not UTF-8 is found by
// the parts that are.
TEST_F(EngineEndToEnd, ANameWithAReplacementCharacterIsFoundByItsValidParts) {
  engine_->syncApps({app("org.example.Editor", "Caf\xEF\xBF\xBD Editor"), app("org.gnome.Terminal", "Terminal")});
  for (const char* q : {"caf", "editor", "caf editor"}) {
    const auto hits = query(q, SearchScope::default_);
    ASSERT_FALSE(hits.hits.empty()) << q;
    EXPECT_EQ(hits.hits[0].id, "app:org.example.Editor") << q;
    EXPECT_EQ(hits.hits[0].title, "Caf\xEF\xBF\xBD Editor") << q;
  }
}

TEST_F(EngineEndToEnd, ValuesCrossTheRealCoreIntact) {
  engine_->syncApps({app("org.mozilla.firefox", "Firefox"), app("org.gnome.Terminal", "Terminal")});
  EXPECT_EQ(engine_->getRuntimeMetrics().appCount, 2u);
  EXPECT_EQ(engine_->expandSnippetWithCursor("plain 中文 text", "clip"), ExpandedSnippet("plain 中文 text", 0));
  EXPECT_EQ(engine_->expandSnippetText("", ""), "");
  EXPECT_TRUE(engine_->hasFullDiskAccess());  // no such gate on Linux
}

TEST_F(EngineEndToEnd, ConstructionFailureThrowsAndReleasesTheCallback) {
  const fs::path notAFolder = root_ / "file";
  std::ofstream(notAFolder) << "x";
  auto cb = std::make_shared<RecordingCallback>();
  try {
    SearchEngine broken(EngineConfig(notAFolder.string(), "en"), cb);
    ADD_FAILURE() << "construction on a file should fail";
  } catch (const FfiEngineError& e) {
    EXPECT_EQ(e.msg().rfind("Storage error: ", 0), 0u) << e.msg();
  }
  EXPECT_EQ(cb.use_count(), 1);  // the core gave the registration back
}

TEST_F(EngineEndToEnd, ThrowingMethodsReportTheCoresError) {
  EXPECT_THROW((void)engine_->importBackupJson(""), FfiEngineError);
  // The engine stays usable afterwards.
  EXPECT_TRUE(query("x", SearchScope::default_).isFinal);
}

TEST_F(EngineEndToEnd, QueriesInSeveralScopes) {
  engine_->syncApps({app("org.mozilla.firefox", "Firefox"), app("org.gnome.Terminal", "Terminal")});

  const auto apps = query("firefox", SearchScope::default_);
  ASSERT_FALSE(apps.hits.empty());
  EXPECT_EQ(apps.hits[0].id, "app:org.mozilla.firefox");
  EXPECT_EQ(apps.hits[0].kind, HitKind::app);

  EXPECT_EQ(idsOf(query("zzqqxxnothing", SearchScope::default_)),
            std::vector<std::string>{"fallback:file:zzqqxxnothing"});
  EXPECT_EQ(idsOf(query("a", SearchScope::content)), std::vector<std::string>{"hint:content_rg"});

  const fs::path folder = root_ / "home" / "browse";
  fs::create_directories(folder);
  std::ofstream(folder / "alpha-notes.txt") << "a";
  const auto listing = query(folder.string() + "/", SearchScope::path);
  bool found = false;
  for (const auto& h : listing.hits) found |= h.primaryTarget == (folder / "alpha-notes.txt").string();
  EXPECT_TRUE(found) << "path browsing did not list the file";
}

TEST_F(EngineEndToEnd, RecordSelectionChangesTheNextRanking) {
  engine_->syncApps({app("org.example.Termius", "Termius"), app("org.example.Terminal", "Terminal")});
  const auto before = query("term", SearchScope::default_);
  ASSERT_GE(before.hits.size(), 2u);
  const std::string second = before.hits[1].id;

  engine_->recordSelection("term", second, SearchScope::default_);
  // The learning is applied on the core's writer thread; ask until it shows.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  std::string first;
  do {
    const auto after = query("term", SearchScope::default_);
    first = after.hits.empty() ? "" : after.hits[0].id;
  } while (first != second && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(first, second);
}

TEST_F(EngineEndToEnd, BackgroundServicesReportReadyAndFileQueriesFindFiles) {
  const fs::path tree = root_ / "home" / "tree";
  fs::create_directories(tree / "sub");
  std::ofstream(tree / "sub" / "kvneedle-report.txt") << "x";

  UserPreferences prefs = engine_->getUserConfig();
  prefs.rootSet = {tree.string()};
  engine_->saveUserConfig(prefs);
  engine_->startBackgroundServices();

  const auto ready = callback_->waitReady();
  ASSERT_TRUE(ready.has_value()) << "the index never reported itself ready";
  EXPECT_GE(*ready, 1u);
  const auto files = query("kvneedle", SearchScope::file);
  ASSERT_FALSE(files.hits.empty());
  EXPECT_EQ(files.hits[0].title, "kvneedle-report.txt");
  EXPECT_EQ(files.hits[0].primaryTarget, (tree / "sub" / "kvneedle-report.txt").string());
}

// A name that is not UTF-8 crosses the interface in its shown form, with
// the path's own bytes beside it: those name the real file, from the
// stored index, from the live watcher and from path browsing alike.
TEST_F(EngineEndToEnd, AFileNamedInBytesThatAreNotUtf8OpensByThoseBytes) {
  const fs::path tree = root_ / "home" / "tree";
  fs::create_directories(tree / "r\xE9sum\xE9");
  std::ofstream(tree / "caf\xE9 kvmenu.txt") << "x";
  std::ofstream(tree / "r\xE9sum\xE9" / "kvnotes.txt") << "x";

  UserPreferences prefs = engine_->getUserConfig();
  prefs.rootSet = {tree.string()};
  engine_->saveUserConfig(prefs);
  // Asked before the engine takes watches of its own.
  const std::optional<std::string> noEvents = kv::test_support::inotify_used_up(4);
  engine_->startBackgroundServices();
  ASSERT_TRUE(callback_->waitReady().has_value()) << "the index never reported itself ready";

  auto hitFor = [&](const std::string& q, SearchScope scope, const std::string& bytes) -> std::optional<SearchHit> {
    for (const SearchHit& h : query(q, scope).hits)
      if (diskPath(h) == bytes) return h;
    return std::nullopt;
  };
  auto expectOpens = [](const SearchHit& h, const std::string& bytes, const std::string& shown) {
    EXPECT_EQ(h.primaryTarget, shown);
    EXPECT_FALSE(h.originalPath.empty());
    struct stat st {};
    EXPECT_EQ(::stat(diskPath(h).c_str(), &st), 0) << bytes;
    EXPECT_NE(::stat(h.primaryTarget.c_str(), &st), 0);
  };
  const std::string menu = (tree / "caf\xE9 kvmenu.txt").string();
  const auto found = hitFor("kvmenu", SearchScope::file, menu);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->title, "caf\uFFFD kvmenu.txt");
  expectOpens(*found, menu, (tree / "caf\uFFFD kvmenu.txt").string());

  const std::string notes = (tree / "r\xE9sum\xE9" / "kvnotes.txt").string();
  const auto inFolder = hitFor("kvnotes", SearchScope::file, notes);
  ASSERT_TRUE(inFolder.has_value());
  expectOpens(*inFolder, notes, (tree / "r\uFFFDsum\uFFFD" / "kvnotes.txt").string());

  const auto listed = hitFor(tree.string() + "/caf", SearchScope::path, menu);
  ASSERT_TRUE(listed.has_value()) << "path browsing did not list the file";
  expectOpens(*listed, menu, (tree / "caf\uFFFD kvmenu.txt").string());

  // Made while the engine runs: the watcher's event brings it in.
  if (noEvents) GTEST_SKIP() << "no watcher events: " << *noEvents;
  const std::string live = (tree / "kvlive\x80.txt").string();
  std::ofstream(live) << "x";
  std::optional<SearchHit> liveHit;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  while (!(liveHit = hitFor("kvlive", SearchScope::file, live)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(liveHit.has_value()) << "the new file was never found";
  expectOpens(*liveHit, live, (tree / "kvlive\uFFFD.txt").string());
}

TEST_F(EngineEndToEnd, BackupExportImportRoundTrip) {
  UserPreferences prefs = engine_->getUserConfig();
  prefs.panelWidth = 777;
  prefs.rootSet = {"~/Projects"};
  engine_->saveUserConfig(prefs);
  fs::create_directories(root_ / "home" / "Projects");  // an import keeps only folders that exist

  const std::string json = engine_->exportBackupJson();
  EXPECT_FALSE(json.empty());
  // Importing our own export gives back the settings in force, the root
  // stored as an absolute folder.
  const UserPreferences imported = engine_->importBackupJson(json).prefs;
  EXPECT_EQ(imported, engine_->getUserConfig());
  EXPECT_EQ(imported.rootSet, std::vector<std::string>{(root_ / "home" / "Projects").string()});

  engine_->setAlias("ff", "app:org.mozilla.firefox");
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  while (engine_->listAliases().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const std::string full = engine_->exportBackupJson();

  // A second engine on an empty data folder takes the backup over.
  fs::create_directories(root_ / "data2");
  auto cb2 = std::make_shared<RecordingCallback>();
  SearchEngine other(EngineConfig((root_ / "data2").string(), "en"), cb2);
  const UserPreferences restored = other.importBackupJson(full).prefs;
  EXPECT_EQ(restored.panelWidth, 777u);
  EXPECT_EQ(restored, other.getUserConfig());
  const auto aliases = other.listAliases();
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0], UserAliasRecord("ff", "app:org.mozilla.firefox"));
}


// The older version's data folder beside the data folder comes over as the
// engine opens, its clipboard image paths pointing into the new folder; what
// cannot come over is told by the start's report, and the engine opens anyway.
TEST_F(EngineEndToEnd, OlderVersionsFolderComesOverAsTheEngineOpens) {
  const fs::path older = root_ / "share" / "com.kelvane.app", data = root_ / "share" / "com.tessarin.app";
  const std::string image = (older / "clipboard_images" / "a.png").string();
  {
    // The older version's own data, written by an engine on that folder.
    auto cb = std::make_shared<RecordingCallback>();
    SearchEngine olderEngine(EngineConfig(older.string(), "en"), cb);
    olderEngine.recordClipboardImage(image, "10 × 10", "Gimp");
  }
  fs::create_directories(older / "clipboard_images");
  std::ofstream(image) << "png";

  engine_ = std::make_unique<SearchEngine>(EngineConfig(data.string(), "en"), callback_);
  const StartupRecovery recovery = engine_->getStartupRecovery();
  EXPECT_EQ(recovery.olderDataFolder, "");
  EXPECT_TRUE(recovery.olderDataNotCopied.empty());
  std::vector<std::string> targets;
  for (const auto& h : query("", SearchScope::clipboard).hits) targets.push_back(h.primaryTarget);
  EXPECT_EQ(targets, std::vector<std::string>{"img:" + (data / "clipboard_images" / "a.png").string()});
  EXPECT_TRUE(fs::exists(data / "clipboard_images" / "a.png"));
  EXPECT_TRUE(fs::exists(data / ".migrated_from_kelvane"));

  // An older database that is not one: nothing of it or of the settings.
  const fs::path older2 = root_ / "share2" / "com.kelvane.app", data2 = root_ / "share2" / "com.tessarin.app";
  fs::create_directories(older2);
  std::ofstream(older2 / "state.db") << std::string(4096, 'x');
  std::ofstream(older2 / "config.toml") << "panel_width = 777\n";
  engine_ = std::make_unique<SearchEngine>(EngineConfig(data2.string(), "en"), callback_);
  const StartupRecovery failed = engine_->getStartupRecovery();
  EXPECT_EQ(failed.olderDataFolder, older2.string());
  EXPECT_EQ(failed.olderDataNotCopied, (std::vector<std::string>{"state.db: file is not a database",
                                                                 "config.toml: not copied without the database"}));
  EXPECT_NE(engine_->getUserConfig().panelWidth, 777u);
  EXPECT_FALSE(fs::exists(data2 / ".migrated_from_kelvane"));
}

}  // namespace
}  // namespace tessarin
