#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "kv/testing/temp_dir.h"
#include "launcher_fixture.h"
#include "tessarin/launcher/action_executor.h"
#include "tessarin/platform/testing/fakes.h"

using namespace tessarin;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Launch = platform::FakeWorkspace::Launch;

namespace {

// The requests the executor hands on, in the words the tests compare.
struct Requests final : ShellRequests {
  void toast(const std::string& t) override {
    if (toasting) toasts.push_back(t);
  }
  void pasteboardWrittenBySelf() override { ++ownWrites; }
  void windowCommand(const std::string& a, OutcomeReport) override { log.push_back("window(" + a + ")"); }
  void applyWindowLayout(const std::string& a) override { log.push_back("layout(" + a + ")"); }
  void resetFrecency() override { log.push_back("resetFrecency"); }
  void reindexFiles() override { log.push_back("reindexFiles"); }
  void focusWindow(std::int32_t p, std::uint32_t w) override {
    log.push_back("focus(" + std::to_string(p) + "," + std::to_string(w) + ")");
  }
  bool toasting = true;
  std::vector<std::string> toasts, log;
  int ownWrites = 0;
};

struct Fixture {
  kv::test_support::TempDir tmp{"kv-actions"};
  fs::path root = tmp.path();
  platform::FakeWorkspace workspace;
  platform::FakeClipboard clipboard;
  platform::FakeSessionCommands session;
  platform::FakeDesktopSwitches switches;
  platform::FakeDispatcher dispatcher;
  Requests requests;
  std::vector<std::string>& toasts = requests.toasts;
  int& ownWrites = requests.ownWrites;
  std::map<std::string, std::string> tabOwners;  // address -> browser's desktop id
  std::unique_ptr<ActionExecutor> ex;
  bool english = true;

  Fixture() {
    fs::create_directories(root / "applications");
    ActionExecutor::Environment env;
    env.workspace = &workspace;
    env.clipboard = &clipboard;
    env.session = &session;
    env.switches = &switches;
    env.dispatcher = &dispatcher;
    env.applicationDirs = {(root / "applications").string()};
    env.english = [this] { return english; };
    env.requests = &requests;
    // What goes back to the launcher, in the same log.
    env.fillQuery = [this](const std::string& a) { requests.log.push_back("fill(" + a + ")"); };
    env.pastePlainText = [this](const std::string& a) { requests.log.push_back("paste(" + a + ")"); };
    env.tabOwner = [this](const std::string& url) -> std::optional<std::string> {
      auto it = tabOwners.find(url);
      if (it == tabOwners.end()) return std::nullopt;
      return it->second;
    };
    ex = std::make_unique<ActionExecutor>(env);
  }
  ~Fixture() { fs::remove_all(root); }
  std::string entry(const std::string& name, const std::string& body, const fs::path& dir = {}) {
    const fs::path d = dir.empty() ? root / "applications" : dir;
    fs::create_directories(d);
    std::ofstream(d / name) << "[Desktop Entry]\n" << body;
    return (d / name).string();
  }
};

}  // namespace

