// The diagnostics bundle: what the archive holds and never holds, a failed
// export leaving the old file, the requests and their toasts, and the texts
// the bundle is made of.
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <QLocale>
#include <QWidget>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "tessarin/platform/screens.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/diagnostics.h"
#include "tessarin/views/floating_toast.h"

namespace tessarin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kMarker = "MARKER-7c1f-private";

std::map<std::string, std::string> readZip(const std::string& path) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 16384) != ARCHIVE_OK) {
    archive_read_free(a);
    return out;
  }
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string data;
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof(buf))) > 0) data.append(buf, static_cast<std::size_t>(n));
    out[archive_entry_pathname(e)] = data;
  }
  archive_read_free(a);
  return out;
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

platform::LogRecord record(std::int64_t ms, std::string message, std::string subsystem = "com.tessarin.app") {
  return platform::LogRecord{ms, platform::LogLevel::Info, std::move(subsystem), "ui", std::move(message)};
}

// The part over recorders: the destination is chosen at once.
struct Exporter {
  Exporter() : l10n([] { return std::vector<std::string>{"en-US"}; }), tap(&calls), tiling(&calls), mouse(&calls),
               snippets(&calls), launcher(&calls) {
    qtApp();
    l10n.apply("en");
    engine = std::make_shared<FakeEngine>([](const std::string&) {});
    home = (fs::path(dir.path()) / "home" / "meg").string();
    data = home + "/.local/share/com.tessarin.app";
    crash = home + "/.local/state/com.tessarin.app/crash";
    fs::create_directories(data);
    fs::create_directories(crash);
    logs = std::make_shared<platform::MemoryLogSink>();
    parts.launcher = &launcher;
  }
  std::unique_ptr<DiagnosticsPart> make() {
    return makeDesktopDiagnostics(DiagnosticsDeps{
        .parts = parts,
        .dispatcher = *fp.dispatcher,
        .l10n = l10n,
        .toast = toast,
        .engine = EngineAccessor::of(engine),
        .capabilities = &caps,
        .workspace = fp.workspace,
        .screens = fp.screens,
        .switcherTap = tap,
        .tiling = [this]() -> WindowTilingManager& { return tiling; },
        .mouse = mouse,
        .snippets = snippets,
        .hotkeys = [] { return nullptr; },
        .dataDirectory = data,
        .crashFolder = crash,
        .homeFolder = home,
        .logs = logs,
        .chooseDestination =
            [this](QWidget* parent, const SaveDialogSpec& spec, std::function<void(const std::string&)> chosen) {
              calls.push_back("saveDialog");
              parents.push_back(parent);
              specs.push_back(spec);
              if (!destination.empty()) chosen(destination);
            },
        .now = [] { return QDateTime(QDate(2026, 3, 1), QTime(8, 15, 42)); }});
  }
  // Runs the export's completion once the worker posted it.
  void finish() {
    ASSERT_TRUE(fp.dispatcher->waitForPosted(std::chrono::seconds(20)));
    fp.dispatcher->runPending();
  }

  TempDir dir;
  platform::FakePlatform fp;
  L10n l10n;
  RecToast toast;
  platform::FakeCapabilities caps;
  CallLog calls;
  RecTap tap;
  RecTiling tiling;
  RecMouse mouse;
  RecSnippets snippets;
  RecLauncher launcher;
  ShellParts parts;
  std::shared_ptr<FakeEngine> engine;
  std::shared_ptr<platform::MemoryLogSink> logs;
  std::string home, data, crash, destination;
  std::vector<QWidget*> parents;
  std::vector<SaveDialogSpec> specs;
};

