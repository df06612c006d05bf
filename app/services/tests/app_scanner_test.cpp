// The application scan over fixture applications folders: which entries are
// reported, with which names and ids, and how scans are handed back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/logging.h"
#include "tessarin/services/app_scanner.h"

using namespace tessarin;
using namespace tessarin::services;
using kv::test_support::TempDir;
using kv::test_support::write_file;

namespace {

std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\nExec=true\n" + body; }

struct Fixture {
  TempDir tmp{"kv-apps"};
  std::string user = tmp / "home/.local/share/applications";
  std::string system = tmp / "usr/share/applications";
  std::string bin = tmp / "bin";

  Fixture() {
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(system);
    write_file(bin + "/present-tool", "#!/bin/sh\n");
    ::chmod((bin + "/present-tool").c_str(), 0755);
  }
  AppScanOptions options(std::string locale = "de_AT.UTF-8", std::vector<std::string> desktops = {"GNOME"}) {
    return AppScanOptions{{user, system}, std::move(locale), std::move(desktops), "relative:" + bin};
  }
};

std::map<std::string, AppRecord> byId(const std::vector<AppRecord>& list) {
  std::map<std::string, AppRecord> m;
  for (const auto& r : list) m.emplace(r.bundleId, r);
  return m;
}

}  // namespace

TEST(AppScan, ReportsWhatTheDesktopWouldShow) {
  Fixture f;
  write_file(f.system + "/org.example.Files.desktop",
             entry("Name=Files\nName[de]=Dateien\nName[de_AT]=Dateien (AT)\nName[fr]=Fichiers\n"));
  write_file(f.system + "/editor.desktop", entry("Name=Editor\nName[de_DE]=Bearbeiter\nName[de@euro]=X\n"));
  write_file(f.system + "/hidden.desktop", entry("Name=Hidden\nHidden=true\n"));
  write_file(f.system + "/nodisplay.desktop", entry("Name=Helper\nNoDisplay=true\n"));
  write_file(f.system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
  write_file(f.system + "/kde-only.desktop", entry("Name=KDE Thing\nOnlyShowIn=KDE;LXQt;\n"));
  write_file(f.system + "/gnome-only.desktop", entry("Name=GNOME Thing\nOnlyShowIn=XFCE;GNOME;\n"));
  write_file(f.system + "/not-gnome.desktop", entry("Name=Not GNOME\nNotShowIn=GNOME;\n"));
  write_file(f.system + "/tryexec-missing.desktop", entry("Name=Gone\nTryExec=absent-tool\n"));
  write_file(f.system + "/tryexec-present.desktop", entry("Name=Here\nTryExec=present-tool\n"));
  write_file(f.system + "/tryexec-absolute.desktop", entry("Name=Abs\nTryExec=" + f.bin + "/present-tool\n"));
  write_file(f.system + "/no-name.desktop", entry(""));
  write_file(f.system + "/broken.desktop", "not an entry\n");
  write_file(f.system + "/notes.txt", entry("Name=Not a desktop file\n"));
  write_file(f.system + "/.dotted.desktop", entry("Name=Dotted\n"));

  const auto apps = byId(scanDesktopApplications(f.options(), {"editor"}));
  std::vector<std::string> ids;
  for (const auto& [id, r] : apps) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"editor", "gnome-only", "org.example.Files", "tryexec-absolute",
                                           "tryexec-present"}));
  // The closest Name[...]: lang_COUNTRY before lang; a modifier the locale
  // lacks never fits; the plain Name is the English one.
  EXPECT_EQ(apps.at("org.example.Files").localizedName, "Dateien (AT)");
  EXPECT_EQ(apps.at("org.example.Files").englishName, "Files");
  EXPECT_EQ(apps.at("org.example.Files").path, f.system + "/org.example.Files.desktop");
  EXPECT_EQ(apps.at("editor").localizedName, "Editor");
  EXPECT_TRUE(apps.at("editor").isRunning);
  EXPECT_FALSE(apps.at("org.example.Files").isRunning);
}