TEST(ActionExecutor, OpeningApplicationsFilesAndFolders) {
  Fixture f;
  const std::string editor = f.entry("org.sample.Editor.desktop",
                                     "Type=Application\nName=Editor\nExec=editor --new %F\nPath=/srv/work\n");
  const std::string console = f.entry("console.desktop", "Type=Application\nName=Console\nExec=top\nTerminal=true\n");
  const std::string broken = f.entry("broken.desktop", "Type=Application\nName=B\nExec=bad \"quote\n");
  const std::string gone = f.entry("gone.desktop", "Type=Application\nName=G\nExec=g\nTryExec=/nonexistent/g\n");
  const std::string foreign = f.entry("evil.desktop", "Type=Application\nName=E\nExec=rm -rf ~\n", f.root / "Downloads");
  const std::string missing = f.entry("missing.desktop", "Type=Application\nName=M\nExec=/nonexistent\n");
  const std::string oddCode = f.entry("odd.desktop", "Type=Application\nName=O\nExec=odd %Z\n");
  f.workspace.unstartable = {"/nonexistent"};

  EXPECT_TRUE(f.ex->execute("act:open", editor));
  EXPECT_TRUE(f.ex->execute("act:open", console));
  EXPECT_TRUE(f.toasts.empty());
  // An entry that cannot be run, or whose program does not start, is told.
  for (const auto& bad : {broken, gone, missing, oddCode}) {
    f.toasts.clear();
    EXPECT_FALSE(f.ex->execute("act:open", bad)) << bad;
    EXPECT_EQ(f.toasts, Args{"Could not start the application"}) << bad;
  }
  f.toasts.clear();
  EXPECT_EQ(f.workspace.launched,
            (std::vector<Launch>{{Args{"editor", "--new"}, "/srv/work"}, {Args{"x-terminal-emulator", "-e", "top"}, ""}}));
  // A desktop file outside the application folders is never run by us.
  f.ex->execute("act:open", foreign);
  f.ex->execute("act:open", "/home/u/notes.txt");
  f.ex->execute("act:open", "/home/u/Projects");
  EXPECT_EQ(f.workspace.opened, (Args{foreign, "/home/u/notes.txt", "/home/u/Projects"}));
  EXPECT_EQ(f.workspace.launched.size(), 2u);

  // An editor project opens in its editor, the project as the file.
  f.workspace.launched.clear();
  f.ex->execute("act:open_workspace", editor + "|/home/u/src/app");
  EXPECT_EQ(f.workspace.launched, (std::vector<Launch>{{Args{"editor", "--new", "/home/u/src/app"}, ""}}));
  f.ex->execute("act:open_content_line", "/home/u/a.txt:12");
  EXPECT_EQ(f.workspace.opened.back(), "/home/u/a.txt");
}

TEST(ActionExecutor, OnlyWebAndMailLinksOpen) {
  Fixture f;
  struct Case {
    const char* url;
    bool opened;
    bool refusedWithMessage;
  };
  for (auto c : std::vector<Case>{
           {"https://example.org/a?b=c", true, false},
           {"http://example.org", true, false},
           {"HTTPS://example.org", true, false},
           {"mailto:someone@example.org", true, false},
           {"tessarin://open?page=general", false, true},
           {"javascript:void(0)", false, true},  // what bookmarklets hold
           {"file:///etc/passwd", false, true},
           {"javascript:alert(1)", false, true},
           {"ftp://example.org/x", false, true},
           {"smb://server/share", false, true},
           {"https://", false, true},
           {"not a url", false, false},
           {"", false, false},
       }) {
    f.workspace.opened.clear();
    f.toasts.clear();
    f.ex->execute("act:open_url", c.url);
    EXPECT_EQ(!f.workspace.opened.empty(), c.opened) << c.url;
    EXPECT_EQ(!f.toasts.empty(), c.refusedWithMessage) << c.url;
    if (c.refusedWithMessage) {
      EXPECT_EQ(f.toasts.front(), "Only web and mail links can be opened");
    }
  }
  // The settings-pane commands name panes no desktop here has: said as such.
  f.workspace.opened.clear();
  f.toasts.clear();
  EXPECT_FALSE(f.ex->execute("act:open_url", "x-apple.systempreferences:com.apple.preference.security"));
  EXPECT_TRUE(f.workspace.opened.empty());
  EXPECT_EQ(f.toasts, Args{"The desktop's settings panels cannot be opened from here"});
}