TEST(DiagnosticsExport, ArchiveHoldsTheBundleFolderAndNoUserText) {
  Exporter x;
  // What the user has: a clipboard entry, snippets, history and queries in
  // the data folder, and settings naming their home folder.
  x.fp.clipboard->setText(kMarker);
  writeFile(fs::path(x.data) / "config.toml",
            "app_language = \"en\"\nclipboard_enabled = true\nindexed = [\"" + x.home + "/Notes\", \"" + x.home +
                "2/x\"]\n");
  writeFile(fs::path(x.data) / "state.db", "query " + kMarker + " snippet " + kMarker);
  writeFile(fs::path(x.data) / "snippets.json", "[{\"text\": \"" + kMarker + "\"}]");
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  x.logs->write(record(now - 1000, "Index ready at " + x.home + "/Documents"));
  x.tiling.registered = true;
  x.mouse.installed = true;
  x.destination = x.dir.path() + "/out.zip";
  auto part = x.make();
  part->exportFromMenu();
  x.finish();

  ASSERT_EQ(x.toast.shown.size(), 1u);
  EXPECT_EQ(x.toast.shown[0].first, "Exported out.zip");
  EXPECT_EQ(x.toast.shown[0].second, "checkmark.circle.fill");
  EXPECT_EQ(x.fp.workspace->revealed, (std::vector<std::string>{x.destination}));

  const auto zip = readZip(x.destination);
  std::vector<std::string> names;
  for (const auto& [name, _] : zip) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Tessarin-Diagnostics/", "Tessarin-Diagnostics/config_sanitized.toml",
                                             "Tessarin-Diagnostics/environment.json",
                                             "Tessarin-Diagnostics/recent_logs.txt"}));
  for (const auto& [name, text] : zip) {
    EXPECT_EQ(text.find(kMarker), std::string::npos) << name;
    EXPECT_EQ(text.find(x.home + "/"), std::string::npos) << name;
  }
  const std::string config = zip.at("Tessarin-Diagnostics/config_sanitized.toml");
  EXPECT_NE(config.find("\"~/Notes\""), std::string::npos) << config;
  EXPECT_NE(config.find(x.home + "2/x"), std::string::npos) << config;  // another folder, not masked
  EXPECT_NE(zip.at("Tessarin-Diagnostics/recent_logs.txt").find("Index ready at ~/Documents"), std::string::npos);

  const auto env = nlohmann::json::parse(zip.at("Tessarin-Diagnostics/environment.json"));
  EXPECT_EQ(env["event_taps"]["tiling_hotkeys_active"], true);
  EXPECT_EQ(env["event_taps"]["mouse_scroll_tap"], true);
  EXPECT_EQ(env["event_taps"]["window_switcher_tap"], false);
  EXPECT_EQ(env["permissions"]["full_disk_access"], true);
}

TEST(DiagnosticsExport, NewestFiveRegularCrashReportsAreCopied) {
  Exporter x;
  const std::time_t base = std::time(nullptr) - 1000;
  for (int i = 0; i < 7; ++i) {
    const fs::path p = fs::path(x.crash) / ("Tessarin-2026030" + std::to_string(i) + ".crash");
    writeFile(p, "report " + std::to_string(i));
    const utimbuf t{base + i * 10, base + i * 10};
    ::utime(p.c_str(), &t);
  }
  writeFile(fs::path(x.crash) / "Other-1.crash", "not ours");
  // A planted link, newest of all, to a file the bundle must not pull in.
  writeFile(fs::path(x.dir.path()) / "secret.txt", kMarker);
  fs::create_symlink(fs::path(x.dir.path()) / "secret.txt", fs::path(x.crash) / "Tessarin-link.crash");
  x.destination = x.dir.path() + "/out.zip";
  auto part = x.make();
  part->exportFromMenu();
  x.finish();
  const auto zip = readZip(x.destination);
  std::vector<std::string> reports;
  for (const auto& [name, text] : zip) {
    EXPECT_EQ(text.find(kMarker), std::string::npos) << name;
    if (name.rfind("Tessarin-Diagnostics/crash_reports/", 0) == 0 && name.back() != '/')
      reports.push_back(name.substr(std::string("Tessarin-Diagnostics/crash_reports/").size()));
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"Tessarin-20260302.crash", "Tessarin-20260303.crash",
                                               "Tessarin-20260304.crash", "Tessarin-20260305.crash",
                                               "Tessarin-20260306.crash"}));
  EXPECT_EQ(newestCrashReports(x.crash, 2),
            (std::vector<std::string>{x.crash + "/Tessarin-20260306.crash", x.crash + "/Tessarin-20260305.crash"}));
}

