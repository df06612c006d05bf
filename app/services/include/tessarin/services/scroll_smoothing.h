#pragma once
// Mouse-wheel scrolling rules: what happens to one scroll event (a pure
// function of the settings and the event), and the smoothing engine that
// turns each wheel notch into a short decelerating glide of pixel scroll
// events, one per frame of the screen under the pointer. The engine is
// arithmetic over an injected clock, frame links and event sink; it lives on
// one thread (the scroll thread, below) and is told when to run work there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace tessarin::scroll {

struct ScrollTuning {
  double baseStepPx = 72;   // pixels queued per notch before boost
  double decayRate = 9;     // per second, exponential decay of the queue
  double maxSpinBoost = 3.2;
  double maxQueuePx = 820;  // per axis
  bool operator==(const ScrollTuning&) const = default;
};
// "crisp", "silky", anything else balanced.
ScrollTuning tuningForPreset(std::string_view preset);

// ---- one event -----------------------------------------------------------------

struct ScrollInput {
  enum class Kind : std::uint8_t { mouseDown, scrollWheel, other };
  Kind kind = Kind::scrollWheel;
  bool ownTag = false;      // posted by our own glide
  bool continuous = false;  // a touchpad or other continuous scroller, or a gesture phase
  double lineY = 0, lineX = 0;
  double pointY = 0, pointX = 0;
  std::uint32_t modifiers = 0;  // Carbon bits
};

struct ScrollSettings {
  bool reverseVertical = false;
  bool reverseHorizontal = false;
  bool smoothEnabled = false;
  bool frontmostExcluded = false;
  ScrollTuning tuning;
};

struct ScrollDecision {
  enum class Action : std::uint8_t { pass, reverse, smooth };
  Action action = Action::pass;  // reverse: negate the axes below; smooth: swallow and glide
  bool stopGlide = false;
  bool negateVertical = false;
  bool negateHorizontal = false;
  bool operator==(const ScrollDecision&) const = default;
};
ScrollDecision decideScrollEvent(const ScrollSettings& s, const ScrollInput& e, bool glideRunning);

// ---- the engine -----------------------------------------------------------------

// A screen's frame clock; ticks arrive on the scroll thread while unpaused.
class FrameLink {
 public:
  virtual ~FrameLink() = default;
  virtual void setPaused(bool paused) = 0;
  virtual bool isRunning() const = 0;
  virtual double timestamp() const = 0;        // this frame's time, seconds
  virtual double targetTimestamp() const = 0;  // the next frame's
};

// Where the glide's pixel scroll events go.
class ScrollEventSink {
 public:
  virtual ~ScrollEventSink() = default;
  // One event of whole pixels (y down positive as the wheel gives it),
  // carrying the Shift and Option of the notches; tagged as our own.
  virtual void postPixelScroll(int dy, int dx, std::uint32_t modifiers) = 0;
};

struct WheelNotch {
  double lineY = 0, lineX = 0, pointY = 0, pointX = 0;
  std::uint32_t modifiers = 0;
  double x = 0, y = 0;  // where the pointer is
};

struct SmoothScrollEnv {
  std::function<double()> absoluteTime;  // seconds; the notches' clock
  std::function<double()> mediaTime;     // seconds; the frames' clock
  // Runs fn on the scroll thread after the work in hand.
  std::function<void(std::function<void()>)> perform;
  // The display under a point; none when there is none.
  std::function<std::optional<std::uint32_t>(double x, double y)> displayAt;
  std::function<ScrollSettings()> settings;  // read once per notch or frame
  ScrollEventSink* sink = nullptr;
};

enum class AxisLock : std::uint8_t { none, vertical, horizontal };

// Scroll thread only.
class SmoothScrollEngine {
 public:
  static constexpr double kBurstGap = 0.22;
  static constexpr double kSpinResetGap = 0.38;
  static constexpr double kMinNotchInterval = 0.014;
  static constexpr double kRateCap = 35;
  static constexpr double kRateGain = 0.45;
  static constexpr double kSpinMemory = 0.55;
  static constexpr double kSpinThreshold = 1.6;
  static constexpr double kBoostSlope = 0.125;
  static constexpr double kStopThreshold = 0.8;
  static constexpr double kFirstFrameDt = 0.0083;

  explicit SmoothScrollEngine(SmoothScrollEnv env);

  // Queues one notch and makes sure the glide runs; the notch itself is
  // swallowed.
  void smoothWheelEvent(const WheelNotch& notch);
  void onTick(std::uint32_t displayId);
  void resetSmoothing();
  // Replaces the frame links (after the screens changed); stops the glide.
  void installLinks(std::map<std::uint32_t, std::unique_ptr<FrameLink>> links);
  bool glideRunning() const { return activeDisplay_ != 0 || remainingY_ != 0 || remainingX_ != 0; }

  double remainingY() const { return remainingY_; }
  double remainingX() const { return remainingX_; }
  double carryY() const { return fracCarryY_; }
  double spinRate() const { return spinRate_; }
  AxisLock axisLock() const { return axisLock_; }
  std::uint32_t activeDisplay() const { return activeDisplay_; }

 private:
  void activateDisplayLink(std::uint32_t id);
  void kickFirstFrame();
  void decayStep(double dt, double decayRate);
  void postScroll(double dy, double dx);
  FrameLink* link(std::uint32_t id) const;

  SmoothScrollEnv env_;
  std::map<std::uint32_t, std::unique_ptr<FrameLink>> links_;
  std::uint32_t activeDisplay_ = 0;
  AxisLock axisLock_ = AxisLock::none;
  bool pendingImmediateKick_ = false;
  double remainingY_ = 0, remainingX_ = 0;
  double fracCarryY_ = 0, fracCarryX_ = 0;
  double lastWheelTimestamp_ = 0;
  double lastTickTimestamp_ = 0;
  double spinRate_ = 0;
  std::uint32_t activeEventFlags_ = 0;
};

// ---- the scroll thread ------------------------------------------------------------

// A thread of its own ("kv-mouse-scroll") running blocks and the frame links'
// ticks in order, so that scrolling does not wait on the main thread.
class ScrollThread {
 public:
  ScrollThread();
  ~ScrollThread();  // stops and joins
  ScrollThread(const ScrollThread&) = delete;
  ScrollThread& operator=(const ScrollThread&) = delete;

  // Any thread: fn runs on the scroll thread.
  void perform(std::function<void()> fn);
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // A paused link of `hz` frames per second whose ticks call onTick(displayId)
  // on the scroll thread. The link must go before the thread.
  std::unique_ptr<FrameLink> makeLink(std::uint32_t displayId, double hz,
                                      std::function<void(std::uint32_t)> onTick);
  double now() const;  // the links' clock, seconds

 private:
  struct LinkState;
  class Link;
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  std::map<LinkState*, std::shared_ptr<LinkState>> links_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessarin::scroll
