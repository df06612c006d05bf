#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <deque>
#include <future>
#include <numeric>

#include "tessarin/platform/keys.h"
#include "tessarin/services/scroll_smoothing.h"

using namespace tessarin;
using namespace tessarin::scroll;

namespace {

constexpr std::uint32_t kCmd = platform::carbon::kCommand;
constexpr std::uint32_t kCtl = platform::carbon::kControl;
constexpr std::uint32_t kSh = platform::carbon::kShift;
constexpr std::uint32_t kOpt = platform::carbon::kOption;

ScrollInput wheel(double lineY, double pointY, double lineX = 0, double pointX = 0, std::uint32_t mods = 0) {
  ScrollInput e;
  e.lineY = lineY;
  e.pointY = pointY;
  e.lineX = lineX;
  e.pointX = pointX;
  e.modifiers = mods;
  return e;
}

}  // namespace

TEST(ScrollDecision, Table) {
  using A = ScrollDecision::Action;
  struct Case {
    const char* name;
    ScrollSettings s;
    ScrollInput e;
    bool glide;
    ScrollDecision expect;
  };
  const ScrollSettings reverseOnly{true, false, false, false, {}};
  const ScrollSettings reverseSmooth{true, true, true, false, {}};
  const ScrollSettings excluded{true, true, true, true, {}};
  const ScrollSettings off{};
  ScrollInput trackpad = wheel(0, 12);
  trackpad.continuous = true;
  ScrollInput own = wheel(0, 5);
  own.ownTag = true;
  ScrollInput click;
  click.kind = ScrollInput::Kind::mouseDown;
  ScrollInput other;
  other.kind = ScrollInput::Kind::other;
  const std::vector<Case> cases{
      {"reversal only negates the vertical fields", reverseOnly, wheel(3, 30), false, {A::reverse, false, true, false}},
      {"a horizontal notch is not reversed vertically", reverseOnly, wheel(0, 0, 2, 20), false, {}},
      {"a trackpad swipe passes and stops a glide", reverseSmooth, trackpad, true, {A::pass, true, false, false}},
      {"a trackpad swipe without a glide", reverseSmooth, trackpad, false, {}},
      {"Command bypasses smoothing but reverses", reverseSmooth, wheel(1, 10, 0, 0, kCmd), false,
       {A::reverse, false, true, false}},
      {"Control too", reverseSmooth, wheel(0, 0, 1, 10, kCtl), false, {A::reverse, false, false, true}},
      {"an excluded application: untouched, glide stopped", excluded, wheel(1, 10), true, {A::pass, true, false, false}},
      {"our own glide passes", reverseSmooth, own, true, {}},
      {"a click stops a glide", reverseSmooth, click, true, {A::pass, true, false, false}},
      {"a click without a glide", reverseSmooth, click, false, {}},
      {"other events pass", reverseSmooth, other, true, {}},
      {"everything off", off, wheel(1, 10), false, {}},
      {"a notch with smoothing on glides", reverseSmooth, wheel(1, 10), false, {A::smooth, false, false, false}},
      {"a notch without deltas is only reversed", reverseSmooth, wheel(0, 0), false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decideScrollEvent(c.s, c.e, c.glide), c.expect) << c.name;
}

TEST(ScrollTuning, Presets) {
  EXPECT_EQ(tuningForPreset("crisp"), (ScrollTuning{60, 12.5, 2.6, 620}));
  EXPECT_EQ(tuningForPreset("silky"), (ScrollTuning{84, 6.8, 3.6, 980}));
  EXPECT_EQ(tuningForPreset("balanced"), (ScrollTuning{72, 9, 3.2, 820}));
  EXPECT_EQ(tuningForPreset("anything"), (ScrollTuning{72, 9, 3.2, 820}));
}

namespace {

class FakeLink final : public FrameLink {
 public:
  void setPaused(bool p) override { paused = p; }
  bool isRunning() const override { return !paused; }
  double timestamp() const override { return ts; }
  double targetTimestamp() const override { return ts + 1.0 / 60; }
  bool paused = true;
  double ts = 0;
};

class RecordingSink final : public ScrollEventSink {
 public:
  void postPixelScroll(int dy, int dx, std::uint32_t mods) override { posted.push_back({dy, dx, mods}); }
  struct Post {
    int dy, dx;
    std::uint32_t mods;
  };
  std::vector<Post> posted;
  int sumY() const {
    return std::accumulate(posted.begin(), posted.end(), 0, [](int a, const Post& p) { return a + p.dy; });
  }
};

struct EngineFixture : ::testing::Test {
  double absNow = 1000, mediaNow = 500;
  std::deque<std::function<void()>> performed;
  ScrollSettings settings{false, false, true, false, tuningForPreset("balanced")};
  RecordingSink sink;
  std::map<std::uint32_t, FakeLink*> links;
  bool withLinks = true;
  std::unique_ptr<SmoothScrollEngine> engine;

  void make() {
    SmoothScrollEnv env;
    env.absoluteTime = [this] { return absNow; };
    env.mediaTime = [this] { return mediaNow; };
    env.perform = [this](std::function<void()> fn) { performed.push_back(std::move(fn)); };
    env.displayAt = [](double, double) -> std::optional<std::uint32_t> { return 7u; };
    env.settings = [this] { return settings; };
    env.sink = &sink;
    engine = std::make_unique<SmoothScrollEngine>(env);
    if (!withLinks) return;
    std::map<std::uint32_t, std::unique_ptr<FrameLink>> m;
    for (std::uint32_t id : {3u, 7u}) {
      auto l = std::make_unique<FakeLink>();
      links[id] = l.get();
      m[id] = std::move(l);
    }
    engine->installLinks(std::move(m));
  }
  void SetUp() override { make(); }
  void pump() {
    while (!performed.empty()) {
      auto fn = std::move(performed.front());
      performed.pop_front();
      fn();
    }
  }
  void notch(double lineY, double lineX = 0, std::uint32_t mods = 0, double after = 1.0) {
    absNow += after;
    engine->smoothWheelEvent({lineY, lineX, 0, 0, mods, 10, 10});
    pump();
  }
  // One frame of the active link at 60 Hz.
  void frame(std::uint32_t id = 7) {
    mediaNow += 1.0 / 60;
    links[id]->ts = mediaNow;
    engine->onTick(id);
  }
};

}  // namespace

TEST_F(EngineFixture, OneBalancedNotchGlides72PixelsInAboutHalfASecond) {
  notch(1);
  // The first frame runs at once, with a 0.0083 s step: 72 × (1 − e^(−9 × 0.0083)) = 5.18.
  ASSERT_EQ(sink.posted.size(), 1u);
  EXPECT_EQ(sink.posted[0].dy, 5);
  EXPECT_NEAR(engine->carryY(), 0.18, 0.01);
  EXPECT_EQ(engine->activeDisplay(), 7u);
  EXPECT_FALSE(links[7]->paused);
  int frames = 0;
  while (engine->glideRunning() && frames < 200) {
    frame();
    ++frames;
  }
  EXPECT_EQ(sink.sumY(), 72);
  EXPECT_NEAR(frames / 60.0, 0.5, 0.05);
  EXPECT_TRUE(links[7]->paused);
  for (const auto& p : sink.posted) EXPECT_EQ(p.dx, 0);
}

TEST_F(EngineFixture, FastSpinningBoostsTheStepAndTheQueueStaysBounded) {
  settings.tuning.maxQueuePx = 1e9;  // to see each notch's own step
  notch(1);
  double step = 0;
  for (int i = 0; i < 12; ++i) {
    const double before = engine->remainingY();
    notch(1, 0, 0, 0.020);
    step = engine->remainingY() - before;
  }
  // Notches every 20 ms drive the boost towards 3.2: about 230 px a notch.
  EXPECT_NEAR(step, 230, 5);
  settings.tuning.maxQueuePx = 820;
  for (int i = 0; i < 30; ++i) notch(1, 0, 0, 0.020);
  EXPECT_LE(engine->remainingY(), 820);
  EXPECT_GE(engine->remainingY(), 800);
}

TEST_F(EngineFixture, ANotchAgainstTheGlideDropsTheQueueAndTheSpin) {
  notch(1);
  notch(1, 0, 0, 0.05);
  notch(1, 0, 0, 0.05);
  ASSERT_GT(engine->remainingY(), 100);
  notch(-1, 0, 0, 0.05);
  EXPECT_LT(engine->remainingY(), 0);
  EXPECT_GT(engine->remainingY(), -72 * 3.2);
  EXPECT_EQ(engine->spinRate(), 0);
}

TEST_F(EngineFixture, BelowTheStopThresholdTheLastFramePostsTheRestAndEnds) {
  settings.tuning.baseStepPx = 0.9;
  notch(1);
  // The immediate frame is too small to post; the fraction waits in the carry.
  EXPECT_TRUE(sink.posted.empty());
  const double left = engine->remainingY();
  ASSERT_GT(std::abs(left), 0.8);
  // At 60 Hz with decay 9 the next frame would leave less than 0.8 px: it
  // posts everything, rounded with the carry, and the glide ends.
  frame();
  ASSERT_EQ(sink.posted.size(), 1u);
  EXPECT_EQ(sink.posted[0].dy, 1);
  EXPECT_FALSE(engine->glideRunning());
  EXPECT_EQ(engine->carryY(), 0);
}

TEST_F(EngineFixture, ADiagonalNotchLocksTheBurstToItsLargerAxis) {
  notch(1, 2);
  EXPECT_EQ(engine->axisLock(), AxisLock::horizontal);
  EXPECT_EQ(engine->remainingY(), 0);
  EXPECT_GT(engine->remainingX(), 0);
  // A purely vertical notch in the same burst still scrolls vertically.
  notch(1, 0, 0, 0.1);
  EXPECT_EQ(engine->axisLock(), AxisLock::horizontal);
  EXPECT_GT(engine->remainingY(), 0);
  // After a pause the next burst chooses again.
  engine->resetSmoothing();
  notch(1, 0, 0, 0.3);
  EXPECT_EQ(engine->axisLock(), AxisLock::vertical);
}

TEST_F(EngineFixture, ReversalAndModifiersTravelWithTheGlide) {
  settings.reverseVertical = true;
  notch(1, 0, kSh | kCmd | kOpt);
  EXPECT_LT(engine->remainingY(), 0);
  ASSERT_FALSE(sink.posted.empty());
  EXPECT_LT(sink.posted[0].dy, 0);
  EXPECT_EQ(sink.posted[0].mods, kSh | kOpt);
}

TEST_F(EngineFixture, OnlyTheActiveLinkDrivesAndSmoothingOffStops) {
  notch(1);
  links[3]->paused = false;
  frame(3);  // not the active display's link: it pauses itself
  EXPECT_TRUE(links[3]->paused);
  const auto before = sink.posted.size();
  settings.smoothEnabled = false;
  frame();
  EXPECT_EQ(sink.posted.size(), before);
  EXPECT_FALSE(engine->glideRunning());
  EXPECT_TRUE(links[7]->paused);
}

TEST(SmoothScrollEngine, WithoutFrameLinksTheWholeStepGoesAtOnce) {
  std::deque<std::function<void()>> performed;
  RecordingSink sink;
  SmoothScrollEnv env;
  env.absoluteTime = [] { return 10.0; };
  env.mediaTime = [] { return 10.0; };
  env.perform = [&](std::function<void()> fn) { performed.push_back(std::move(fn)); };
  env.settings = [] { return ScrollSettings{false, false, true, false, tuningForPreset("crisp")}; };
  env.sink = &sink;
  SmoothScrollEngine engine(env);
  engine.smoothWheelEvent({-1, 0, 0, 0, 0, 0, 0});
  while (!performed.empty()) {
    auto fn = std::move(performed.front());
    performed.pop_front();
    fn();
  }
  ASSERT_EQ(sink.posted.size(), 1u);
  EXPECT_EQ(sink.posted[0].dy, -60);
  EXPECT_FALSE(engine.glideRunning());
}

TEST(ScrollThread, BlocksAndTicksRunOnTheNamedThread) {
  ScrollThread thread;
  auto nameOf = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  std::promise<std::string> blockName;
  thread.perform([&] { blockName.set_value(nameOf()); });
  EXPECT_EQ(blockName.get_future().get(), "kv-mouse-scroll");

  std::promise<std::pair<std::uint32_t, bool>> tick;
  std::atomic<bool> once{false};
  auto link = thread.makeLink(42, 120, [&](std::uint32_t id) {
    if (!once.exchange(true)) tick.set_value({id, thread.onThread()});
  });
  EXPECT_FALSE(link->isRunning());
  link->setPaused(false);
  const auto got = tick.get_future().get();
  EXPECT_EQ(got.first, 42u);
  EXPECT_TRUE(got.second);
  link->setPaused(true);
  link.reset();  // the link goes before the thread
}