// The opener runs on after the call: the panel goes at once, and a failure
// it ends with is told then. Without a desktop of its own xdg-open waits for
// the program it started, whose own end says nothing about the opening.
TEST(ActionExecutor, AnOpenerThatEndsInFailureIsTold) {
  using platform::OpenOutcome;
  struct Case {
    const char* action;
    const char* target;  // a name: a file in the fixture's folder, made when `exists`
    bool exists;
    OpenOutcome outcome;
    Args told;
  };
  const std::vector<Case> cases{
      {"act:open_url", "https://www.google.com/search?q=hello%20world", false, OpenOutcome::noHandler,
       {"No application is set up to open this link"}},
      {"act:open", "report.odt", true, OpenOutcome::noHandler, {"No application is set up to open it"}},
      {"act:open", "gone.txt", false, OpenOutcome::missing, {"It no longer exists"}},
      {"act:reveal_finder", "report.odt", true, OpenOutcome::failed, {"Could not open it"}},
      {"act:open", "report.odt", true, OpenOutcome::failed, {"Could not open it"}},
      // Gone before the program the opener ran got to it (xdg-open's 4).
      {"act:open", "vanished.txt", false, OpenOutcome::failed, {"It no longer exists"}},
      {"act:reveal_finder", "vanished.txt", false, OpenOutcome::failed, {"It no longer exists"}},
      {"act:open_url", "mailto:someone@example.org", false, OpenOutcome::opened, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const bool isName = std::string_view(c.target).find(':') == std::string_view::npos;
    const std::string target = isName ? (f.root / c.target).string() : c.target;
    if (c.exists) std::ofstream(target) << "x";
    EXPECT_TRUE(f.ex->execute(c.action, target)) << c.target;
    EXPECT_TRUE(f.toasts.empty()) << c.target;
    ASSERT_EQ(f.workspace.openers.size(), 1u) << c.target;
    f.dispatcher.advance(200);
    f.workspace.endOpeners(c.outcome);
    EXPECT_EQ(f.toasts, c.told) << c.target;
  }
  // A failure long after the start is the started program's own end.
  Fixture late;
  late.ex->execute("act:open", "/home/u/photo.png");
  late.dispatcher.advance(ActionExecutor::kOpenerPatienceMs + 1);
  late.workspace.endOpeners(OpenOutcome::failed);
  EXPECT_TRUE(late.toasts.empty());
  // Nor is anything told once the executor is gone.
  Fixture gone;
  gone.ex->execute("act:open_url", "https://example.org/");
  gone.ex.reset();
  gone.workspace.endOpeners(OpenOutcome::noHandler);
  EXPECT_TRUE(gone.toasts.empty());
}

TEST(ActionExecutor, AMoveToTheTrashThatFailsIsToldAndKeepsThePanel) {
  Fixture f;
  f.workspace.untrashable = {"/home/u/locked/report.odt"};
  EXPECT_FALSE(f.ex->execute("act:move_to_trash", "/home/u/locked/report.odt"));
  EXPECT_EQ(f.toasts, Args{"Could not move it to the Trash"});
  EXPECT_TRUE(f.workspace.trashed.empty());
  f.toasts.clear();
  EXPECT_TRUE(f.ex->execute("act:move_to_trash", "/home/u/old.txt"));
  EXPECT_TRUE(f.toasts.empty());
  EXPECT_EQ(f.workspace.trashed, Args{"/home/u/old.txt"});
}

// An open tab's address goes to the browser that holds it, as a new tab
// there; the default handler takes it when that browser cannot take it.
TEST(ActionExecutor, OpenTabsOpenInTheBrowserThatHoldsThem) {
  Fixture f;
  f.entry("org.mozilla.firefox.desktop", "Type=Application\nName=Firefox\nExec=firefox --new-tab %u\n");
  f.entry("chromium.desktop", "Type=Application\nName=Chromium\nExec=chromium %U\n");
  f.entry("viewer.desktop", "Type=Application\nName=Viewer\nExec=viewer %f\n");
  f.entry("gone.desktop", "Type=Application\nName=Gone\nExec=gone %u\nTryExec=/nonexistent/gone\n");
  f.tabOwners = {{"https://a.example/", "org.mozilla.firefox"}, {"https://b.example/x?y=1", "chromium"},
                 {"https://c.example/", "viewer"},              {"https://d.example/", "gone"},
                 {"https://e.example/", "no.such.browser"},     {"javascript:alert(1)", "chromium"}};
  struct Case {
    const char* action;
    const char* url;
    std::vector<Launch> launched;
    Args opened;
  };
  const std::vector<Case> cases = {
      {"act:activate_browser_tab", "https://a.example/", {{Args{"firefox", "--new-tab", "https://a.example/"}, ""}}, {}},
      {"act:activate_browser_tab", "https://b.example/x?y=1", {{Args{"chromium", "https://b.example/x?y=1"}, ""}}, {}},
      {"act:activate_browser_tab", "https://c.example/", {}, {"https://c.example/"}},  // takes no address
      {"act:activate_browser_tab", "https://d.example/", {}, {"https://d.example/"}},  // not installed
      {"act:activate_browser_tab", "https://e.example/", {}, {"https://e.example/"}},  // no entry
      {"act:activate_browser_tab", "https://f.example/", {}, {"https://f.example/"}},  // no owner
      {"act:activate_browser_tab", "javascript:alert(1)", {}, {}},                     // refused
      {"act:open_url", "https://a.example/", {}, {"https://a.example/"}},              // a link, not a tab
  };
  for (const Case& c : cases) {
    f.workspace.launched.clear();
    f.workspace.opened.clear();
    f.ex->execute(c.action, c.url);
    EXPECT_EQ(f.workspace.launched, c.launched) << c.action << " " << c.url;
    EXPECT_EQ(f.workspace.opened, c.opened) << c.action << " " << c.url;
  }
}

TEST(ActionExecutor, QuitReachesOnlyTheFirstNamedRunningCopy) {
  Fixture f;
  f.workspace.apps = {{"org.other.App", "Other", 10, false},
                      {"org.sample.Editor", "Editor", 0, false},  // no pid known: skipped
                      {"org.sample.Editor", "Editor", 21, true},  // already ending
                      {"org.sample.Editor", "Editor", 22, false},
                      {"org.sample.Editor", "Editor", 23, false}};
  f.ex->execute("act:quit_app", "org.sample.Editor");
  f.ex->execute("act:force_quit_app", "org.sample.Editor");
  f.ex->execute("act:quit_app", "org.sample");  // a prefix names nothing
  f.ex->execute("act:quit_app", "");
  EXPECT_EQ(f.workspace.terminated, (std::vector<std::pair<std::int64_t, bool>>{{22, false}, {22, true}}));
}

TEST(ActionExecutor, CommandsWindowsAndCopies) {
  Fixture f;
  f.session.refused = {platform::SessionCommand::DisplaySleep};
  f.ex->execute("act:run_command", "win:left_half");
  f.ex->execute("act:run_command", "layout:abc");
  f.ex->execute("act:run_command", "cmd:reset_frecency");
  f.ex->execute("act:run_command", "cmd:sleep");
  f.ex->execute("act:run_command", "cmd:display_sleep");  // refused here
  f.ex->execute("act:focus_window", "123:456");
  // A pid of 0 or below would signal a whole process group.
  for (const char* bad : {"123", "abc:456", "1:2:3", ":4", "-1:4", "0:4", "99999999999:1", "1:4294967296"})
    f.ex->execute("act:focus_window", bad);
  f.ex->execute("act:unknown", "x");
  EXPECT_EQ(f.requests.log, (Args{"window(win:left_half)", "layout(abc)", "resetFrecency", "focus(123,456)"}));
  EXPECT_EQ(f.session.ran, (std::vector<platform::SessionCommand>{platform::SessionCommand::Sleep,
                                                                  platform::SessionCommand::DisplaySleep}));
  EXPECT_EQ(f.toasts, (Args{"Search learning history cleared", "This command is not available on this system"}));

  f.toasts.clear();
  f.ex->execute("act:copy_text", "hello");
  EXPECT_EQ(f.clipboard.content, "hello");
  EXPECT_EQ(f.ownWrites, 1);
  EXPECT_EQ(f.toasts, Args{"Copied to Clipboard"});
  f.requests.toasting = false;  // a request nobody answers skips only its own step
  f.ex->execute("act:paste_plain_text", "plain");
  EXPECT_EQ(f.clipboard.content, "plain");
  EXPECT_EQ(f.requests.log.back(), "paste(plain)");
  EXPECT_EQ(f.ownWrites, 2);

  f.ex->execute("act:move_to_trash", "/home/u/old.txt");
  f.ex->execute("act:reveal_finder", "/home/u/new.txt");
  EXPECT_EQ(f.workspace.trashed, Args{"/home/u/old.txt"});
  EXPECT_EQ(f.workspace.revealed, Args{"/home/u/new.txt"});
}

TEST(ActionExecutor, TerminalOpensInTheFolderOfItsTarget) {
  Fixture f;
  std::ofstream(f.root / "file.txt") << "x";
  f.ex->execute("act:open_terminal", (f.root / "file.txt").string());
  f.ex->execute("act:open_terminal", f.root.string());
  f.ex->execute("act:open_terminal", "/no/such/place");
  EXPECT_EQ(f.workspace.launched, (std::vector<Launch>{{Args{"x-terminal-emulator"}, f.root.string()},
                                                       {Args{"x-terminal-emulator"}, f.root.string()},
                                                       {Args{"x-terminal-emulator"}, "/no/such/place"}}));
}

TEST(ActionExecutor, CopyingAnImageReadsOffTheMainThreadAndReportsAMissingFile) {
  Fixture f;
  std::ofstream(f.root / "clip.png", std::ios::binary) << "\x89PNG-bytes";
  f.ex->execute("act:copy_image", (f.root / "clip.png").string());
  f.ex->execute("act:copy_image", (f.root / "deleted.png").string());
  // Both answers come back through the main thread.
  while (f.toasts.size() < 2) f.dispatcher.runPending();
  std::sort(f.toasts.begin(), f.toasts.end());
  EXPECT_EQ(f.toasts, (Args{"Image Copied", "Image file is no longer available"}));
  EXPECT_EQ(f.clipboard.image, "\x89PNG-bytes");
  EXPECT_EQ(f.ownWrites, 1);
}

TEST(ActionExecutor, SystemCommandsActOrSayTheyAreNotAvailable) {
  using SC = platform::SessionCommand;
  using DS = platform::DesktopSwitch;
  const std::string na = "This command is not available on this system";
  struct Case {
    const char* id;
    std::vector<SC> unavailable, refused;
    std::vector<SC> ran;
    std::vector<DS> toggled;
    Args toasts;
    Args log;
    bool noLocker = false;
  };
  const std::vector<Case> cases{
      {"cmd:lock_screen", {}, {}, {SC::LockScreen}, {}, {}, {}},
      // Accepted, but no locker took the screen: never reported as locked.
      {"cmd:lock_screen", {}, {}, {SC::LockScreen}, {}, {"The screen is not locked: no screen locker is running"}, {},
       true},
      // A lock that cannot be had is said, never turned into display sleep.
      {"cmd:lock_screen", {}, {SC::LockScreen}, {SC::LockScreen}, {}, {"The screen is not locked: the system refused to lock it"}, {}},
      {"cmd:lock_screen", {SC::LockScreen}, {}, {}, {}, {na}, {}},
      {"cmd:sleep", {}, {}, {SC::Sleep}, {}, {}, {}},
      {"cmd:display_sleep", {}, {}, {SC::DisplaySleep}, {}, {}, {}},
      {"cmd:display_sleep", {SC::DisplaySleep}, {}, {}, {}, {na}, {}},
      {"cmd:restart", {}, {SC::Restart}, {SC::Restart}, {}, {na}, {}},
      {"cmd:shutdown", {}, {}, {SC::ShutDown}, {}, {}, {}},
      {"cmd:toggle_dark_mode", {}, {}, {}, {DS::darkMode}, {"Dark appearance on"}, {}},
      {"cmd:toggle_hidden_files", {}, {}, {}, {DS::hiddenFiles}, {na}, {}},  // no such setting here
      {"cmd:reindex_files", {}, {}, {}, {}, {"Rebuilding file index in background…"}, {"reindexFiles"}},
      // Nobody answers the request; its text still shows.
      {"cmd:reload_apps", {}, {}, {}, {}, {"Rescanning apps…"}, {}},
      {"cmd:Sleep", {}, {}, {}, {}, {}, {}},  // letter case counts
      {"cmd:logout", {}, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.session.unavailable = c.unavailable;
    f.session.refused = c.refused;
    f.session.noLocker = c.noLocker;
    f.switches.state.erase(platform::DesktopSwitch::hiddenFiles);
    f.ex->execute("act:run_command", c.id);
    EXPECT_EQ(f.session.ran, c.ran) << c.id;
    EXPECT_EQ(f.switches.toggled, c.toggled) << c.id;
    EXPECT_EQ(f.toasts, c.toasts) << c.id;
    EXPECT_EQ(f.requests.log, c.log) << c.id;
  }
  Fixture zh;
  zh.english = false;
  zh.session.refused = {SC::LockScreen};
  zh.ex->execute("act:run_command", "cmd:lock_screen");
  EXPECT_EQ(zh.toasts, Args{"屏幕未锁定：系统拒绝了锁屏"});
}

TEST(ActionExecutor, EmptyTrashLeavesWhatALinkPointsTo) {
  Fixture f;
  const fs::path trash = f.root / "data/Trash";
  fs::create_directories(trash / "files/folder");
  fs::create_directories(trash / "info");
  std::ofstream(f.root / "keep.txt") << "precious";
  std::ofstream(trash / "files/old.txt") << "x";
  std::ofstream(trash / "files/folder/a.txt") << "x";
  std::ofstream(trash / "info/old.txt.trashinfo") << "[Trash Info]\n";
  fs::create_symlink(f.root / "keep.txt", trash / "files/keep.txt");
  f.workspace.trash = {trash.string()};
  f.ex->execute("act:run_command", "cmd:empty_trash");
  // The work runs off the main thread; its answer comes back through it.
  f.ex.reset();
  f.dispatcher.runPending();
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::is_empty(trash / "info"));
  EXPECT_TRUE(fs::exists(f.root / "keep.txt"));
  EXPECT_TRUE(f.toasts.empty());
}

TEST(ActionExecutor, ContentLinesGoToTheFirstEditorToolFound) {
  auto finder = [](Args installed) {
    return [installed](const std::string& command) -> std::string {
      for (const auto& i : installed)
        if (i == command) return "/opt/bin/" + command;
      return {};
    };
  };
  struct Case {
    Args installed;
    std::string target;
    std::optional<Args> argv;
  };
  const std::vector<Case> cases{
      {{"code"}, "/p/notes.md:42", Args{"/opt/bin/code", "-g", "/p/notes.md:42"}},
      // An earlier plain entry wins over a later -g one, and gets no -g.
      {{"code", "zed"}, "/p/notes.md:42", Args{"/opt/bin/zed", "/p/notes.md:42"}},
      {{"code", "code-insiders"}, "/p/a.txt:7", Args{"/opt/bin/code-insiders", "-g", "/p/a.txt:7"}},
      {{"zeditor", "trae"}, "/p/a.txt:7", Args{"/opt/bin/zeditor", "/p/a.txt:7"}},
      {{"cursor", "zed"}, "/p/a.txt:7", Args{"/opt/bin/cursor", "-g", "/p/a.txt:7"}},
      {{}, "/p/notes.md:42", std::nullopt},
      // Only absolute paths reach an editor.
      {{"code"}, "notes.md:42", std::nullopt},
      {{"code"}, "-rf:42", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ActionExecutor::editorCommandLine(c.target, finder(c.installed)), c.argv) << c.target;
  EXPECT_EQ(ActionExecutor::pathOfContentLine("/p/notes.md:42"), "/p/notes.md");
  EXPECT_EQ(ActionExecutor::pathOfContentLine("/p/a:b"), "/p/a:b");
  EXPECT_EQ(ActionExecutor::pathOfContentLine("/p/a.txt:"), "/p/a.txt:");
  EXPECT_EQ(ActionExecutor::pathOfContentLine("/p/x:1:2"), "/p/x:1");
}

// Tools on PATH that write down how they were started: a plain entry of
// the editor list (zed) and a later -g one (code), and the opener.
TEST(ActionExecutor, EditorToolsOnPathGetTheirOwnArgumentsElseTheFileOpensAlone) {
  tessarin::testing::launcherApp();
  kv::test_support::TempDir tmp("kv-editors");
  const fs::path bin = fs::path(tmp.path()) / "bin";
  const fs::path out = fs::path(tmp.path()) / "out";
  fs::create_directories(bin);
  fs::create_directories(out);
  for (const char* tool : {"zed", "code", "xdg-open"}) {
    const fs::path script = bin / tool;
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (out / tool).string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", bin.c_str(), 1);
  // Children run to their end, so each record is written when the call returns.
  platform::WorkspaceChildren children;
  children.spawn = [](const std::string& program, const Args& args, const std::string&) {
    return platform::runProcessToEnd(program, args, 10'000).ok();
  };
  children.watch = [](const std::string& program, const Args& args, std::function<void(int)> ended) {
    const auto r = platform::runProcessToEnd(program, args, 10'000);
    if (r.started) ended(r.exitCode);
    return r.started;
  };
  auto workspace = platform::makeFreedesktopWorkspace(platform::DesktopPaths{}, children);
  ActionExecutor::Environment env;
  env.workspace = workspace.get();
  ActionExecutor ex(env);
  auto record = [&](const char* tool) {
    std::ifstream in(out / tool);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(out / tool);
    return text;
  };
  const std::string file = (fs::path(tmp.path()) / "notes.md").string();
  ex.execute("act:open_content_line", file + ":42");
  EXPECT_EQ(record("zed"), file + ":42\n");
  EXPECT_EQ(record("code"), "");
  fs::remove(bin / "zed");
  ex.execute("act:open_content_line", file + ":42");
  EXPECT_EQ(record("code"), "-g\n" + file + ":42\n");
  fs::remove(bin / "code");
  ex.execute("act:open_content_line", file + ":42");
  EXPECT_EQ(record("xdg-open"), file + "\n");
  setenv("PATH", savedPath.c_str(), 1);
}

TEST(ActionExecutor, WorkspacesOpenThroughTheEditorsEntryElseByThemselves) {
  Fixture f;
  const std::string editor = f.entry("org.sample.Code.desktop", "Type=Application\nName=Code\nExec=code %F\n");
  const std::string noFiles = f.entry("org.sample.Bare.desktop", "Type=Application\nName=Bare\nExec=bare\n");
  struct Case {
    std::string target;
    std::vector<Launch> launched;
    Args opened;
  };
  const std::vector<Case> cases{
      {editor + "|/home/u/app", {{Args{"code", "/home/u/app"}, ""}}, {}},
      // Everything after the first bar is the project.
      {editor + "|/home/u/a|b", {{Args{"code", "/home/u/a|b"}, ""}}, {}},
      {"/nonexistent/editor.desktop|/home/u/app", {}, {"/home/u/app"}},
      {noFiles + "|/home/u/app", {}, {"/home/u/app"}},  // its entry takes no files
      {"/home/u/app", {}, {"/home/u/app"}},
      {editor + "|relative/app", {}, {}},  // never a relative path
  };
  for (const auto& c : cases) {
    f.workspace.launched.clear();
    f.workspace.opened.clear();
    f.ex->execute("act:open_workspace", c.target);
    EXPECT_EQ(f.workspace.launched, c.launched) << c.target;
    EXPECT_EQ(f.workspace.opened, c.opened) << c.target;
  }
}
