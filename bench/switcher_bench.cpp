// The window switcher's costs: one key decision of the tap (every key of
// the desktop passes it during a session), and a trigger key to a painted
// panel of 30 windows (the goal: within one 16.7 ms frame after the panel is
// revealed). Runs offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/switcher_bench
#include <benchmark/benchmark.h>

#include <QPixmap>
#include <chrono>

#include "switcher_test_support.h"
#include "tessarin/windows/switcher_keys.h"

using namespace tessarin;
using namespace tessarin::switcher;
using namespace tessarin::testing;
namespace k = switcher_keys;

namespace {

void BM_TapDecision(benchmark::State& state) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> passthrough{
      {40, 0x0900}, {8, 0x0900}, {3, 0x0900}, {1, 0x0900}, {9, 0x1800}, {13, 0x1800}};
  SwitcherTapSnapshot s;
  s.enabled = true;
  s.passthroughHotkeys = &passthrough;
  const std::vector<std::pair<bool, SwitcherKeyEvent>> events{
      {false, {SwitcherKeyEvent::Type::keyDown, 0, 0}},        // typing, no session
      {false, {SwitcherKeyEvent::Type::keyUp, 0, 0}},
      {false, {SwitcherKeyEvent::Type::keyDown, k::kTab, 0x0800}},
      {true, {SwitcherKeyEvent::Type::keyDown, k::kTab, 0x0800}},
      {true, {SwitcherKeyEvent::Type::keyDown, 9, 0x1800}},    // a pass-through hot key
      {true, {SwitcherKeyEvent::Type::keyDown, 25, 0x0800}},   // a digit
      {true, {SwitcherKeyEvent::Type::flagsChanged, 0, 0}},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [active, e] = events[i++ % events.size()];
    s.switcherActive = active;
    benchmark::DoNotOptimize(decideSwitcherKey(s, e));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapDecision);

std::vector<SwitcherWindow> thirtyWindows() {
  std::vector<SwitcherWindow> v;
  for (int i = 0; i < 30; ++i) {
    auto w = win(100 + i, 1000 + i / 3, "Application " + std::to_string(i / 3),
                 "Document number " + std::to_string(i) + " with a longer title", "org.example.App" + std::to_string(i / 3));
    w.isMinimized = i % 11 == 10;
    w.isOnCurrentSpace = i % 7 != 6;
    v.push_back(w);
  }
  return v;
}

// From the trigger key (as the desktop delivers it) through the tap's
// decision, the session's listing and the panel's reveal to its first
// painting. Manual time: the reveal and the painting, apart.
void triggerToPaint(benchmark::State& state, DisplayStyle style) {
  SwitcherHarness h(false);
  h.source.windows = thirtyWindows();
  switcher::SwitcherSettings settings;
  settings.enabled = true;
  settings.quickSwitch = false;
  settings.style = displayStyleSetting(style);
  h.session->applySettings(settings);
  double revealMs = 0, paintMs = 0;
  for (auto _ : state) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    h.altDown();
    h.press(k::kTab);  // decision, posted trigger, listing, reveal
    const auto t1 = clock::now();
    const QPixmap painted = h.panel().window()->grab();
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(painted.cacheKey());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    revealMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    paintMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    h.press(k::kEscape);
    h.altUp();
  }
  state.counters["reveal_ms"] = revealMs / static_cast<double>(state.iterations());
  state.counters["paint_ms"] = paintMs / static_cast<double>(state.iterations());
}

void BM_TriggerToPaintedPanelCards(benchmark::State& s) { triggerToPaint(s, DisplayStyle::cards); }
void BM_TriggerToPaintedPanelList(benchmark::State& s) { triggerToPaint(s, DisplayStyle::list); }
BENCHMARK(BM_TriggerToPaintedPanelCards)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriggerToPaintedPanelList)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  windowsApp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
