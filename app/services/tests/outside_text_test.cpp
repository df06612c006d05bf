// Outside text that is not UTF-8, one bad byte per source: names become valid
// text with U+FFFD, items that must be opened by their bytes (desktop files,
// project folders, bookmark addresses) are left out, and long names are cut.
// The engine refuses anything else.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/app_scanner.h"
#include "tessarin/services/browser_scanner.h"
#include "tessarin/services/clipboard_capture.h"
#include "tessarin/services/workspace_scanner.h"

using namespace tessarin;
using namespace tessarin::services;
using kv::test_support::TempDir;
using kv::test_support::write_file;
namespace fs = std::filesystem;

namespace {

const std::string kBad = "\xe9";               // Latin-1 é
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Desktop {
  TempDir tmp{"kv-outside-text"};
  std::string apps = tmp / "home/.local/share/applications";
  std::string config = tmp / "home/.config";
  std::string projects = tmp / "projects";

  Desktop() {
    fs::create_directories(apps);
    fs::create_directories(projects);
    fs::create_directories(tmp / "tmp");
  }
  AppScanOptions appOptions() const { return AppScanOptions{{apps}, "de_AT.UTF-8", {}, "/usr/bin"}; }
  void install(const std::string& id, const std::string& body) {
    write_file(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nExec=true\n" + body);
  }
  std::vector<std::string> appNames() const {
    std::vector<std::string> out;
    for (const auto& a : scanDesktopApplications(appOptions(), {}))
      out.push_back(a.bundleId + "|" + a.englishName + "|" + a.localizedName);
    return out;
  }
  // A project folder named `name`, listed by an editor.
  std::string project(const std::string& name) {
    fs::create_directories(projects + "/" + name);
    return projects + "/" + name;
  }
  std::vector<std::string> workspaceNames() {
    WorkspaceScanOptions o;
    o.paths.home = tmp / "home";
    o.paths.configHome = config;
    o.paths.dataHome = tmp / "home/.local/share";
    o.apps = appOptions();
    o.copiesFolder = tmp / "tmp";
    std::vector<std::string> out;
    for (const auto& w : collectWorkspaces(o, 2'000'000'000)) out.push_back(w.name);
    return out;
  }
  std::vector<std::string> firefoxTitles(const std::string& title, const std::string& url) {
    const std::string profile = tmp / "firefox/p.default";
    fs::create_directories(profile);
    sqlite3* db = nullptr;
    sqlite3_open((profile + "/places.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT, title TEXT);"
                 "CREATE TABLE moz_bookmarks(id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, title TEXT,"
                 " lastModified INTEGER);"
                 "INSERT INTO moz_places VALUES(1, 'https://good.example/', 'Good');"
                 "INSERT INTO moz_bookmarks VALUES(1, 1, 1, NULL, 1);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO moz_places VALUES(2, ?1, ?2)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
    sqlite3_exec(db, "INSERT INTO moz_bookmarks VALUES(2, 1, 2, NULL, 2);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    BrowserScanOptions o;
    o.copiesFolder = tmp / "tmp";
    o.sources = {{"Firefox", BrowserSource::Family::Gecko, {tmp / "firefox"}, {"firefox"}}};
    std::vector<std::string> out;
    for (const auto& e : collectBookmarks(o)) out.push_back(e.title);
    return out;
  }
};

std::string vscodeStore(const std::vector<std::string>& folderUris) {
  std::string s = R"({"openedPathsList":{"entries":[)";
  for (std::size_t i = 0; i < folderUris.size(); ++i) s += (i ? "," : "") + ("{\"folderUri\":\"" + folderUris[i] + "\"}");
  return s + "]}}";
}

std::string clipboardSource(const std::string& ownerName) {
  TempDir tmp{"kv-outside-clip"};
  platform::FakeClipboard clipboard;
  platform::FakeForegroundApps apps;
  platform::FakeDispatcher main;
  DesktopClipboardMonitor monitor{clipboard, apps, main, platform::Logger("com.tessarin.app", "ui"),
                                  tmp / "images", [] { return true; }};
  std::string source = "(nothing recorded)";
  monitor.setCaptureHandlers([&](const std::string&, const std::string& s) { source = s; }, {});
  monitor.configure(true, {});
  apps.owner = platform::AppIdentity{"owner", ownerName, 1, {}};
  clipboard.externalCopyItems({{"text/plain", "copied"}});
  main.advance(500);
  monitor.waitIdle();
  main.runPending();
  return source;
}

}  // namespace

TEST(OutsideText, EverySourceHandsOnValidTextOrLeavesTheItemOut) {
  const std::string longName(600, 'n');
  struct Row {
    const char* source;
    std::function<std::vector<std::string>(Desktop&)> run;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows{
      {"desktop entry Name",
       [&](Desktop& d) {
         d.install("editor", "Name=Caf" + kBad + " Editor\n");
         return d.appNames();
       },
       {"editor|Caf" + kReplacement + " Editor|Caf" + kReplacement + " Editor"}},
      {"desktop entry Name[de]",
       [&](Desktop& d) {
         d.install("editor", "Name=Cafe Editor\nName[de]=Caf" + kBad + "\n");
         return d.appNames();
       },
       {"editor|Cafe Editor|Caf" + kReplacement}},
      {"desktop entry file name",
       [&](Desktop& d) {
         d.install("caf" + kBad, "Name=Cafe\n");
         d.install("plain", "Name=Plain\n");
         return d.appNames();
       },
       {"plain|Plain|Plain"}},
      {"desktop entry Name of 600 characters",
       [&](Desktop& d) {
         d.install("long", "Name=" + longName + "\n");
         return d.appNames();
       },
       {"long|" + longName.substr(0, 512) + "|" + longName.substr(0, 512)}},
      {"VS Code folderUri decoding to Latin-1",
       [&](Desktop& d) {
         d.install("code", "Name=Visual Studio Code\n");
         d.project("caf" + kBad);
         d.project("plain");
         write_file(d.config + "/Code/User/globalStorage/storage.json",
                    vscodeStore({"file://" + d.projects + "/caf%E9", "file://" + d.projects + "/plain"}));
         return d.workspaceNames();
       },
       {"plain"}},
      {"JetBrains recentProjects.xml with a Latin-1 path",
       [&](Desktop& d) {
         d.install("pycharm", "Name=PyCharm\n");
         const std::string bad = d.project("caf" + kBad), plain = d.project("plain");
         write_file(d.config + "/JetBrains/PyCharm2024.1/options/recentProjects.xml",
                    "<map><entry key=\"" + bad + "\"/><entry key=\"" + plain + "\"/></map>");
         return d.workspaceNames();
       },
       {"plain"}},
      {"Firefox bookmark title", [&](Desktop& d) { return d.firefoxTitles("Caf\xff", "https://cafe.example/"); },
       {"Caf" + kReplacement, "Good"}},
      {"Firefox bookmark address",
       [&](Desktop& d) { return d.firefoxTitles("Cafe", "https://caf\xff.example/"); }, {"Good"}},
      {"Chromium bookmark name of 600 characters",
       [&](Desktop&) {
         BookmarkCollector out;
         readChromiumBookmarks(R"({"roots":{"bookmark_bar":{"type":"url","name":")" + longName +
                                   R"(","url":"https://long.example/"}}})",
                               "Chrome", out);
         std::vector<std::string> names;
         for (const auto& e : out.entries()) names.push_back(e.title);
         return names;
       },
       {longName.substr(0, 512)}},
      {"clipboard owner's name", [&](Desktop&) { return std::vector<std::string>{clipboardSource("\xff" "ditor")}; },
       {kReplacement + "ditor"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.source);
    Desktop d;
    EXPECT_EQ(r.run(d), r.expected);
  }
}
