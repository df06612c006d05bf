// Window model speed on a real X server (run it under scripts/with-x11.sh):
// reading 100 and 300 managed windows with every request of a batch sent
// before the first reply is read, against one round trip per window; a
// whole cache rebuild; and a warm listing, as the launcher's window scope and
// the switcher ask for it. Goals: a rebuild well under 10 ms, a listing
// under 1 ms.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <chrono>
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
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    n = scene->perWindow->readClientWindows().windows.size();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // The same question asked in one batch, for the ratio.
  const int rounds = 20;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(scene->batched->readClientWindows());
  const double batched = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
  state.counters["windows"] = static_cast<double>(n);
  state.counters["x_slower_than_batched"] = total / static_cast<double>(state.iterations()) / batched;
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
  delete scene;
  benchmark::Shutdown();
  return 0;
}
