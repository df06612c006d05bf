#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/desktop_entry.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

using Args = std::vector<std::string>;

TEST(DesktopEntry, ExecLinesBecomeArgumentLists) {
  ExecContext ctx;
  ctx.files = {"/home/u/a b.txt", "/home/u/c.txt"};
  ctx.urls = {"https://example.org/x?y=1"};
  ctx.name = "Text Editor";
  ctx.icon = "accessories-text-editor";
  ctx.desktopFile = "/usr/share/applications/editor.desktop";
  ExecContext none;
  struct Case {
    const char* exec;
    const ExecContext* ctx;
    std::optional<Args> expected;
  };
  const std::vector<Case> cases{
      {"gedit %U", &none, Args{"gedit"}},
      {"gedit %F", &ctx, Args{"gedit", "/home/u/a b.txt", "/home/u/c.txt"}},
      {"gedit %f", &ctx, Args{"gedit", "/home/u/a b.txt"}},
      {"gedit --new-window %u", &ctx, Args{"gedit", "--new-window", "https://example.org/x?y=1"}},
      {"viewer --file=%f", &ctx, Args{"viewer", "--file=/home/u/a b.txt"}},
      // Only the first file or URL code counts.
      {"app %f %F", &ctx, Args{"app", "/home/u/a b.txt"}},
      {"app %i %c %k", &ctx,
       Args{"app", "--icon", "accessories-text-editor", "Text Editor", "/usr/share/applications/editor.desktop"}},
      {"app %i", &none, Args{"app"}},
      {"app 100%%", &none, Args{"app", "100%"}},
      {"app %d %D %n %N %v %m", &none, Args{"app"}},
      {"\"/opt/My App/bin/app\" --flag", &none, Args{"/opt/My App/bin/app", "--flag"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"", &none, Args{"sh", "-c", "echo \"hi\" $HOME \\ `x`"}},
      // Field codes inside quotes stay as they are; "%%" is "%" there too.
      {"app \"%f\"", &ctx, Args{"app", "%f"}},
      {"\"/opt/100%% done/app\" \"50%%%f\"", &ctx, Args{"/opt/100% done/app", "50%%f"}},
      {"  app   a\tb  ", &none, Args{"app", "a", "b"}},
      // A file name with shell syntax is one argument, never interpreted.
      {"app %f", nullptr, Args{"app", "; rm -rf ~ $(x)"}},
      {"app \"unbalanced", &none, std::nullopt},
      {"app %z", &none, std::nullopt},
      {"app %", &none, std::nullopt},
      {"", &none, std::nullopt},
      {"%f", &none, std::nullopt},
  };
  ExecContext hostile;
  hostile.files = {"; rm -rf ~ $(x)"};
  for (const auto& c : cases) {
    EXPECT_EQ(expandExec(c.exec, c.ctx ? *c.ctx : hostile), c.expected) << c.exec;
  }
}

TEST(DesktopEntry, ParsesTheMainGroupOnly) {
  auto e = parseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
      "Exec=nautilus --new-window %U\nIcon = org.gnome.Nautilus \nTerminal=false\nStartupWMClass=org.gnome.Nautilus\n"
      "Path=/tmp/with\\sspace\n\n[Desktop Action new-window]\nExec=evil\nName=Other\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "Application");
  EXPECT_EQ(e->name, "Files");
  EXPECT_EQ(e->exec, "nautilus --new-window %U");
  EXPECT_EQ(e->icon, "org.gnome.Nautilus");
  EXPECT_EQ(e->startupWmClass, "org.gnome.Nautilus");
  EXPECT_EQ(e->workingDir, "/tmp/with space");
  EXPECT_FALSE(e->terminal);
  EXPECT_FALSE(parseDesktopEntry("[Other]\nExec=x\n"));
}

TEST(DesktopEntry, DesktopFileIdsFollowTheApplicationFolders) {
  const kv::test_support::TempDir tmp("kv-desktop");
  const fs::path root = tmp.path();
  const std::vector<std::string> dirs{(root / "user/applications").string(), (root / "sys/applications").string()};
  fs::create_directories(root / "user/applications");
  fs::create_directories(root / "sys/applications/kde");
  std::ofstream(root / "sys/applications/kde/konsole.desktop") << "[Desktop Entry]\n";
  std::ofstream(root / "sys/applications/org.example.App.desktop") << "[Desktop Entry]\n";
  std::ofstream(root / "user/applications/org.example.App.desktop") << "[Desktop Entry]\n";

  EXPECT_EQ(desktopFileId((root / "sys/applications/kde/konsole.desktop").string(), dirs), "kde-konsole");
  EXPECT_EQ(desktopFileId((root / "sys/applications/org.example.App.desktop").string(), dirs), "org.example.App");
  EXPECT_EQ(desktopFileId((root / "elsewhere/org.example.App.desktop").string(), dirs), "");
  EXPECT_EQ(desktopFileId((root / "sys/applications/../x.desktop").string(), dirs), "");
  EXPECT_EQ(desktopFileId((root / "sys/applications/readme.txt").string(), dirs), "");
  // The user's folder comes first.
  EXPECT_EQ(findDesktopFile("org.example.App", dirs), (root / "user/applications/org.example.App.desktop").string());
  EXPECT_EQ(findDesktopFile("kde-konsole", dirs), (root / "sys/applications/kde/konsole.desktop").string());
  EXPECT_EQ(findDesktopFile("../sys/applications/org.example.App", dirs), "");
  EXPECT_EQ(findDesktopFile("missing", dirs), "");
}
