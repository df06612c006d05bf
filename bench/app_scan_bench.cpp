// The application scan on a generated set of desktop entries (or on folders
// given to it), beside a bare walk of the same folders that lists every
// entry without reading any file: the difference is the cost of reading and
// parsing the entries. Also how long the main thread is held by a scan
// request (the scan itself runs on the scanner's worker).
//
//   app_scan_bench [--entries N] [--runs R] [--dirs DIR[:DIR...]]
//
// Figures are for a warm page cache (every variant runs once before timing).

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tessarin/services/app_scanner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Timing {
  double ms = 0;
  double cpuMs = 0;  // of the calling thread: what the work costs on a loaded machine too
  std::size_t count = 0;
};

double threadCpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Median of `runs` timed runs after one untimed warm-up run.
Timing measure(int runs, const std::function<std::size_t()>& fn) {
  Timing t;
  t.count = fn();
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const double c0 = threadCpuMs();
    t.count = fn();
    cpu.push_back(threadCpuMs() - c0);
    ms.push_back(ms_since(t0));
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  t.ms = ms[ms.size() / 2];
  t.cpuMs = cpu[cpu.size() / 2];
  return t;
}

const char* const kLocales[] = {"ar", "bg", "ca", "cs", "da", "de", "el", "en_GB", "es", "et", "eu", "fi", "fr",
                                "gl", "he", "hr", "hu", "id", "it", "ja", "ko", "lt", "nb", "nl", "pl", "pt",
                                "pt_BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "uk", "zh_CN", "zh_TW"};

// An entry of the usual size: names and comments in many languages, actions.
std::string entryText(std::size_t i, bool hidden) {
  std::string s = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  s += "Name=Application " + std::to_string(i) + "\n";
  for (const char* l : kLocales) s += std::string("Name[") + l + "]=Anwendung " + std::to_string(i) + " " + l + "\n";
  s += "GenericName=Tool\nComment=Does useful things with files and folders\n";
  for (const char* l : kLocales)
    s += std::string("Comment[") + l + "]=Macht nützliche Dinge mit Dateien und Ordnern (" + l + ")\n";
  s += "Exec=app" + std::to_string(i) + " %U\nIcon=app" + std::to_string(i) + "\nTerminal=false\n";
  s += "Categories=Utility;Development;\nKeywords=tool;files;folders;\nMimeType=text/plain;image/png;\n";
  s += "StartupNotify=true\nStartupWMClass=App" + std::to_string(i) + "\nActions=new-window;preferences;\n";
  if (hidden) s += "NoDisplay=true\n";
  s += "\n[Desktop Action new-window]\nName=New Window\nExec=app" + std::to_string(i) + " --new-window\n";
  s += "\n[Desktop Action preferences]\nName=Preferences\nExec=app" + std::to_string(i) + " --preferences\n";
  return s;
}

// 90 % in the system folder (some in a vendor sub-folder), 10 % in the
// user's, a few of those replacing system entries of the same id.
std::vector<std::string> generate(const std::string& root, std::size_t entries) {
  const std::string user = root + "/home/.local/share/applications";
  const std::string system = root + "/usr/share/applications";
  fs::create_directories(user);
  fs::create_directories(system + "/vendor");
  for (std::size_t i = 0; i < entries; ++i) {
    std::string path;
    if (i % 10 == 0) path = user + "/org.example.App" + std::to_string(i % 50 == 0 ? i + 1 : i) + ".desktop";
    else if (i % 20 == 1) path = system + "/vendor/app" + std::to_string(i) + ".desktop";
    else path = system + "/org.example.App" + std::to_string(i) + ".desktop";
    std::ofstream(path) << entryText(i, i % 25 == 3);
  }
  return {user, system};
}

std::size_t bareWalk(const std::string& dir, int depth) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::size_t n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ++n;
    if (depth < 2 && e->d_type == DT_DIR) n += bareWalk(dir + "/" + e->d_name, depth + 1);
  }
  ::closedir(d);
  return n;
}

// The main thread of the benchmark: posted work waits until runPending().
class BenchDispatcher final : public tessarin::platform::MainDispatcher {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  std::unique_ptr<tessarin::platform::Timer> createTimer() override { return nullptr; }
  const tessarin::platform::Clock& clock() const override { return tessarin::platform::steadyClock(); }
  void runPending() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(queue_);
    }
    for (auto& fn : work) fn();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
};

class NoRunningApps final : public tessarin::platform::Workspace {
 public:
  bool isAvailable() const override { return true; }
  std::vector<tessarin::platform::RunningApplication> runningApplications() const override { return {}; }
  int observeLaunchesAndTerminations(std::function<void()>) override { return 0; }
  void removeObserver(int) override {}
  bool openUrl(const std::string&, tessarin::platform::OpenDone) override { return false; }
  bool openPath(const std::string&, tessarin::platform::OpenDone) override { return false; }
  bool revealPath(const std::string&, tessarin::platform::OpenDone) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t want = 2000;
  int runs = 9;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) {
      want = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dirs" && i + 1 < argc) {
      std::string list = argv[++i];
      for (std::size_t start = 0; start <= list.size();) {
        const auto colon = list.find(':', start);
        dirs.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--entries N] [--runs R] [--dirs DIR[:DIR...]]\n", argv[0]);
      return 2;
    }
  }
  std::string root;
  if (dirs.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kv-app-scan-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    root = tmpl;
    dirs = generate(root, want);
    std::printf("generated %zu desktop entries in %s\n", want, root.c_str());
  }

  using namespace tessarin;
  services::AppScanOptions options{dirs, "de_DE.UTF-8", {"GNOME"}, "/usr/local/bin:/usr/bin:/bin"};
  const Timing walk = measure(runs, [&] {
    std::size_t n = 0;
    for (const auto& d : dirs) n += bareWalk(d, 0);
    return n;
  });
  const Timing scan = measure(runs, [&] { return services::scanDesktopApplications(options, {}).size(); });

  // Through the scanner: the request on the "main thread", the scan on its
  // worker, the completion back on the main thread.
  BenchDispatcher main;
  NoRunningApps workspace;
  services::DesktopAppScanner scanner(main, workspace, options);
  std::vector<double> requestMs;
  const Timing viaWorker = measure(runs, [&] {
    std::size_t got = 0;
    const auto t0 = Clock::now();
    scanner.scanApps([&](std::vector<AppRecord> list) { got = list.size(); });
    requestMs.push_back(ms_since(t0));
    scanner.waitIdle();
    main.runPending();
    return got;
  });
  std::sort(requestMs.begin(), requestMs.end());

  std::printf("\napplication scan (warm cache, median of %d runs)\n", runs);
  std::printf("  %-40s %6zu entries  %8.2f ms\n", "bare walk (list folders, read nothing)", walk.count, walk.ms);
  std::printf("  %-40s %6zu apps     %8.2f ms  (cpu %.2f ms)\n", "scan (read and parse every entry)", scan.count,
              scan.ms, scan.cpuMs);
  std::printf("  %-40s %6zu apps     %8.2f ms\n", "scan through the scanner's worker", viaWorker.count,
              viaWorker.ms);
  std::printf("  %-40s                 %8.3f ms\n", "main thread held by the request", requestMs[requestMs.size() / 2]);
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) std::printf("load average (1 min) %.1f on %ld cores\n", load[0], ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("ratio scan / bare walk  %.1f\n", walk.ms > 0 ? scan.ms / walk.ms : 0.0);
  std::printf("goal: scan under 100 ms warm, off the main thread: %s\n",
              scan.ms < 100 && viaWorker.ms < 100 ? "met" : "NOT met");

  if (!root.empty()) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
