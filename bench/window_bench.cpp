// Window model speed on a real X server (run it under scripts/with-x11.sh):
// reading 100 and 300 managed windows with every request of a batch sent
// before the first reply is read, against one round trip per window; a
// whole cache rebuild; and a warm listing, as the launcher's window scope and
// the switcher ask for it. Goals: a rebuild well under 10 ms (CPU and wall),
// a listing under 1 ms. After the benchmarks a table puts both ways of
// reading and the rebuild side by side, wall and CPU time of this process
// (the X server's own work is in the wall time only), from rounds taken in
// turns so that both ways see the same server.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/own_windows.h"
#include "tessarin/windows/ewmh_window_engine.h"

namespace pf = tessarin::platform;
using tessarin::windows::EwmhWindowEngine;

namespace {

constexpr int kClasses = 20;

// Another program's windows, on a connection of its own.
class Windows {
 public:
  Windows() {
    c_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    visual_ = s->root_visual;
    netName_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    netPid_ = atom("_NET_WM_PID");
  }
  ~Windows() {
    clear();
    xcb_disconnect(c_);
  }
  void make(int n) {
    clear();
    for (int i = 0; i < n; ++i) {
      const xcb_window_t w = xcb_generate_id(c_);
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, (i * 7) % 900, (i * 5) % 600, 400, 300, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, 0, nullptr);
      const std::string title = "Document " + std::to_string(i) + " — Application " + std::to_string(i % kClasses);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netName_, utf8_, 8, title.size(), title.data());
      const std::string cls = "app" + std::to_string(i % kClasses) + '\0' + "App" + std::to_string(i % kClasses) + '\0';
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, cls.size(), cls.data());
      const std::uint32_t pid = 3'000'000 + static_cast<std::uint32_t>(i % kClasses);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netPid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_map_window(c_, w);
      windows_.push_back(w);
    }
    xcb_flush(c_);
  }
  void clear() {
    for (auto w : windows_) xcb_destroy_window(c_, w);
    windows_.clear();
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_visualid_t visual_;
  xcb_atom_t netName_, utf8_, netPid_;
  std::vector<xcb_window_t> windows_;
};

struct Scene {
  std::string appsDir;
  std::shared_ptr<pf::DesktopAppIndex> apps;
  std::unique_ptr<pf::WindowServer> batched, perWindow;
  std::unique_ptr<pf::MainDispatcher> dispatcher = pf::makeQtDispatcher();
  tessarin::windows::NullOwnWindows own;
  std::unique_ptr<EwmhWindowEngine> engine;
  Windows windows;
  int current = -1;

