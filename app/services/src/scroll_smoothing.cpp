#include "tessarin/services/scroll_smoothing.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tessarin/platform/keys.h"

namespace tessarin::scroll {

namespace carbon = platform::carbon;

ScrollTuning tuningForPreset(std::string_view preset) {
  if (preset == "crisp") return {60, 12.5, 2.6, 620};
  if (preset == "silky") return {84, 6.8, 3.6, 980};
  return {72, 9, 3.2, 820};
}

ScrollDecision decideScrollEvent(const ScrollSettings& s, const ScrollInput& e, bool glideRunning) {
  ScrollDecision d;
  if (e.kind == ScrollInput::Kind::mouseDown) {
    d.stopGlide = glideRunning;  // a click stops the glide at once
    return d;
  }
  if (e.kind != ScrollInput::Kind::scrollWheel || e.ownTag) return d;
  if (e.continuous || s.frontmostExcluded) {
    d.stopGlide = glideRunning;
    return d;
  }
  if (!s.reverseVertical && !s.reverseHorizontal && !s.smoothEnabled) return d;
  const bool anyDelta = e.lineY != 0 || e.lineX != 0 || e.pointY != 0 || e.pointX != 0;
  const bool bypass = (e.modifiers & (carbon::kCommand | carbon::kControl)) != 0;
  if (bypass || !s.smoothEnabled || !anyDelta) {
    d.negateVertical = s.reverseVertical && (e.lineY != 0 || e.pointY != 0);
    d.negateHorizontal = s.reverseHorizontal && (e.lineX != 0 || e.pointX != 0);
    if (d.negateVertical || d.negateHorizontal) d.action = ScrollDecision::Action::reverse;
    return d;
  }
  d.action = ScrollDecision::Action::smooth;
  return d;
}

// ---- the engine -----------------------------------------------------------------

namespace {
double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
}  // namespace

SmoothScrollEngine::SmoothScrollEngine(SmoothScrollEnv env) : env_(std::move(env)) {}

FrameLink* SmoothScrollEngine::link(std::uint32_t id) const {
  auto it = links_.find(id);
  return it == links_.end() ? nullptr : it->second.get();
}

void SmoothScrollEngine::smoothWheelEvent(const WheelNotch& n) {
  const ScrollSettings s = env_.settings();
  const double P = n.lineY != 0 ? n.lineY : n.pointY;
  const double Q = n.lineX != 0 ? n.lineX : n.pointX;
  const double dirY = sign(P), dirX = sign(Q);
  const double now = env_.absoluteTime();
  if (now - lastWheelTimestamp_ > kBurstGap) axisLock_ = AxisLock::none;
  if (axisLock_ == AxisLock::none)
    axisLock_ = (dirY != 0 && std::abs(P) >= std::abs(Q)) ? AxisLock::vertical : AxisLock::horizontal;

  double a = dirY, b = dirX;
  if (axisLock_ == AxisLock::vertical && dirY != 0) b = 0;
  else if (axisLock_ == AxisLock::horizontal && dirX != 0) a = 0;
  if (s.reverseVertical) a = -a;
  if (s.reverseHorizontal) b = -b;

  const double dt = now - lastWheelTimestamp_;
  lastWheelTimestamp_ = now;
  double excess = 0;
  if (dt > kSpinResetGap || dt <= 0) {
    spinRate_ = 0;
  } else {
    const double r = dt >= kMinNotchInterval ? std::min(1 / dt, kRateCap) * kRateGain : kRateCap * kRateGain;
    spinRate_ = r + kSpinMemory * spinRate_;
    excess = std::max(spinRate_ - kSpinThreshold, 0.0);
  }
  const double boost = (s.tuning.maxSpinBoost - 1) * (1 - std::exp(-kBoostSlope * excess)) + 1;
  const double stepY = s.tuning.baseStepPx * a * boost;
  const double stepX = s.tuning.baseStepPx * b * boost;

  // A notch against the glide turns it at once instead of letting it run out.
  if (remainingY_ * stepY < 0) {
    remainingY_ = fracCarryY_ = 0;
    spinRate_ = 0;
  }
  if (remainingX_ * stepX < 0) {
    remainingX_ = fracCarryX_ = 0;
    spinRate_ = 0;
  }
  remainingY_ = std::clamp(remainingY_ + stepY, -s.tuning.maxQueuePx, s.tuning.maxQueuePx);
  remainingX_ = std::clamp(remainingX_ + stepX, -s.tuning.maxQueuePx, s.tuning.maxQueuePx);
  activeEventFlags_ = n.modifiers & (carbon::kShift | carbon::kOption);

  std::uint32_t target = 0;
  if (auto d = env_.displayAt ? env_.displayAt(n.x, n.y) : std::nullopt) target = *d;
  else if (!links_.empty()) target = links_.begin()->first;
  const bool wasActive = activeDisplay_ != 0;
  activateDisplayLink(target);
  if (!wasActive && !pendingImmediateKick_) {
    pendingImmediateKick_ = true;
    env_.perform([this] { kickFirstFrame(); });
  }
}

void SmoothScrollEngine::activateDisplayLink(std::uint32_t id) {
  if (id != 0 && id == activeDisplay_) {
    if (auto* l = link(id); l && l->isRunning()) return;
  }
  if (auto* current = link(activeDisplay_)) current->setPaused(true);
  if (!link(id)) id = links_.empty() ? 0 : links_.begin()->first;
  if (auto* l = link(id)) {
    activeDisplay_ = id;
    lastTickTimestamp_ = 0;
    l->setPaused(false);
    return;
  }
  // No frame links at all: the whole distance goes at once.
  const double dy = remainingY_, dx = remainingX_;
  remainingY_ = remainingX_ = 0;
  env_.perform([this, dy, dx] { postScroll(dy, dx); });
}

void SmoothScrollEngine::kickFirstFrame() {
  pendingImmediateKick_ = false;
  if (activeDisplay_ == 0 || (remainingY_ == 0 && remainingX_ == 0)) return;
  lastTickTimestamp_ = env_.mediaTime();
  decayStep(kFirstFrameDt, env_.settings().tuning.decayRate);
}

void SmoothScrollEngine::onTick(std::uint32_t displayId) {
  FrameLink* fired = link(displayId);
  if (activeDisplay_ == 0 || displayId != activeDisplay_) {
    if (fired) fired->setPaused(true);
    return;
  }
  const ScrollSettings s = env_.settings();
  if (!s.smoothEnabled) {
    resetSmoothing();
    return;
  }
  pendingImmediateKick_ = false;
  const double now = env_.mediaTime();
  double dt = 0;
  if (lastTickTimestamp_ > 0) dt = std::clamp(now - lastTickTimestamp_, 0.001, 0.033);
  else dt = std::clamp(fired->targetTimestamp() - fired->timestamp(), 0.004, 0.025);
  lastTickTimestamp_ = now;
  decayStep(dt, s.tuning.decayRate);
}

void SmoothScrollEngine::decayStep(double dt, double decayRate) {
  const double k = std::exp(-decayRate * dt);
  const double oldY = remainingY_, oldX = remainingX_;
  remainingY_ = oldY * k;
  remainingX_ = oldX * k;
  if (std::abs(remainingY_) <= kStopThreshold && std::abs(remainingX_) <= kStopThreshold) {
    postScroll(oldY, oldX);
    resetSmoothing();
    return;
  }
  postScroll(oldY - remainingY_, oldX - remainingX_);
}

void SmoothScrollEngine::postScroll(double dy, double dx) {
  const double y = dy + fracCarryY_, x = dx + fracCarryX_;
  const double ry = std::round(y), rx = std::round(x);  // halves away from zero
  fracCarryY_ = y - ry;
  fracCarryX_ = x - rx;
  if (ry == 0 && rx == 0) return;
  if (env_.sink) env_.sink->postPixelScroll(static_cast<int>(ry), static_cast<int>(rx), activeEventFlags_);
}

void SmoothScrollEngine::resetSmoothing() {
  axisLock_ = AxisLock::none;
  pendingImmediateKick_ = false;
  remainingY_ = remainingX_ = 0;
  fracCarryY_ = fracCarryX_ = 0;
  lastTickTimestamp_ = 0;
  spinRate_ = 0;
  if (auto* l = link(activeDisplay_)) l->setPaused(true);
  activeDisplay_ = 0;
}

void SmoothScrollEngine::installLinks(std::map<std::uint32_t, std::unique_ptr<FrameLink>> links) {
  resetSmoothing();
  links_ = std::move(links);
}

// ---- the scroll thread ------------------------------------------------------------

namespace {
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct ScrollThread::LinkState {
  std::uint32_t displayId = 0;
  double interval = 1.0 / 60;
  bool paused = true;
  double timestamp = 0;  // the last tick's time
  double due = 0;        // the next tick's
  std::function<void(std::uint32_t)> onTick;
};

class ScrollThread::Link final : public FrameLink {
 public:
  Link(ScrollThread& t, std::shared_ptr<LinkState> s) : t_(t), s_(std::move(s)) {}
  ~Link() override {
    std::lock_guard lock(t_.mutex_);
    t_.links_.erase(s_.get());
  }
  void setPaused(bool paused) override {
    {
      std::lock_guard lock(t_.mutex_);
      if (s_->paused == paused) return;
      s_->paused = paused;
      if (!paused) s_->due = steadySeconds() + s_->interval;
    }
    t_.wake_.notify_all();
  }
  bool isRunning() const override {
    std::lock_guard lock(t_.mutex_);
    return !s_->paused;
  }
  double timestamp() const override {
    std::lock_guard lock(t_.mutex_);
    return s_->timestamp;
  }
  double targetTimestamp() const override {
    std::lock_guard lock(t_.mutex_);
    return s_->due;
  }

