// Recent editor projects from fixture stores of the VS Code family, Zed and
// JetBrains products, with installed editors found by their desktop entries.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <utime.h>

#include <filesystem>
#include <map>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/workspace_scanner.h"

using namespace tessarin;
using namespace tessarin::services;
using kv::test_support::TempDir;
using kv::test_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNow = 2'000'000'000;

void touch(const std::string& path, std::int64_t mtime) {
  fs::create_directories(path);
  utimbuf t{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
  ::utime(path.c_str(), &t);
}

void sqlite(const std::string& path, const std::string& sql, const std::vector<std::string>& texts = {}) {
  fs::create_directories(fs::path(path).parent_path());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  const char* tail = sql.c_str();
  std::size_t next = 0;
  while (*tail) {
    if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK || !s) break;
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i)
      sqlite3_bind_text(s, i, texts.at(next++).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}

struct Home {
  TempDir tmp{"kv-ws"};
  std::string home = tmp.path();
  std::string apps = tmp / ".local/share/applications";
  std::string config = tmp / ".config";
  std::string projects = tmp / "projects";
  WorkspaceScanOptions options;

  Home() {
    fs::create_directories(apps);
    fs::create_directories(tmp / "tmp");
    options.paths.home = home;
    options.paths.configHome = config;
    options.paths.dataHome = tmp / ".local/share";
    options.apps = AppScanOptions{{apps}, "C", {}, "/usr/bin"};
    options.copiesFolder = tmp / "tmp";
  }
  void install(const std::string& id, const std::string& name) {
    write_file(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nExec=true\nName=" + name + "\n");
  }
  std::string project(const std::string& name, std::int64_t mtime = 1000) {
    touch(projects + "/" + name, mtime);
    return projects + "/" + name;
  }
  std::string entryApp(const std::string& id) const { return apps + "/" + id + ".desktop"; }
};

std::string folderEntries(const std::vector<std::string>& uris) {
  std::string s = R"({"entries":[)";
  for (std::size_t i = 0; i < uris.size(); ++i) s += (i ? "," : "") + uris[i];
  return s + "]}";
}

std::map<std::string, WorkspaceRecord> byId(const std::vector<WorkspaceRecord>& l) {
  std::map<std::string, WorkspaceRecord> m;
  for (const auto& r : l) m.emplace(r.id, r);
  return m;
}

bool noCopiesLeft(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("tessarin_")) return false;
  return true;
}

}  // namespace

TEST(WorkspaceScan, FileUris) {
  EXPECT_EQ(filePathOfUri("file:///home/u/a%20b"), "/home/u/a b");
  EXPECT_EQ(filePathOfUri("file://localhost/srv/x%C3%A9"), "/srv/x\xc3\xa9");
  EXPECT_EQ(filePathOfUri("file:///p?q#f"), "/p");
  EXPECT_FALSE(filePathOfUri("vscode-remote://ssh-remote+box/home/u"));
  EXPECT_FALSE(filePathOfUri("file://otherhost/x"));
  EXPECT_FALSE(filePathOfUri("file:///a%00b"));
  EXPECT_EQ(filePathOfUri("file:///bad%zzescape"), "/bad%zzescape");
}

