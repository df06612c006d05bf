// Bookmarks and open tabs from fixture browser folders: Chromium bookmark
// files, copies of Gecko places databases and Gecko session files.
#include <gtest/gtest.h>
#include <lz4.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/browser_scanner.h"

using namespace tessarin;
using namespace tessarin::services;
using kv::test_support::TempDir;
using kv::test_support::write_file;
namespace fs = std::filesystem;

namespace {

std::string chromiumBookmarks(const std::string& barChildren, const std::string& otherChildren = "") {
  return R"({"checksum":"x","roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[)" + barChildren +
         R"(]},"other":{"type":"folder","name":"Other","children":[)" + otherChildren +
         R"(]},"sync_transaction_version":"1"},"version":1})";
}

std::string url(const std::string& name, const std::string& u) {
  return R"({"type":"url","name":")" + name + R"(","url":")" + u + R"("})";
}

// A places database in WAL mode; the connection stays open so that what is
// written after the checkpoint lives only in the -wal file.
class Places {
 public:
  explicit Places(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3_open(path.c_str(), &db_);
    exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
         "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, title TEXT);"
         "CREATE TABLE moz_bookmarks(id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, title TEXT,"
         " lastModified INTEGER);");
  }
  ~Places() { sqlite3_close(db_); }
  void bookmark(int id, const char* u, const char* pageTitle, const char* ownTitle, long long modified,
                int type = 1) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO moz_places VALUES(?1, ?2, ?3)", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_text(s, 2, u, -1, SQLITE_TRANSIENT);
    if (pageTitle) sqlite3_bind_text(s, 3, pageTitle, -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db_, "INSERT INTO moz_bookmarks VALUES(?1, ?2, ?1, ?3, ?4)", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_int(s, 2, type);
    if (ownTitle) sqlite3_bind_text(s, 3, ownTitle, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, modified);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }
  void checkpoint() { exec("PRAGMA wal_checkpoint(TRUNCATE);"); }

 private:
  void exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  sqlite3* db_ = nullptr;
};

std::string mozLz4(const std::string& text) {
  std::string out("mozLz40\0", 8);
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))), '\0');
  const int got = LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()),
                                       static_cast<int>(block.size()));
  return out + block.substr(0, static_cast<std::size_t>(got));
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("tessarin_gecko_")) out.push_back(e.path().string());
  return out;
}

struct Browsers {
  TempDir tmp{"kv-browsers"};
  std::string temp = tmp / "tmp";
  BrowserScanOptions options;
  Browsers() {
    fs::create_directories(temp);
    options.copiesFolder = temp;
    options.sources = {
        {"Chrome", BrowserSource::Family::Chromium, {tmp / "chrome", tmp / "flatpak-chrome"}, {"google-chrome"}},
        {"Chrome Beta", BrowserSource::Family::Chromium, {tmp / "beta"}, {}},
        {"Firefox", BrowserSource::Family::Gecko, {tmp / "firefox"}, {"firefox", "firefox-esr"}},
    };
  }
};

std::vector<std::string> titles(const std::vector<BrowserEntryRecord>& l) {
  std::vector<std::string> out;
  for (const auto& e : l) out.push_back(e.title);
  return out;
}

}  // namespace

TEST(BrowserScan, EntryIdsAndNaturalOrder) {
  EXPECT_EQ(browserEntryId("bm", "Chrome Beta", "  https://example.org/\n"), "bm:chrome_beta:8198d1bac40a1033");
  EXPECT_EQ(browserEntryId("tab", "Firefox", "https://example.org/a"), "tab:firefox:b5b10dd0429e69ac");
  const std::vector<std::string> names{"Profile 10", "System Profile", "Default", "Guest Profile", "Profile 2",
                                       "Profile 1", "Crashpad", "Profile 3", "profile 4"};
  EXPECT_EQ(chromiumProfileOrder(names, [](const std::string& n) { return n != "Profile 3"; }),
            (std::vector<std::string>{"Default", "Profile 1", "Profile 2", "Profile 10"}));
  EXPECT_TRUE(naturalLess("Profile 9", "Profile 10"));
  EXPECT_TRUE(naturalLess("a2b", "A10"));
  EXPECT_FALSE(naturalLess("Profile 10", "Profile 010"));
  EXPECT_TRUE(naturalLess("x", "x1"));
}

