// Naming windows by desktop entry: which entry a WM_CLASS belongs to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <future>
#include <atomic>
#include <thread>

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

// A window's instance and class, and the entry it belongs to (none: no application).
struct WindowCase {
  const char* instance;
  const char* klass;
  std::optional<std::string> id;
};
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
  index.waitForReads();

  const WindowCase cases[] = {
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

// An entry that names no window class still names the windows of the
// program its Exec line runs.
TEST(DesktopAppIndex, WindowsOfAProgramNameTheEntryThatRunsIt) {
  kv::test_support::TempDir tmp;
  const std::string dir = tmp.path() + "/applications";
  auto app = [&](const std::string& file, const std::string& exec, const std::string& extra = "") {
    fs::create_directories(dir);
    std::ofstream(dir + "/" + file) << "[Desktop Entry]\nType=Application\nName=" << file << "\nExec=" << exec
                                    << "\n" << extra;
  };
  app("org.gnome.seahorse.Application.desktop", "seahorse");
  app("com.example.Vault.desktop", "env GDK_BACKEND=x11 -u NO_AT_BRIDGE /opt/vault/bin/vaultd --locked %U");
  app("org.example.Writer.desktop", "\"/opt/Writer App/bin/scribe\" %F");
  app("org.example.Chat.desktop", "flatpak run org.example.Chat");
  app("org.example.Maps.desktop", "flatpak run org.example.Maps");
  app("gimp.desktop", "gimp-2.10 %U");
  app("org.example.GimpLauncher.desktop", "gimp");
  app("broken.desktop", "\"unbalanced");
  DesktopAppIndex index({dir});
  index.waitForReads();

  const WindowCase cases[] = {
      {"seahorse", "Seahorse", "org.gnome.seahorse.Application"},
      {"vaultd", "Vaultd", "com.example.Vault"},  // past env, its settings and options
      {"scribe", "Scribe", "org.example.Writer"},
      {"flatpak", "Flatpak", std::nullopt},       // the wrapper names none of its entries
      {"gimp", "Gimp", "gimp"},                   // an entry's id comes before another's program
      {"unbalanced", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = index.forWindowClass(c.instance, c.klass);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.instance << "." << c.klass;
  }
  const auto program = index.forProgram("seahorse");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->id, "org.gnome.seahorse.Application");
}

// The program behind wrappers names its entry: Flatpak's command, env's
// split string, an interpreter's script. A shell or interpreter names none,
// nor does an id's generic last part. Entries of one application running one
// program still name it; only different applications sharing it name none.
TEST(DesktopAppIndex, ProgramsBehindWrappersAndEntriesSharingOne) {
  kv::test_support::TempDir tmp;
  const std::string user = tmp.path() + "/user", system = tmp.path() + "/system";
  auto app = [&](const std::string& dir, const std::string& file, const std::string& exec,
                 const std::string& extra = "") {
    fs::create_directories(dir);
    std::ofstream(dir + "/" + file) << "[Desktop Entry]\nType=Application\nName=" << file << "\nExec=" << exec
                                    << "\n" << extra;
  };
  app(system, "org.gnome.seahorse.Application.desktop",
      "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=seahorse --file-forwarding "
      "org.gnome.seahorse.Application @@u %U @@",
      "X-Flatpak=org.gnome.seahorse.Application\n");
  app(system, "com.example.Notes.desktop", "flatpak run --command /app/bin/notes-app com.example.Notes");
  app(system, "net.vault.Keeper.desktop", "vaultkeeper %U", "Icon=vaultkeeper\n");
  app(system, "vaultkeeper-url-handler.desktop", "vaultkeeper --url %u", "NoDisplay=true\n");
  app(user, "org.example.Editor.desktop", "scribe %F", "Icon=scribe\n");
  app(system, "org.example.EditorNewWindow.desktop", "/usr/bin/scribe --new-window", "Icon=scribe\n");
  app(system, "org.example.WebMail.desktop", "webshell --app=mail", "Icon=mail\n");
  app(system, "org.example.WebCalendar.desktop", "webshell --app=calendar", "Icon=calendar\n");
  app(system, "com.example.Safe.desktop", "env -S \"safed --locked\" %U");
  app(system, "org.example.Tray.desktop", "sh -c \"sleep 2; exec traytool\"");
  app(system, "org.example.Diff.desktop", "/usr/bin/python3 /usr/bin/differ %F");
  DesktopAppIndex index({user, system});
  index.waitForReads();

  const WindowCase cases[] = {
      {"seahorse", "Seahorse", "org.gnome.seahorse.Application"},  // --command=
      {"notes-app", "Notes-app", "com.example.Notes"},             // --command PATH
      {"", "Application", std::nullopt},                           // a generic last part
      {"vaultkeeper", "VaultKeeper", "net.vault.Keeper"},          // its URL handler is the same application
      {"scribe", "Scribe", "org.example.Editor"},                  // same icon: one application, the user's entry
      {"webshell", "Webshell", std::nullopt},                      // two applications run through one program
      {"safed", "Safed", "com.example.Safe"},                      // env -S "prog ..."
      {"sh", "Sh", std::nullopt},
      {"differ", "Differ", "org.example.Diff"},                    // the interpreter's script
      {"python3", "Python3", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = index.forWindowClass(c.instance, c.klass);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.instance << "." << c.klass;
  }
  // A process's name (a window with no class of its own) goes the same way.
  const std::pair<const char*, std::optional<std::string>> programs[] = {
      {"seahorse", "org.gnome.seahorse.Application"},
      {"vaultkeeper", "net.vault.Keeper"},
      {"sh", std::nullopt},
      {"python3", std::nullopt},
  };
  for (const auto& [program, id] : programs) {
    const auto found = index.forProgram(program);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, id) << program;
  }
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
  (void)index.forWindowClass("editor", "Editor");
  index.waitForReads();
  const auto app = index.forWindowClass("editor", "Editor");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->id, "org.example.Editor");
}