// A write that fails half-way (the file-size limit) leaves the earlier
// archive as it was and no temporary file beside it.
TEST(DiagnosticsExport, FailedWriteKeepsTheExistingDestination) {
  TempDir dir;
  const std::string dest = dir.path() + "/bundle.zip";
  writeFile(dest, "earlier archive");
  BundleInputs in;
  in.dataDirectory = dir.path();
  auto logs = std::make_shared<platform::MemoryLogSink>();
  const std::int64_t now = 1'800'000'000'000;
  // Text that does not compress: the archive outgrows the limit.
  std::uint64_t seed = 88172645463325252ull;
  for (int i = 0; i < 400; ++i) {
    std::string line;
    for (int k = 0; k < 100; ++k) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      line += static_cast<char>('!' + seed % 90);
    }
    logs->write(record(now - 1000, line));
  }
  in.logs = logs;
  in.nowMs = now;

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = writeDiagnosticsBundle(in, dest);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(readFile(dest), "earlier archive");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"bundle.zip"}));
}

TEST(DiagnosticsExport, FailureShowsAWarningAndRevealsNothing) {
  Exporter x;
  x.destination = x.dir.path() + "/no such folder/out.zip";
  auto part = x.make();
  part->exportFromMenu();
  x.finish();
  ASSERT_EQ(x.toast.shown.size(), 1u);
  EXPECT_EQ(x.toast.shown[0].second, "exclamationmark.triangle.fill");
  EXPECT_NE(x.toast.shown[0].first.find("no such folder"), std::string::npos) << x.toast.shown[0].first;
  EXPECT_TRUE(x.fp.workspace->revealed.empty());
}

// The bundle is shown in the file manager once written; where the opener
// ends without showing it, the toast says so after the bundle's name.
TEST(DiagnosticsExport, ABundleTheOpenerCouldNotShowIsSaid) {
  struct Case {
    const char* language;
    int exitCode;  // of xdg-open
    std::vector<std::string> told;  // after "Exported out.zip"
  };
  const std::vector<Case> cases{
      {"en", 0, {}},
      {"en", 3, {"Exported out.zip, not shown: No application is set up to open it"}},
      {"en", 4, {"Exported out.zip, not shown: Could not open it"}},
      {"zh-Hans", 2, {"已导出诊断包：out.zip，未能显示：它已不存在"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " exit " + std::to_string(c.exitCode));
    Exporter x;
    x.l10n.apply(c.language);
    x.destination = x.dir.path() + "/out.zip";
    auto part = x.make();
    part->exportFromMenu();
    x.finish();
    ASSERT_EQ(x.toast.shown.size(), 1u);
    ASSERT_EQ(x.fp.workspace->openers.size(), 1u);
    x.fp.workspace->endOpeners(platform::xdgOpenOutcome(c.exitCode));
    std::vector<std::string> told;
    for (std::size_t i = 1; i < x.toast.shown.size(); ++i) told.push_back(x.toast.shown[i].first);
    EXPECT_EQ(told, c.told);
  }
}

TEST(DiagnosticsExport, RequestsShareOneDialogWithTheStampedName) {
  Exporter x;  // no destination: the user cancels
  auto part = x.make();
  QWidget preferences;
  part->exportFromPreferences(&preferences);
  part->exportFromMenu();
  // The launcher hides its own panel before it asks.
  EXPECT_EQ(x.calls, (CallLog{"saveDialog", "saveDialog"}));
  ASSERT_EQ(x.parents.size(), 2u);
  EXPECT_EQ(x.parents[0], &preferences);
  EXPECT_EQ(x.parents[1], nullptr);  // no preferences window on screen
  EXPECT_EQ(x.specs[0].proposedName, "Tessarin-Diagnostics-20260301-081542.zip");
  EXPECT_EQ(x.specs[0].title, "Export Tessarin Diagnostic Bundle");
  EXPECT_EQ(x.specs[0].folder, x.home);
  // Cancelled: nothing written, nothing said.
  EXPECT_EQ(x.fp.dispatcher->pendingCount(), 0u);
  EXPECT_TRUE(x.toast.shown.empty());
}

// ---- the texts

TEST(DiagnosticsTexts, HomeIsMaskedOnlyAsAWholePath) {
  struct {
    std::string text, home, masked;
  } cases[] = {
      {"/home/me/a and /home/me", "/home/me", "~/a and ~"},
      {"\"/home/me\"", "/home/me/", "\"~\""},
      {"/home/meg/a", "/home/me", "/home/meg/a"},
      {"/srv/home/me/a", "/home/me", "/srv/home/me/a"},
      {"x=/home/me:/home/me/b", "/home/me", "x=~:~/b"},
      {"/a/b", "/", "/a/b"},
      {"/a/b", "", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskHomeFolder(c.text, c.home), c.masked) << c.text << " / " << c.home;
}

TEST(DiagnosticsTexts, RecentLogKeepsOurLinesOfTheLastHalfHourEarliestFirst) {
  const std::int64_t now = 1'772'352'942'000;  // 2026-03-01T08:15:42Z
  std::vector<platform::LogRecord> records = {
      record(now - 31 * 60 * 1000, "too old"),
      record(now - 29 * 60 * 1000, "kept"),
      record(now - 1000, "another program", "org.other"),
      record(now - 1000, "old name", "com.kelvane.app"),
  };
  EXPECT_EQ(recentLogText(records, now),
            "[2026-03-01T07:46:42Z] [ui] kept\n[2026-03-01T08:15:41Z] [ui] old name\n");
  EXPECT_EQ(recentLogText({}, now), "(No recent Tessarin log entries in the last 30 minutes)\n");
  std::vector<platform::LogRecord> many;
  for (std::size_t i = 0; i < kRecentLogMaxLines + 10; ++i) many.push_back(record(now, "l" + std::to_string(i)));
  const std::string text = recentLogText(many, now);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kRecentLogMaxLines);
  EXPECT_NE(text.find("] l0\n"), std::string::npos);
}

TEST(DiagnosticsTexts, EnvironmentKeysSortedAndNumbersRounded) {
  DiagnosticRuntimeSnapshot s;
  s.version = "1.3";
  s.build = "130";
  s.physFootprintMB = 12.345;
  s.residentSizeMB = 1.005;
  s.hotkeyConflicts = hotkeySlotNames({{GlobalHotkeySlot::fileSearch, true},
                                       {GlobalHotkeySlot::clipboard, true},
                                       {GlobalHotkeySlot::mainLauncher, false}});
  EnvironmentFacts f;
  f.physicalMemoryBytes = 3ull << 29;  // 1.5 GiB
  f.screens = {{"0,0 1512x982", "0,0 1512x950", 60, 2}};
  const std::string text = environmentJSON(s, f);
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["conflicts"]["scope_hotkeys"], (nlohmann::json{"clipboard", "file"}));
  EXPECT_DOUBLE_EQ(doc["metrics"]["phys_footprint_mb"].get<double>(), 12.35);
  EXPECT_DOUBLE_EQ(doc["physical_memory_gb"].get<double>(), 1.5);
  EXPECT_EQ(doc["screens"][0]["index"], 0);
  // Every object's keys appear in ascending order in the text itself.
  std::function<void(const nlohmann::json&)> sorted = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      std::string last;
      for (auto it = j.begin(); it != j.end(); ++it) {
        EXPECT_LT(last, it.key());
        last = it.key();
        sorted(it.value());
      }
    } else if (j.is_array()) {
      for (const auto& v : j) sorted(v);
    }
  };
  sorted(doc);
  EXPECT_LT(text.find("\"app_name\""), text.find("\"build\""));
  EXPECT_LT(text.find("\"os_version\""), text.find("\"permissions\""));
}