TEST(WorkspaceScan, VSCodeEntriesKeepTheirPositionsInTheTimeFormula) {
  Home h;
  std::vector<std::string> entries;
  for (int i = 0; i < 12; ++i) {
    const std::string p = h.project("p" + std::to_string(i), i == 1 ? kNow + 50 : 1000);
    if (i == 3) fs::remove(p);  // gone: skipped, the others keep their place
    entries.push_back(R"({"folderUri":"file://)" + p + R"("})");
  }
  entries.push_back(R"({"fileUri":"file:///etc/hostname"})");
  entries.push_back(R"({"workspace":{"id":"w","configPath":"file://)" + h.project("ws.code-workspace") +
                    R"("},"label":"Team"})");
  entries.push_back(R"({"folderUri":"vscode-remote://ssh-remote+box/home/u/x"})");
  const EditorApp code{"VS Code", "code", h.entryApp("code")};
  const auto list = parseVSCodeEntries(folderEntries(entries), code, kNow);
  const auto m = byId(list);
  ASSERT_EQ(list.size(), 12u);
  const std::string p0 = h.projects + "/p0";
  EXPECT_EQ(m.at("ws:code:" + p0).lastOpened, kNow);
  EXPECT_EQ(m.at("ws:code:" + h.projects + "/p1").lastOpened, kNow + 50) << "a newer folder time wins";
  EXPECT_EQ(m.at("ws:code:" + h.projects + "/p10").lastOpened, kNow - 3000);
  EXPECT_EQ(m.count("ws:code:" + h.projects + "/p3"), 0u);
  const auto& ws = m.at("ws:code:" + h.projects + "/ws.code-workspace");
  EXPECT_EQ(ws.name, "Team");
  EXPECT_EQ(ws.ideAppPath, h.entryApp("code"));
  EXPECT_EQ(m.at("ws:code:" + p0).name, "p0");
  EXPECT_EQ(m.at("ws:code:" + p0).ideName, "VS Code");
  // Only the first 50 entries count.
  std::vector<std::string> many(60, R"({"folderUri":"file://)" + p0 + R"("})");
  many.back() = R"({"folderUri":"file://)" + h.projects + R"(/p2"})";
  EXPECT_EQ(parseVSCodeEntries(folderEntries(many), code, kNow).size(), 50u);
  EXPECT_TRUE(parseVSCodeEntries("[1,2]", code, kNow).empty());
}

TEST(WorkspaceScan, StateDatabaseFirstThenStorageJson) {
  Home h;
  h.install("code", "Visual Studio Code");
  const std::string a = h.project("from-db"), b = h.project("from-json");
  const std::string storage = R"({"openedPathsList":{"entries":[{"folderUri":"file://)" + b + R"("}]}})";
  // 1: the database's value wins over storage.json.
  sqlite(h.config + "/Code/User/globalStorage/state.vscdb",
         "CREATE TABLE ItemTable(key TEXT UNIQUE, value BLOB); INSERT INTO ItemTable VALUES(?1, ?2);",
         {"history.recentlyOpenedPathsList", folderEntries({R"({"folderUri":"file://)" + a + R"("})"})});
  write_file(h.config + "/Code/User/globalStorage/storage.json", storage);
  auto list = collectWorkspaces(h.options, kNow);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, a);
  EXPECT_EQ(list[0].ideBundleId, "code");
  EXPECT_EQ(list[0].ideAppPath, h.entryApp("code"));
  // 2: a value that is not JSON gives nothing, and storage.json is not read.
  sqlite(h.config + "/Code/User/globalStorage/state.vscdb", "UPDATE ItemTable SET value = '{broken';");
  EXPECT_TRUE(collectWorkspaces(h.options, kNow).empty());
  // 3: without the key, storage.json.
  sqlite(h.config + "/Code/User/globalStorage/state.vscdb", "DELETE FROM ItemTable;");
  list = collectWorkspaces(h.options, kNow);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, b);
  // 4: a database that is no database falls back too.
  write_file(h.config + "/Code/User/globalStorage/state.vscdb", "garbage");
  EXPECT_EQ(collectWorkspaces(h.options, kNow).size(), 1u);
  EXPECT_TRUE(noCopiesLeft(h.tmp / "tmp"));
}

TEST(WorkspaceScan, EditorsSharingAStoreReportAProjectOnce) {
  const std::string body = R"({"entries":[{"folderUri":"file://PROJECT"}]})";
  for (bool grokInstalled : {true, false}) {
    Home h;
    h.install("cursor", "Cursor");
    if (grokInstalled) h.install("grok-build", "Grok Build");
    const std::string p = h.project("shared");
    std::string json = body;
    json.replace(json.find("PROJECT"), 7, p);
    write_file(h.config + "/Cursor/User/globalStorage/storage.json", R"({"openedPathsList":)" + json + "}");
    const auto list = collectWorkspaces(h.options, kNow);
    ASSERT_EQ(list.size(), 1u) << grokInstalled;
    EXPECT_EQ(list[0].ideName, grokInstalled ? "Grok Build" : "Cursor");
  }
  // An editor without a desktop entry contributes nothing.
  Home h;
  write_file(h.config + "/Code/User/globalStorage/storage.json",
             R"({"openedPathsList":{"entries":[{"folderUri":"file://)" + h.project("x") + R"("}]}})");
  EXPECT_TRUE(collectWorkspaces(h.options, kNow).empty());
}

TEST(WorkspaceScan, ZedRowsOfSeveralFolders) {
  EXPECT_EQ(zedWorkspacePaths(R"(["/a","/b"])"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(zedWorkspacePaths(" /a\n relative\n/b \r\n"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(zedWorkspacePaths(R"([1,"/a"])"), (std::vector<std::string>{})) << "not an array of strings: lines";
  Home h;
  h.install("dev.zed.Zed", "Zed");
  const std::string a = h.project("za", 500), b = h.project("zb", 400), c = h.project("code-too", 300);
  sqlite(h.options.paths.dataHome + "/zed/db/0-stable/db.sqlite",
         "CREATE TABLE workspaces(paths TEXT, timestamp TEXT);"
         "INSERT INTO workspaces VALUES(?, '2024-01-02'); INSERT INTO workspaces VALUES(?, '2024-01-01');"
         "INSERT INTO workspaces VALUES(NULL, '2024-01-03');",
         {"[\"" + a + "\",\"" + b + "\"]", c + "\n/gone/folder"});
  // The same folder in VS Code is another record.
  h.install("code", "Visual Studio Code");
  write_file(h.config + "/Code/User/globalStorage/storage.json",
             R"({"openedPathsList":{"entries":[{"folderUri":"file://)" + c + R"("}]}})");
  const auto m = byId(collectWorkspaces(h.options, kNow));
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m.at("ws:dev.zed.Zed:" + a).ideName, "Zed");
  EXPECT_EQ(m.at("ws:dev.zed.Zed:" + b).lastOpened, 400);
  EXPECT_EQ(m.count("ws:dev.zed.Zed:" + c), 1u);
  EXPECT_EQ(m.count("ws:code:" + c), 1u);
  EXPECT_TRUE(noCopiesLeft(h.tmp / "tmp"));
}

TEST(WorkspaceScan, JetBrainsRecentProjects) {
  EXPECT_EQ(jetBrainsRecentPaths(R"(<map><entry key="$USER_HOME$/a &amp; b"/><entry key=""/>)"
                                 R"(<entry key="/x&lt;&#121;&#x7A;&gt;&bogus;"/></map>)",
                                 "/home/u"),
            (std::vector<std::string>{"/home/u/a & b", "/x<yz>&bogus;"}));
  Home h;
  h.install("jetbrains-pycharm-abc", "PyCharm Professional Edition");
  const std::string amp = h.project("R&D", 700), plain = h.project("plain", 600);
  std::string xml = "<application><component name=\"RecentProjectsManager\"><option name=\"additionalInfo\"><map>";
  xml += "<entry key=\"$USER_HOME$/projects/R&amp;D\"><value/></entry>";
  xml += "<entry key=\"" + plain + "\"/>";
  xml += "<entry key=\"/gone\"/>";
  xml += "</map></option></component></application>";
  write_file(h.config + "/JetBrains/PyCharm2024.1/options/recentProjects.xml", xml);
  write_file(h.config + "/JetBrains/PyCharm2023.3/options/recentProjects.xml", xml);
  write_file(h.config + "/JetBrains/Fleet1.0/options/recentProjects.xml", xml);    // not in the table
  write_file(h.config + "/JetBrains/WebStorm2024.1/options/recentProjects.xml", xml);  // not installed
  const auto list = collectWorkspaces(h.options, kNow);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, amp);
  EXPECT_EQ(list[0].id, "ws:jb:PyCharm:" + amp);
  EXPECT_EQ(list[0].ideBundleId, "com.jetbrains.pycharm");
  EXPECT_EQ(list[0].ideAppPath, h.entryApp("jetbrains-pycharm-abc"));
  EXPECT_EQ(list[1].path, plain);
}

TEST(WorkspaceScan, NewestFirstThenNameWithoutCase) {
  auto rec = [](std::string name, std::int64_t t) {
    return WorkspaceRecord("ws:" + name, name, "/" + name, "", "", "", t);
  };
  std::vector<WorkspaceRecord> l{rec("beta", 5), rec("Alpha", 5), rec("old", 1), rec("new", 9), rec("alpha2", 5)};
  sortWorkspaces(l);
  std::vector<std::string> names;
  for (const auto& r : l) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "Alpha", "alpha2", "beta", "old"}));
}

TEST(WorkspaceScan, ScannerCompletesOnTheMainThread) {
  Home h;
  platform::FakeDispatcher main;
  std::optional<std::vector<WorkspaceRecord>> got;
  {
    EditorWorkspaceScanner scanner(main, h.options);
    scanner.scan([&](std::vector<WorkspaceRecord> l) { got = std::move(l); });
    scanner.waitIdle();
    EXPECT_FALSE(got);
    main.runPending();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
  }
}