TEST(AppScan, LocaleAndDesktopTables) {
  Fixture f;
  write_file(f.system + "/a.desktop",
             entry("Name=Maps\nName[zh_CN]=地图\nName[zh]=地圖\nName[sr@latin]=Mape\nName[sr]=Мапе\n"));
  write_file(f.system + "/b.desktop", entry("Name=Both\nOnlyShowIn=GNOME;\nNotShowIn=Unity;\n"));
  struct Case {
    std::string locale;
    std::vector<std::string> desktops;
    std::string maps;
    bool both;
  };
  const std::vector<Case> cases{
      {"zh_CN.UTF-8", {"GNOME"}, "地图", true},
      {"zh_TW.UTF-8", {"GNOME"}, "地圖", true},
      {"sr_RS@latin", {"Unity", "GNOME"}, "Mape", false},
      {"sr_RS.UTF-8", {}, "Мапе", false},
      {"C", {"GNOME"}, "Maps", true},
      {"", {"X-Cinnamon", "GNOME"}, "Maps", true},
  };
  for (const auto& c : cases) {
    const auto apps = byId(scanDesktopApplications(f.options(c.locale, c.desktops), {}));
    EXPECT_EQ(apps.at("a").localizedName, c.maps) << c.locale;
    EXPECT_EQ(apps.count("b") == 1, c.both) << c.locale;
  }
}

TEST(AppScan, FirstEntryOfAnIdWinsAndHiddenClaimsIt) {
  Fixture f;
  // The user's Hidden entry removes the system's application of that id.
  write_file(f.user + "/removed.desktop", entry("Name=Removed\nHidden=true\n"));
  write_file(f.system + "/removed.desktop", entry("Name=System Removed\n"));
  // The user's copy replaces the system's.
  write_file(f.user + "/org.example.Mail.desktop", entry("Name=My Mail\n"));
  write_file(f.system + "/org.example.Mail.desktop", entry("Name=Mail\n"));
  // Sub-folders give ids with "-": kde/konsole.desktop is kde-konsole and
  // meets the system's kde-konsole.desktop.
  write_file(f.user + "/kde/konsole.desktop", entry("Name=User Konsole\n"));
  write_file(f.system + "/kde-konsole.desktop", entry("Name=Konsole\n"));
  // A broken user file leaves the id to the system entry.
  write_file(f.user + "/calc.desktop", "garbage");
  write_file(f.system + "/calc.desktop", entry("Name=Calculator\n"));
  // Three levels are walked, a fourth is not.
  write_file(f.system + "/a/b/deep.desktop", entry("Name=Deep\n"));
  write_file(f.system + "/a/b/c/deeper.desktop", entry("Name=Deeper\n"));
  std::filesystem::create_directory_symlink(f.system + "/a", f.system + "/linked");

  const auto list = scanDesktopApplications(f.options(), {});
  const auto apps = byId(list);
  EXPECT_EQ(list.size(), apps.size()) << "an id is reported once";
  EXPECT_EQ(apps.count("removed"), 0u);
  EXPECT_EQ(apps.at("org.example.Mail").englishName, "My Mail");
  EXPECT_EQ(apps.at("kde-konsole").englishName, "User Konsole");
  EXPECT_EQ(apps.at("calc").englishName, "Calculator");
  EXPECT_EQ(apps.count("a-b-deep"), 1u);
  EXPECT_EQ(apps.count("a-b-c-deeper"), 0u);
  EXPECT_EQ(apps.count("linked-b-deep"), 0u) << "linked folders are not walked";
  // Roots in order: the user's entries come first.
  EXPECT_EQ(list.front().path.rfind(f.user, 0), 0u);
}

TEST(AppScan, MissingFoldersGiveNothing) {
  AppScanOptions o{{"/nonexistent/applications"}, "en_US", {}, "/usr/bin"};
  EXPECT_TRUE(scanDesktopApplications(o, {}).empty());
}

TEST(AppScan, ScannerHandsEveryCompletionOneListOnTheMainThread) {
  Fixture f;
  write_file(f.system + "/org.example.Term.desktop", entry("Name=Term\n"));
  platform::FakeDispatcher main;
  platform::FakeWorkspace workspace;
  workspace.apps = {{"org.example.Term", "Term", 42, false}};
  std::vector<std::vector<AppRecord>> got;
  {
    DesktopAppScanner scanner(main, workspace, f.options());
    for (int i = 0; i < 3; ++i) scanner.scanApps([&](std::vector<AppRecord> l) { got.push_back(std::move(l)); });
    std::vector<CommandRecord> shortcuts{CommandRecord("x", "", "", "", HitKind::shortcut, "", "", false)};
    bool shortcutsDone = false;
    scanner.scanShortcuts([&](std::vector<CommandRecord> l) {
      shortcuts = std::move(l);
      shortcutsDone = true;
    });
    scanner.waitIdle();
    EXPECT_TRUE(got.empty()) << "completions wait for the main thread";
    main.runPending();
    EXPECT_TRUE(shortcutsDone);
    EXPECT_TRUE(shortcuts.empty());
    ASSERT_EQ(got.size(), 3u);
    for (const auto& l : got) {
      ASSERT_EQ(l.size(), 1u);
      EXPECT_TRUE(l[0].isRunning);
    }
    // A scan whose scanner is gone before the main thread runs reports nothing.
    scanner.scanApps([&](std::vector<AppRecord> l) { got.push_back(std::move(l)); });
    scanner.waitIdle();
  }
  main.runPending();
  EXPECT_EQ(got.size(), 3u);
}