TEST(BrowserScan, ChromiumProfilesInOrderAndTheFirstSourceKeepsAnAddress) {
  Browsers b;
  write_file(b.tmp / "chrome/Profile 10/Bookmarks", chromiumBookmarks(url("ten", "https://ten.example/")));
  write_file(b.tmp / "chrome/Profile 2/Bookmarks", chromiumBookmarks(url("two", "https://two.example/")));
  write_file(b.tmp / "chrome/Default/Bookmarks",
             chromiumBookmarks(url("", "https://default.example/") + "," + url("ftp", "ftp://files.example/") + "," +
                                   url("js", "javascript:alert(1)") + "," +
                                   R"({"type":"folder","name":"F","children":[)" +
                                   url("nested", "http://nested.example/") + "]}",
                               url("dup", "https://two.example/")));
  write_file(b.tmp / "chrome/System Profile/Bookmarks", chromiumBookmarks(url("sys", "https://sys.example/")));
  write_file(b.tmp / "chrome/Profile 3/Bookmarks", "{not json");
  write_file(b.tmp / "flatpak-chrome/Default/Bookmarks", chromiumBookmarks(url("flat", "https://flat.example/")));
  write_file(b.tmp / "beta/Default/Bookmarks", chromiumBookmarks(url("beta", "https://ten.example/")));

  const auto list = collectBookmarks(b.options);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"https://default.example/", "nested", "dup", "ten", "flat"}));
  EXPECT_EQ(list[0].browserName, "Chrome");
  EXPECT_FALSE(list[0].isTab);
  EXPECT_EQ(list[0].id, browserEntryId("bm", "Chrome", "https://default.example/"));
}

TEST(BrowserScan, GeckoPlacesFromAPrivateCopyIncludingTheWriteAheadLog) {
  Browsers b;
  write_file(b.tmp / "firefox/profiles.ini",
             "[Install4F96D1932A9F858E]\nDefault=abc.default-release\n\n"
             "[Profile1]\nName=other\nIsRelative=1\nPath=zzz.other\n\n"
             "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\nDefault=1\n\n"
             "[General]\nStartWithLastProfile=1\n");
  write_file(b.tmp / "chrome/Default/Bookmarks", chromiumBookmarks(url("From Chrome", "https://shared.example/")));
  Places places(b.tmp / "firefox/abc.default-release/places.sqlite");
  places.bookmark(1, "https://old.example/", "Old page", "", 100);
  places.bookmark(2, "https://shared.example/", "Shared", "Shared in Firefox", 300);
  places.bookmark(3, "https://folder.example/", "Folder", "F", 400, 2);  // not a bookmark
  places.checkpoint();
  places.bookmark(4, "https://wal-only.example/", nullptr, nullptr, 500);
  places.bookmark(5, "https://titled.example/", "Page", "Mine", 200);
  Places other(b.tmp / "firefox/zzz.other/places.sqlite");
  other.bookmark(1, "https://other-profile.example/", "Other", nullptr, 1);

  const auto list = collectBookmarks(b.options);
  // Chrome first; then each profile newest change first: the WAL-only
  // bookmark (no titles: its address), the own title, the page title.
  EXPECT_EQ(titles(list), (std::vector<std::string>{"From Chrome", "https://wal-only.example/", "Mine", "Old page",
                                                    "Other"}));
  EXPECT_EQ(list[1].browserName, "Firefox");
  EXPECT_TRUE(leftovers(b.temp).empty());
}

TEST(BrowserScan, TheCopyIsRemovedAlsoWhenTheDatabaseCannotBeRead) {
  Browsers b;
  const std::vector<std::string> broken{"this is not a database", std::string(4096, '\0'), ""};
  for (const auto& bytes : broken) {
    write_file(b.tmp / "firefox/p/places.sqlite", bytes);
    write_file(b.tmp / "firefox/p/places.sqlite-wal", "garbage");
    BookmarkCollector out;
    readGeckoPlaces(b.tmp / "firefox/p/places.sqlite", "Firefox", out, b.temp);
    EXPECT_TRUE(out.entries().empty());
    EXPECT_TRUE(leftovers(b.temp).empty());
  }
  // A folder that cannot be made leaves nothing either.
  BookmarkCollector out;
  readGeckoPlaces(b.tmp / "firefox/p/places.sqlite", "Firefox", out, b.tmp / "no/such/folder");
  EXPECT_TRUE(leftovers(b.temp).empty());
}