// A look-up on the main thread answers from the table at hand and leaves
// reading the folders to a worker; other threads read at once.
TEST(DesktopAppIndex, TheMainThreadNeverReadsTheFolders) {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  ASSERT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());
  kv::test_support::TempDir tmp;
  const std::string dir = tmp.path() + "/applications";
  entry(dir, "first.desktop", "First");
  // Reads the folder's file names into ids, noting the threads that read; a
  // read off the main thread can be held until the test lets it finish.
  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> readsOnMain{0};
  std::atomic<bool> hold{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  DesktopAppIndex index({dir}, [&](const std::vector<std::string>& dirs) {
    if (std::this_thread::get_id() == mainThread) ++readsOnMain;
    else if (hold) released.wait_for(std::chrono::seconds(20));  // bounded: a lost release fails, not hangs
    auto table = std::make_shared<DesktopAppIndex::Table>();
    for (const auto& file : fs::directory_iterator(dirs.front())) {
      const std::string id = file.path().stem().string();
      table->byId.emplace(id, DesktopApp{id, id, file.path().string(), {}});
    }
    return std::shared_ptr<const DesktopAppIndex::Table>(table);
  });
  index.waitForReads();
  EXPECT_TRUE(index.forWindowClass("first", "First"));

  auto install = [&](const char* file, const char* appName, int secondsAhead) {
    entry(dir, file, appName);
    fs::last_write_time(dir, fs::file_time_type::clock::now() + std::chrono::seconds(secondsAhead));
  };
  // While the worker reads, the main thread goes on with the table it has.
  hold = true;
  install("second.desktop", "Second", 2);
  EXPECT_FALSE(index.forWindowClass("second", "Second"));
  EXPECT_TRUE(index.forWindowClass("first", "First"));
  release.set_value();
  index.waitForReads();
  EXPECT_TRUE(index.forWindowClass("second", "Second"));

  install("third.desktop", "Third", 4);
  std::optional<DesktopApp> third;
  std::thread([&] { third = index.forWindowClass("third", "Third"); }).join();
  EXPECT_TRUE(third);
  EXPECT_EQ(readsOnMain, 0);
}

// A view that names installed applications (the settings window's list of
// excluded applications) never waits for the first read on the main thread:
// it gets the table at hand at once and hears when the read has ended; a
// worker that asks for the table once read gets the entries.
TEST(DesktopAppIndex, TheFirstReadIsAwaitedOnlyOffTheMainThread) {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  kv::test_support::TempDir tmp;
  const std::string dir = tmp.path() + "/applications";
  entry(dir, "org.example.Game.desktop", "Star Game");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> readEnded{false};
  DesktopAppIndex index({dir}, [released](const std::vector<std::string>&) {
    // Bounded: a main thread that waited is seen to have waited.
    released.wait_for(std::chrono::seconds(20));
    auto table = std::make_shared<DesktopAppIndex::Table>();
    table->byId.emplace("org.example.game", DesktopApp{"org.example.Game", "Star Game", "", {}});
    return std::shared_ptr<const DesktopAppIndex::Table>(table);
  });
  std::promise<void> announced;
  index.whenRead([&] {
    readEnded = true;
    announced.set_value();
  });
  EXPECT_TRUE(index.tableOnceRead()->byId.empty());
  EXPECT_FALSE(readEnded) << "the main thread waited for the read";
  std::shared_ptr<const DesktopAppIndex::Table> onWorker;
  std::thread worker([&] { onWorker = index.tableOnceRead(); });
  release.set_value();
  worker.join();
  ASSERT_EQ(announced.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(onWorker->byId.count("org.example.game"), 1u);
  EXPECT_EQ(index.table()->byId.count("org.example.game"), 1u);
  // Once read, a later listener hears it at once.
  bool toldAtOnce = false;
  index.whenRead([&] { toldAtOnce = true; });
  EXPECT_TRUE(toldAtOnce);
}

// Entries are read as deep as the application scan reads them, two folders
// down; deeper ones are not, and a folder tree too deep for a path does not
// stop the rest.
TEST(DesktopAppIndex, EntriesTwoFoldersDownAndNoDeeper) {
  kv::test_support::TempDir tmp;
  const std::string dir = tmp.path() + "/applications";
  entry(dir, "kde/konsole.desktop", "Konsole");
  entry(dir, "wine/Programs/game.desktop", "Game");
  entry(dir, "a/b/c/deep.desktop", "Deep");
  std::string deep = dir + "/z";
  for (int i = 0; i < 300; ++i) deep += "/" + std::string(20, 'd');
  std::error_code ec;
  fs::create_directories(deep, ec);  // may stop at the length limit: deep enough
  entry(dir, "zz.desktop", "Last");
  DesktopAppIndex index({dir});
  index.waitForReads();
  EXPECT_TRUE(index.forWindowClass("kde-konsole", ""));
  EXPECT_TRUE(index.forWindowClass("zz", ""));
  EXPECT_TRUE(index.forWindowClass("wine-programs-game", ""));
  EXPECT_FALSE(index.forWindowClass("a-b-c-deep", ""));
}
