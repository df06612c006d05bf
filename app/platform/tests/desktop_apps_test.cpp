// Naming windows by desktop entry: which entry a WM_CLASS belongs to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/desktop_apps.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

namespace {
void entry(const std::string& dir, const std::string& file, const std::string& name, const std::string& wmClass = "",
           const std::string& type = "Application") {
  fs::create_directories(fs::path(dir + "/" + file).parent_path());
  std::ofstream out(dir + "/" + file);
  out << "[Desktop Entry]\nType=" << type << "\nName=" << name << "\nExec=x\n";
  if (!wmClass.empty()) out << "StartupWMClass=" << wmClass << "\n";
}
}  // namespace

TEST(DesktopAppIndex, WindowClassesNameEntriesByStartupClassThenIdThenLastIdPart) {
  kv::test_support::TempDir tmp;
  const std::string user = tmp.path() + "/user", system = tmp.path() + "/system";
  entry(system, "debian-xterm.desktop", "XTerm", "XTerm");
  entry(system, "org.gnome.TextEditor.desktop", "Text Editor");
  entry(system, "firefox-esr.desktop", "Firefox ESR", "firefox-esr");
  entry(system, "kde/konsole.desktop", "Konsole");
  entry(system, "link.desktop", "A Link", "Linked", "Link");
  entry(system, "gimp.desktop", "GIMP (system)");
  entry(user, "gimp.desktop", "GIMP (mine)");
  DesktopAppIndex index({user, system});

  struct Case {
    const char* instance;
    const char* klass;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"xterm", "XTerm", "debian-xterm"},
      {"xterm", "xterm", "debian-xterm"},                   // case ignored
      {"gnome-text-editor", "TextEditor", "org.gnome.TextEditor"},  // last part of the id
      {"Navigator", "firefox-esr", "firefox-esr"},
      {"kde-konsole", "Something", "kde-konsole"},          // the instance when the class names nothing
      {"", "Linked", std::nullopt},                         // links are no applications
      {"gimp", "Gimp", "gimp"},
      {"xmessage", "Xmessage", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto app = index.forWindowClass(c.instance, c.klass);
    EXPECT_EQ(app ? std::optional<std::string>(app->id) : std::nullopt, c.id) << c.instance << "." << c.klass;
  }
  const auto gimp = index.forWindowClass("gimp", "Gimp");
  ASSERT_TRUE(gimp);
  EXPECT_EQ(gimp->name, "GIMP (mine)");  // the user's entry wins
  EXPECT_EQ(gimp->path, user + "/gimp.desktop");
}

TEST(DesktopAppIndex, AnInstalledEntryIsSeenWithoutRestarting) {
  kv::test_support::TempDir tmp;
  const std::string dir = tmp.path() + "/applications";
  fs::create_directories(dir);
  DesktopAppIndex index({dir});
  EXPECT_FALSE(index.forWindowClass("editor", "Editor"));
  entry(dir, "org.example.Editor.desktop", "Editor", "Editor");
  // Folder times can be coarse: make sure this change shows in them.
  fs::last_write_time(dir, fs::file_time_type::clock::now() + std::chrono::seconds(2));
  const auto app = index.forWindowClass("editor", "Editor");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->id, "org.example.Editor");
}
