// Files the sources read from other programs' folders and our own records,
// each replaced by a FIFO, a folder or a link that leads nowhere: the read
// returns at once, and the log says once what was set aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/defaults_file.h"
#include "tessarin/services/app_scanner.h"
#include "tessarin/services/browser_scanner.h"
#include "tessarin/services/mouse_scroll_controller.h"
#include "tessarin/services/workspace_scanner.h"

using namespace tessarin;
using namespace tessarin::services;
using kv::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct Source {
  const char* name;
  const char* file;  // below the fixture folder: what is replaced
  std::function<void(const std::string& root)> read;
};

struct Kind {
  const char* name;
  std::function<void(const std::string& path)> make;
};

int linesNaming(const platform::MemoryLogSink& sink, const std::string& path) {
  int n = 0;
  for (const auto& r : sink.all())
    if (r.message.find("Set aside " + path + ":") != std::string::npos) ++n;
  return n;
}

}  // namespace

TEST(SpecialFiles, EverySourceSetsAsideWhatIsNotARegularFileAndSaysSoOnce) {
  const std::vector<Source> sources = {
      {"desktop entry", "apps/editor.desktop",
       [](const std::string& root) { scanDesktopApplications(AppScanOptions{{root + "/apps"}, "C", {}, "/usr/bin"}, {}); }},
      {"Chromium bookmarks", "chrome/Default/Bookmarks",
       [](const std::string& root) {
         collectBookmarks({{{"Chrome", BrowserSource::Family::Chromium, {root + "/chrome"}, {}}}, root + "/copies", ""});
       }},
      {"Gecko profile list", "firefox/profiles.ini",
       [](const std::string& root) {
         collectBookmarks({{{"Firefox", BrowserSource::Family::Gecko, {root + "/firefox"}, {}}}, root + "/copies", ""});
       }},
      {"Gecko places", "firefox/p1/places.sqlite",
       [](const std::string& root) {
         collectBookmarks({{{"Firefox", BrowserSource::Family::Gecko, {root + "/firefox"}, {}}}, root + "/copies", ""});
       }},
      {"VS Code state", "Code/User/globalStorage/state.vscdb",
       [](const std::string& root) { readVSCodeRecent(root + "/Code", {"VS Code", "code", ""}, 0, root + "/copies"); }},
      {"VS Code storage", "Code/User/globalStorage/storage.json",
       [](const std::string& root) { readVSCodeRecent(root + "/Code", {"VS Code", "code", ""}, 0, root + "/copies"); }},
      {"scroll record", "state/mouse-devices.json",
       [](const std::string& root) { FileDeviceRecordStore(root + "/state/mouse-devices.json").read(); }},
      {"settings", "config/defaults.conf",
       [](const std::string& root) {
         platform::openDefaultsFile(QString::fromStdString(root + "/config/defaults.conf"))->value("a");
       }},
  };
  const std::vector<Kind> kinds = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { fs::create_directory(p); }},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("gone", p.c_str()), 0); }},
  };
  auto sink = std::make_shared<platform::MemoryLogSink>();
  platform::setDefaultLogSink(sink);
  for (const auto& source : sources)
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(source.name) + " as a " + kind.name);
      const TempDir tmp("kv-special");
      const std::string file = tmp / source.file;
      fs::create_directories(fs::path(file).parent_path());
      fs::create_directories(tmp / "copies");
      kind.make(file);

      for (int scan = 0; scan < 2; ++scan) {
        std::promise<void> done;
        std::thread reader([&] {
          source.read(tmp.path());
          done.set_value();
        });
        const bool returned = done.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!returned) {
          // Lets a reader stuck on the FIFO go, so the test fails rather than hangs.
          const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
        reader.join();
        EXPECT_TRUE(returned) << "the read waited on the file";
      }
      EXPECT_EQ(linesNaming(*sink, file), 1) << "said once, over two scans";
    }
  platform::setDefaultLogSink(nullptr);
}
