#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/launcher/action_executor.h"
#include "tessarin/platform/testing/fakes.h"

using namespace tessarin;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Launch = platform::FakeWorkspace::Launch;

namespace {

// The requests the executor hands on, in the words the tests compare.
struct Requests final : ActionRequests {
  void toast(const std::string& t) override {
    if (toasting) toasts.push_back(t);
  }
  void pasteboardWrittenBySelf() override { ++ownWrites; }
  void windowCommand(const std::string& a) override { log.push_back("window(" + a + ")"); }
  void applyWindowLayout(const std::string& a) override { log.push_back("layout(" + a + ")"); }
  void pastePlainText(const std::string& a) override { log.push_back("paste(" + a + ")"); }
  void fillQuery(const std::string& a) override { log.push_back("fill(" + a + ")"); }
  void resetFrecency() override { log.push_back("resetFrecency"); }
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
  platform::FakeDispatcher dispatcher;
  Requests requests;
  std::vector<std::string>& toasts = requests.toasts;
  int& ownWrites = requests.ownWrites;
  std::unique_ptr<ActionExecutor> ex;

  Fixture() {
    fs::create_directories(root / "applications");
    ActionExecutor::Environment env;
    env.workspace = &workspace;
    env.clipboard = &clipboard;
    env.session = &session;
    env.dispatcher = &dispatcher;
    env.applicationDirs = {(root / "applications").string()};
    env.english = [] { return true; };
    env.requests = &requests;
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

  f.ex->execute("act:open", editor);
  f.ex->execute("act:open", console);
  f.ex->execute("act:open", broken);
  f.ex->execute("act:open", gone);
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

TEST(ActionExecutor, OnlyWebMailAndOwnLinksOpen) {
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
           {"tessarin://open?page=general", true, false},
           {"file:///etc/passwd", false, true},
           {"javascript:alert(1)", false, true},
           {"ftp://example.org/x", false, true},
           {"x-apple.systempreferences:com.apple.preference.security", false, true},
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
      EXPECT_EQ(f.toasts.front(), "Only web, mail and Tessarin links can be opened");
    }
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
  f.ex->execute("act:run_command", "win:left_half");
  f.ex->execute("act:run_command", "layout:abc");
  f.ex->execute("act:run_command", "cmd:reset_frecency");
  f.ex->execute("act:run_command", "cmd:sleep");
  f.ex->execute("act:run_command", "cmd:toggle_dark_mode");  // nothing here for it
  f.ex->execute("act:focus_window", "123:456");
  for (const char* bad : {"123", "abc:456", "1:2:3", ":4", "-1:4", "99999999999:1"}) f.ex->execute("act:focus_window", bad);
  f.ex->execute("act:unknown", "x");
  EXPECT_EQ(f.requests.log, (Args{"window(win:left_half)", "layout(abc)", "resetFrecency", "focus(123,456)"}));
  EXPECT_EQ(f.session.ran, std::vector<platform::SessionCommand>{platform::SessionCommand::Sleep});
  EXPECT_EQ(f.toasts, Args{"This command is not available on this system"});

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