 private:
  ScrollThread& t_;
  std::shared_ptr<LinkState> s_;
};

ScrollThread::ScrollThread() {
  thread_ = std::thread([this] { run(); });
  // Linux allows 15 bytes; a failure to name it is no failure to start it.
  pthread_setname_np(thread_.native_handle(), "kv-mouse-scroll");
}

ScrollThread::~ScrollThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

double ScrollThread::now() const { return steadySeconds(); }

void ScrollThread::perform(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    blocks_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

std::unique_ptr<FrameLink> ScrollThread::makeLink(std::uint32_t displayId, double hz,
                                                  std::function<void(std::uint32_t)> onTick) {
  auto s = std::make_shared<LinkState>();
  s->displayId = displayId;
  s->interval = 1.0 / std::max(hz, 1.0);
  s->onTick = std::move(onTick);
  {
    std::lock_guard lock(mutex_);
    links_[s.get()] = s;
  }
  return std::make_unique<Link>(*this, s);
}

void ScrollThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (!blocks_.empty()) {
      auto fn = std::move(blocks_.front());
      blocks_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    std::shared_ptr<LinkState> next;
    for (auto& [key, s] : links_)
      if (!s->paused && (!next || s->due < next->due)) next = s;
    if (!next) {
      wake_.wait(lock);
      continue;
    }
    const double now = steadySeconds();
    if (next->due > now) {
      wake_.wait_for(lock, std::chrono::duration<double>(next->due - now));
      continue;
    }
    next->timestamp = now;
    next->due = std::max(next->due + next->interval, now);
    auto fn = next->onTick;
    const std::uint32_t id = next->displayId;
    lock.unlock();
    if (fn) fn(id);
    lock.lock();
  }
}

}  // namespace tessarin::scroll