TEST(DiagnosticsTexts, MachineFacts) {
  EXPECT_EQ(osVersionString("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux",
                            "6.1.0-18-amd64", "x86_64"),
            "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64 x86_64");
  EXPECT_EQ(osVersionString("", "Linux", "6.1", "x86_64"), "Linux 6.1 x86_64");
  platform::ScreenInfo primary;
  primary.frame = QRect(0, 0, 1920, 1080);
  primary.visibleFrame = QRect(0, 30, 1920, 1050);
  primary.primary = true;
  primary.refreshRate = 59.94;
  platform::ScreenInfo right;
  right.frame = QRect(1920, 0, 1280, 1024);
  right.visibleFrame = right.frame;
  const auto facts = screenFacts({primary, right});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].frame, "0,0 1920x1080");
  EXPECT_EQ(facts[0].visibleFrame, "0,0 1920x1050");  // the panel at the top
  EXPECT_EQ(facts[0].maxFps, 59);
  EXPECT_EQ(facts[1].frame, "1920,56 1280x1024");
}

TEST(DiagnosticsTexts, FileNameUsesWesternDigitsAndTheTwentyFourHourClock) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  const QDateTime evening(QDate(2026, 12, 4), QTime(21, 5, 9));
  EXPECT_EQ(diagnosticsFileName(evening), "Tessarin-Diagnostics-20261204-210509.zip");
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace tessarin::testing