// Entries left out for what their file is, not for what it says: each is
// named in the log, once however often the folders are scanned again.
TEST(AppScan, EntriesLeftOutForTheirFileAreLoggedOnce) {
  Fixture f;
  auto sink = std::make_shared<platform::MemoryLogSink>();
  platform::setDefaultLogSink(sink);
  write_file(f.user + "/good.desktop", entry("Name=Good\n"));
  write_file(f.user + "/huge.desktop", entry("Name=Huge\nComment=" + std::string(platform::kMaxDesktopEntryBytes, 'x') + "\n"));
  write_file(f.user + "/caf\xe9.desktop", entry("Name=Latin\n"));
  for (int scan = 0; scan < 5; ++scan) {
    const auto apps = byId(scanDesktopApplications(f.options(), {}));
    EXPECT_EQ(apps.size(), 1u);
    EXPECT_TRUE(apps.count("good"));
  }
  platform::setDefaultLogSink(nullptr);
  const struct {
    const char* what;
    std::string line;
  } rows[] = {
      {"over the size limit", "Set aside " + f.user + "/huge.desktop: it is over 1048576 bytes"},
      {"a name that is not UTF-8",
       "Skipped a desktop entry whose file name is not UTF-8: " + f.user + "/caf\xEF\xBF\xBD.desktop"},
  };
  for (const auto& r : rows) {
    int n = 0;
    for (const auto& rec : sink->all()) n += rec.message == r.line;
    EXPECT_EQ(n, 1) << r.what;
  }
}

// The application list and the table that names windows read the same
// entries: as deep below each folder and in as many folders.
TEST(AppScan, TheWindowTableReadsTheEntriesTheScanLists) {
  Fixture f;
  const struct {
    const char* file;  // below the user's applications folder
    const char* id;
    bool listed;
  } rows[] = {
      {"top.desktop", "top", true},
      {"kde/konsole.desktop", "kde-konsole", true},
      {"wine/Programs/game.desktop", "wine-Programs-game", true},
      {"a/b/c/too-deep.desktop", "a-b-c-too-deep", false},
  };
  for (const auto& r : rows) write_file(f.user + "/" + r.file, entry(std::string("Name=") + r.id + "\n"));
  const auto listed = byId(scanDesktopApplications(f.options(), {}));
  platform::DesktopAppIndex index({f.user});
  index.waitForReads();
  const auto table = index.table();
  for (const auto& r : rows) {
    EXPECT_EQ(listed.count(r.id) > 0, r.listed) << r.file;
    std::string key = r.id;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(table->byId.count(key) > 0, r.listed) << r.file;
  }
}


// Past the folder cap the same applications are listed every time, whatever
// order the file system lists the folders in: the first folders by name. The
// window table reads the same ones, and the log says what is left out.
TEST(AppScan, PastTheFolderCapTheFirstFoldersByNameAreRead) {
  Fixture f;
  const std::size_t cap = platform::kMaxApplicationsSubfolders, extra = 5;
  auto folderName = [](std::size_t i) {
    char b[32];
    std::snprintf(b, sizeof b, "d%05zu", i);
    return std::string(b);
  };
  // Made last first: a listing in the order of making reads the wrong ones.
  for (std::size_t i = cap + extra; i-- > 0;)
    write_file(f.user + "/" + folderName(i) + "/x.desktop", entry("Name=" + folderName(i) + "\n"));
  auto sink = std::make_shared<platform::MemoryLogSink>();
  platform::setDefaultLogSink(sink);
  const auto listed = byId(scanDesktopApplications(f.options(), {}));
  platform::setDefaultLogSink(nullptr);
  platform::DesktopAppIndex index({f.user});
  const auto table = index.tableOnceRead();
  EXPECT_EQ(listed.size(), cap);
  for (std::size_t i = 0; i < cap + extra; ++i) {
    const std::string id = folderName(i) + "-x";
    EXPECT_EQ(listed.count(id), i < cap ? 1u : 0u) << id;
    EXPECT_EQ(table->byId.count(id), i < cap ? 1u : 0u) << id;
  }
  int said = 0;
  for (const auto& rec : sink->all())
    said += rec.message == "Listing applications from only the first 1000 folders below " + f.user +
                               " (in name order); entries in the folders after them are left out";
  EXPECT_EQ(said, 1);
}