// A database is copied once and read from memory until it changes; a copy
// that cannot be made then leaves that browser out, not the old rows.
TEST(BrowserScan, AnUnchangedDatabaseIsNotCopiedAgain) {
  Browsers b;
  write_file(b.tmp / "firefox/profiles.ini", "[Profile0]\nPath=p\n");
  auto places = std::make_unique<Places>(b.tmp / "firefox/p/places.sqlite");
  places->bookmark(1, "https://one.example/", "One", nullptr, 1);
  EXPECT_EQ(titles(collectBookmarks(b.options)), std::vector<std::string>{"One"});
  // No copy can be made any more: the folder for them is a file now.
  fs::remove_all(b.temp);
  write_file(b.temp, "not a folder");
  EXPECT_EQ(titles(collectBookmarks(b.options)), std::vector<std::string>{"One"});
  places->bookmark(2, "https://two.example/", "Two", nullptr, 2);
  EXPECT_TRUE(collectBookmarks(b.options).empty());
  fs::remove(b.temp);
  EXPECT_EQ(titles(collectBookmarks(b.options)), (std::vector<std::string>{"Two", "One"}));
  EXPECT_TRUE(leftovers(b.temp).empty());
}

TEST(BrowserScan, ADatabaseOverTheBoundIsNotCopied) {
  Browsers b;
  auto log = std::make_shared<platform::MemoryLogSink>();
  platform::setDefaultLogSink(log);
  const std::string path = b.tmp / "firefox/p/places.sqlite";
  {
    Places places(path);
    places.bookmark(1, "https://one.example/", "One", nullptr, 1);
    places.checkpoint();
  }
  // Grown past the bound without using the disk (a sparse file).
  ASSERT_EQ(::truncate(path.c_str(), (256ll << 20) + 1), 0);
  BookmarkCollector out;
  readGeckoPlaces(path, "Firefox", out, b.temp);
  platform::setDefaultLogSink(nullptr);
  EXPECT_TRUE(out.entries().empty());
  EXPECT_TRUE(fs::is_empty(b.temp));
  bool logged = false;
  for (const auto& r : log->all()) logged = logged || r.message.starts_with("Skipped a database over 256 MiB");
  EXPECT_TRUE(logged);
}

TEST(BrowserScan, CopiesLeftByAKilledRunAreRemovedAtStart) {
  Browsers b;
  write_file(b.temp + "/tessarin_gecko_Ab12Cd/places.sqlite", "history");
  write_file(b.temp + "/unrelated/file", "kept");
  platform::FakeDispatcher main;
  platform::FakeWorkspace workspace;
  DesktopBrowserScanner scanner(main, workspace, b.options);
  scanner.waitIdle();
  EXPECT_TRUE(leftovers(b.temp).empty());
  EXPECT_TRUE(fs::exists(b.temp + "/unrelated/file"));
}

TEST(BrowserScan, ProfilesIniPaths) {
  const std::string ini =
      "[Profile2]\nPath=/abs/elsewhere\nIsRelative=0\n[Profile0]\nPath=b.default\nIsRelative=1\n"
      "[Profile1]\nPath=Profiles/a.work\n[Profile3]\nPath=../../escape\nIsRelative=1\n"
      "[Profile4]\nPath=relative-but-flagged-absolute\nIsRelative=0\n[General]\nPath=not-a-profile\n";
  EXPECT_EQ(geckoProfileFolders(ini, "/home/u/.mozilla/firefox"),
            (std::vector<std::string>{"/abs/elsewhere", "/home/u/.mozilla/firefox/Profiles/a.work",
                                      "/home/u/.mozilla/firefox/b.default"}));
}

TEST(BrowserScan, TheBookmarkListStopsAt5000) {
  Browsers b;
  std::string many;
  for (int i = 0; i < 5003; ++i) many += (i ? "," : "") + url("n", "https://e.example/" + std::to_string(i));
  write_file(b.tmp / "chrome/Default/Bookmarks", chromiumBookmarks(many));
  write_file(b.tmp / "beta/Default/Bookmarks", chromiumBookmarks(url("late", "https://late.example/")));
  EXPECT_EQ(collectBookmarks(b.options).size(), 5000u);
}