  Scene() {
    appsDir = (std::filesystem::temp_directory_path() / ("kv-window-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(appsDir);
    for (int i = 0; i < kClasses; ++i)
      std::ofstream(appsDir + "/org.example.App" + std::to_string(i) + ".desktop")
          << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nExec=app\nStartupWMClass=App" << i
          << "\n";
    apps = std::make_shared<pf::DesktopAppIndex>(std::vector<std::string>{appsDir});
    batched = pf::makeX11WindowServer();
    perWindow = pf::makeX11WindowServer({.perWindowRoundTrips = true});
  }
  ~Scene() {
    engine.reset();
    std::filesystem::remove_all(appsDir);
  }
  // Exactly n of our windows managed, and an engine that has seen them.
  bool ensure(int n) {
    if (current == n) return true;
    windows.make(n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (batched->readDesktopState().stacking.size() != static_cast<std::size_t>(n)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.reset();
    tessarin::windows::WindowEngineConfig config;
    config.apps = apps;
    engine = std::make_unique<EwmhWindowEngine>(*batched, *dispatcher, own, pf::Logger("com.tessarin.app", "bench"),
                                                config);
    engine->drainWorker();
    current = n;
    return true;
  }
};

Scene* scene = nullptr;

void readBatched(benchmark::State& state) {
  if (!scene->ensure(static_cast<int>(state.range(0)))) return state.SkipWithError("windows not managed");
  std::size_t n = 0;
  for (auto _ : state) n = scene->batched->readClientWindows().windows.size();
  state.counters["windows"] = static_cast<double>(n);
}

void readPerWindow(benchmark::State& state) {
  if (!scene->ensure(static_cast<int>(state.range(0)))) return state.SkipWithError("windows not managed");
  std::size_t n = 0;
  for (auto _ : state) n = scene->perWindow->readClientWindows().windows.size();
  state.counters["windows"] = static_cast<double>(n);
}

void rebuild(benchmark::State& state) {
  if (!scene->ensure(static_cast<int>(state.range(0)))) return state.SkipWithError("windows not managed");
  for (auto _ : state) scene->engine->rebuildWindowCache();
  state.counters["cached"] = static_cast<double>(scene->engine->cachedWindows().size());
}

void listWarm(benchmark::State& state) {
  if (!scene->ensure(static_cast<int>(state.range(0)))) return state.SkipWithError("windows not managed");
  scene->engine->listWindows(std::nullopt, true, false);
  std::size_t n = 0;
  for (auto _ : state) n = scene->engine->listWindows(std::nullopt, true, false).size();
  state.counters["listed"] = static_cast<double>(n);
}

// Wall and CPU time (this process, all threads) of one call, in ms.
struct Cost {
  double wallMs = 0, cpuMs = 0;
};

double cpuNowMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class Fn>
Cost once(Fn&& fn) {
  const double c0 = cpuNowMs();
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return {wall, cpuNowMs() - c0};
}

// The three ways side by side: `rounds` turns of each, in turns; medians.
void sideBySide(int rounds) {
  std::printf("\n%-8s %-28s %10s %10s %12s %12s\n", "windows", "what", "wall ms", "CPU ms", "wall ratio",
              "CPU ratio");
  for (int n : {100, 300}) {
    if (!scene->ensure(n)) {
      std::printf("%-8d windows not managed\n", n);
      continue;
    }
    std::vector<Cost> batched, perWindow, rebuilt;
    for (int i = 0; i < rounds; ++i) {
      batched.push_back(once([] { benchmark::DoNotOptimize(scene->batched->readClientWindows()); }));
      perWindow.push_back(once([] { benchmark::DoNotOptimize(scene->perWindow->readClientWindows()); }));
      rebuilt.push_back(once([] { scene->engine->rebuildWindowCache(); }));
    }
    auto median = [](std::vector<Cost> v, double Cost::*field) {
      std::sort(v.begin(), v.end(), [&](const Cost& a, const Cost& b) { return a.*field < b.*field; });
      return v[v.size() / 2].*field;
    };
    const double bw = median(batched, &Cost::wallMs), bc = median(batched, &Cost::cpuMs);
    const double pw = median(perWindow, &Cost::wallMs), pc = median(perWindow, &Cost::cpuMs);
    std::printf("%-8d %-28s %10.2f %10.2f %12s %12s\n", n, "read, batched", bw, bc, "1.0x", "1.0x");
    std::printf("%-8d %-28s %10.2f %10.2f %11.1fx %11.1fx\n", n, "read, a round trip a window", pw, pc, pw / bw,
                pc / bc);
    std::printf("%-8d %-28s %10.2f %10.2f %12s %12s\n", n, "cache rebuild (batched)", median(rebuilt, &Cost::wallMs),
                median(rebuilt, &Cost::cpuMs), "", "");
  }
}

}  // namespace

BENCHMARK(readBatched)->Name("read_windows/batched")->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(readPerWindow)->Name("read_windows/round_trip_per_window")->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuild)->Name("rebuild_window_cache")->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(listWarm)->Name("list_windows/warm")->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::cerr << "window_bench needs an X server with a window manager: run it under scripts/with-x11.sh\n";
    return 2;
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  scene = new Scene;
  if (!scene->batched->isAvailable()) {
    std::cerr << "no X display\n";
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  sideBySide(41);
  delete scene;
  benchmark::Shutdown();
  return 0;
}