TEST(BrowserScan, OpenTabsOfARunningGeckoBrowser) {
  Browsers b;
  write_file(b.tmp / "firefox/profiles.ini", "[Profile0]\nPath=p.default\n[Profile1]\nPath=q.idle\n");
  const std::string session = R"({"windows":[
      {"tabs":[
        {"entries":[{"url":"https://first.example/","title":"First"},{"url":"https://now.example/","title":" Now "}],"index":2},
        {"entries":[{"url":"about:preferences","title":"Settings"}],"index":1},
        {"entries":[{"url":"https://untitled.example/"}]},
        {"entries":[]}]},
      {"tabs":[{"entries":[{"url":"https://now.example/","title":"Again"}],"index":1}]}],
    "_closedWindows":[{"tabs":[{"entries":[{"url":"https://closed.example/"}],"index":1}]}]})";
  write_file(b.tmp / "firefox/p.default/sessionstore-backups/recovery.jsonlz4", mozLz4(session));
  fs::create_symlink("127.0.0.1:+4242", b.tmp / "firefox/p.default/lock");
  // A profile not in use keeps an old session file: it is not read.
  write_file(b.tmp / "firefox/q.idle/sessionstore-backups/recovery.jsonlz4",
             mozLz4(R"({"windows":[{"tabs":[{"entries":[{"url":"https://stale.example/"}],"index":1}]}]})"));

  EXPECT_TRUE(collectOpenTabs(b.options, {"org.gnome.Nautilus"}).entries.empty()) << "browser not running";
  const OpenTabs tabs = collectOpenTabs(b.options, {"firefox-esr"});
  EXPECT_EQ(titles(tabs.entries), (std::vector<std::string>{"Now", "https://untitled.example/", "Again"}));
  EXPECT_TRUE(tabs.entries[0].isTab);
  EXPECT_EQ(tabs.entries[0].id, browserEntryId("tab", "Firefox", "https://now.example/"));
  EXPECT_EQ(tabs.ownerByUrl.at("https://now.example/"), "firefox-esr");
  EXPECT_EQ(tabs.ownerByUrl.count("https://stale.example/"), 0u);
}

TEST(BrowserScan, MozLz4Framing) {
  const std::string text = R"({"windows":[]})";
  EXPECT_EQ(decodeMozLz4(mozLz4(text)), text);
  std::string wrongSize = mozLz4(text);
  wrongSize[8] = static_cast<char>(wrongSize[8] + 1);
  EXPECT_FALSE(decodeMozLz4(wrongSize));
  EXPECT_FALSE(decodeMozLz4("mozLz40"));
  EXPECT_FALSE(decodeMozLz4("notLz40\0\x05\0\0\0abcde"));
  std::string huge = mozLz4(text);
  huge[11] = '\x7f';  // claims 2 GiB
  EXPECT_FALSE(decodeMozLz4(huge));
  std::string truncated = mozLz4(std::string(1000, 'a'));
  truncated.resize(truncated.size() - 3);
  EXPECT_FALSE(decodeMozLz4(truncated));
}

TEST(BrowserScan, ScannerAppendsTabsAfterBookmarksAndKeepsTheOwners) {
  Browsers b;
  write_file(b.tmp / "chrome/Default/Bookmarks", chromiumBookmarks(url("Mark", "https://mark.example/")));
  write_file(b.tmp / "firefox/profiles.ini", "[Profile0]\nPath=p\n");
  write_file(b.tmp / "firefox/p/sessionstore-backups/recovery.jsonlz4",
             mozLz4(R"({"windows":[{"tabs":[{"entries":[{"url":"https://mark.example/","title":"T"}]}]}]})"));
  fs::create_symlink("host:+1", b.tmp / "firefox/p/lock");
  platform::FakeDispatcher main;
  platform::FakeWorkspace workspace;
  workspace.apps = {{"firefox", "Firefox", 7, false}};
  DesktopBrowserScanner scanner(main, workspace, b.options);
  std::vector<BrowserEntryRecord> got;
  bool done = false;
  // As the shell asks for them: bookmarks, then the open tabs added.
  scanner.scan(false, [&](std::vector<BrowserEntryRecord> bookmarks) {
    scanner.scanOpenTabs(std::move(bookmarks), [&](std::vector<BrowserEntryRecord> l) {
      got = std::move(l);
      done = true;
    });
  });
  // Bookmarks come back on the main thread, then the tab scan runs.
  for (int i = 0; i < 10 && !done; ++i) {
    scanner.waitIdle();
    main.runPending();
  }
  ASSERT_TRUE(done);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].isTab);
  EXPECT_TRUE(got[1].isTab);
  EXPECT_EQ(scanner.tabOwner("https://mark.example/"), "firefox");
  EXPECT_FALSE(scanner.tabOwner("https://other.example/"));
}
