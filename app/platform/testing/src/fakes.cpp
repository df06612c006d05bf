#include "tessarin/platform/testing/fakes.h"

#include <algorithm>

#include "tessarin/platform/keys.h"

namespace tessarin::platform {

// ---- dispatch ------------------------------------------------------------

class FakeDispatcher::FakeTimer final : public Timer {
 public:
  FakeTimer(FakeDispatcher* owner, std::shared_ptr<TimerState> state) : owner_(owner), state_(std::move(state)) {}
  ~FakeTimer() override { stop(); }
  void start(Millis intervalMs, bool repeating, std::function<void()> fn) override {
    std::lock_guard lock(owner_->mutex_);
    state_->active = true;
    state_->repeating = repeating;
    state_->interval = std::max<Millis>(intervalMs, 0);
    state_->due = owner_->clock_.nowMs() + state_->interval;
    state_->seq = owner_->nextSeq_++;
    state_->fn = std::move(fn);
  }
  void stop() override {
    std::lock_guard lock(owner_->mutex_);
    state_->active = false;
  }
  bool isActive() const override {
    std::lock_guard lock(owner_->mutex_);
    return state_->active;
  }

 private:
  FakeDispatcher* owner_;
  std::shared_ptr<TimerState> state_;
};

void FakeDispatcher::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  posted_.notify_all();
}

bool FakeDispatcher::waitForPosted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

std::unique_ptr<Timer> FakeDispatcher::createTimer() {
  auto state = std::make_shared<TimerState>();
  std::lock_guard lock(mutex_);
  timers_.push_back(state);
  return std::make_unique<FakeTimer>(this, state);
}

int FakeDispatcher::runPending() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++n;
  }
  return n;
}

void FakeDispatcher::advance(Millis ms) {
  const Millis target = clock_.nowMs() + std::max<Millis>(ms, 0);
  runPending();
  for (;;) {
    std::shared_ptr<TimerState> next;
    {
      std::lock_guard lock(mutex_);
      for (auto& w : timers_) {
        auto s = w.lock();
        if (!s || !s->active || s->due > target) continue;
        if (!next || s->due < next->due || (s->due == next->due && s->seq < next->seq)) next = s;
      }
      if (!next) break;
      clock_.set(std::max(clock_.nowMs(), next->due));
      if (next->repeating && next->interval > 0) {
        next->due += next->interval;
      } else {
        next->active = false;
      }
    }
    auto fn = next->fn;
    if (fn) fn();
    runPending();
  }
  clock_.set(target);
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [](const std::weak_ptr<TimerState>& w) { return w.expired(); });
}

std::size_t FakeDispatcher::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t FakeDispatcher::activeTimerCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& w : timers_)
    if (auto s = w.lock(); s && s->active) ++n;
  return n;
}

// ---- facilities ------------------------------------------------------------

HotkeyRegistration FakeGlobalHotkeys::registerId(std::uint32_t id, std::uint32_t keyCode, std::uint32_t mods,
                                                     std::function<void()> fn) {
  registered.erase(id);
  for (auto& t : taken)
    if (t.first == keyCode && t.second == mods) return {false, -9878};
  registered[id] = Entry{keyCode, mods, std::move(fn)};
  return {true, 0};
}

CaughtKey FakeGlobalHotkeys::claimCaughtKey(bool press, std::uint32_t keyCode, std::uint32_t time) {
  const auto it = std::find_if(onTheirWay.begin(), onTheirWay.end(), [&](const OnItsWay& k) {
    return k.press == press && k.keyCode == keyCode && k.time == time;
  });
  if (it == onTheirWay.end()) return CaughtKey::none;
  const bool mark = it->mark;
  onTheirWay.erase(mark ? onTheirWay.begin() : it, it + 1);
  return mark ? CaughtKey::mark : CaughtKey::caught;
}

void FakeGlobalHotkeys::deliverPending() {
  auto presses = std::move(pendingPresses);
  pendingPresses.clear();
  for (const auto& [keyCode, mods, time] : presses) press(keyCode, mods, time);
}

bool FakeGlobalHotkeys::press(std::uint32_t keyCode, std::uint32_t mods, std::uint32_t time) {
  for (auto& [id, e] : registered) {
    if (e.keyCode == keyCode && e.mods == mods) {
      lastTime = time;
      if (e.fn) e.fn();
      return true;
    }
  }
  return false;
}

namespace {

class TimedOutRead final : public SelectionRead {
 public:
  std::optional<std::vector<std::string>> types() override { return std::nullopt; }
  Data data(const std::string&, std::size_t, bool) override { return {Status::TimedOut, {}, false}; }
  Data text(std::size_t) override { return {Status::TimedOut, {}, false}; }
  ClipboardSnapshot snapshot(std::size_t) override { return {}; }
};

class GatedReader final : public SelectionReader {
 public:
  GatedReader(std::unique_ptr<SelectionReader> inner, std::function<bool()> gate, std::function<bool()> gated)
      : inner_(std::move(inner)), gate_(std::move(gate)), gated_(std::move(gated)) {}
  std::unique_ptr<SelectionRead> begin(bool primary) override {
    if (gate_ && !gate_()) return std::make_unique<TimedOutRead>();
    return inner_->begin(primary);
  }
  // With a gate, a read may be held open like one that waits on an owner.
  bool mayWait() const override { return gated_() || inner_->mayWait(); }

 private:
  std::unique_ptr<SelectionReader> inner_;
  std::function<bool()> gate_;
  std::function<bool()> gated_;
};

}  // namespace

std::unique_ptr<SelectionReader> FakeClipboard::makeReader() {
  // The gate is looked up at each read, so that tests may set it later.
  return std::make_unique<GatedReader>(
      Clipboard::makeReader(), [this] { return !readGate || readGate(); }, [this] { return bool(readGate); });
}

std::uint64_t FakeClipboard::setText(const std::string& t) {
  content = t;
  image.reset();
  extra.clear();
  typeList = {"text/plain", clipboard_types::kOwnWrite};
  owned = true;
  return ++count;
}

std::uint64_t FakeClipboard::setTransientText(const std::string& t) {
  setText(t);
  typeList.push_back(clipboard_types::kTransient);
  return count;
}

std::optional<std::string> FakeClipboard::data(const std::string& type) const {
  if (std::find(typeList.begin(), typeList.end(), type) == typeList.end()) return std::nullopt;
  if (type == "text/plain") return content;
  if (type == "image/png") return image;
  auto it = extra.find(type);
  if (it == extra.end()) return std::string();
  return it->second;
}

Clipboard::Snapshot FakeClipboard::snapshot(std::size_t maxBytes) const {
  Snapshot s;
  std::size_t total = 0;
  for (const auto& type : typeList) {
    auto bytes = data(type);
    if (!bytes || total + bytes->size() > maxBytes) continue;
    total += bytes->size();
    s.items.emplace_back(type, std::move(*bytes));
  }
  return s;
}

std::uint64_t FakeClipboard::restore(const Snapshot& s) {
  auto items = s.items;
  items.emplace_back(clipboard_types::kOwnWrite, "1");
  externalCopyItems(items);
  owned = true;
  ++restores;
  return count;
}

void FakeClipboard::externalCopy(std::string t, std::vector<std::string> types) {
  content = std::move(t);
  image.reset();
  extra.clear();
  typeList = std::move(types);
  owned = false;
  ++count;
}

void FakeClipboard::externalCopyItems(const std::vector<std::pair<std::string, std::string>>& items) {
  content.reset();
  image.reset();
  extra.clear();
  typeList.clear();
  for (const auto& [type, bytes] : items) {
    typeList.push_back(type);
    if (type == "text/plain") content = bytes;
    else if (type == "image/png") image = bytes;
    else extra[type] = bytes;
  }
  owned = false;
  ++count;
}

// ---- desktop input -------------------------------------------------------------

bool FakeKeyboardObserver::start(KeyboardObserverHandlers h) {
  if (!available) return false;
  handlers = std::move(h);
  running = true;
  return true;
}

void FakeKeyboardObserver::stop() {
  running = false;
  armed = false;
  handlers = {};
}

bool FakeKeyboardObserver::armTabGrab() {
  if (!running || tabTaken) return false;
  armed = true;
  return true;
}

void FakeKeyboardObserver::type(const std::u16string& text, std::uint32_t mods) {
  for (char16_t c : text) {
    const std::uint32_t code = c == u' ' ? 49 : c == u'\t' ? 48 : c == u';' ? 41 : 0x100;
    key(code, std::u16string(1, c), mods);
  }
}

void FakeKeyboardObserver::key(std::uint32_t keyCode, std::u16string text, std::uint32_t mods) {
  const bool grabbed = armed && keyCode == 48 && (mods & ~carbon::kShift) == 0;
  if (grabbed) armed = false;
  ObservedKey k{keyCode, mods, std::move(text), grabbed};
  if (running && handlers.onKeyDown) handlers.onKeyDown(k);
}

void FakeKeyboardObserver::click() {
  if (running && handlers.onMouseDown) handlers.onMouseDown();
}

void FakeKeyboardObserver::activeWindowChanged() {
  if (running && handlers.onActiveWindowChanged) handlers.onActiveWindowChanged();
}

void FakeKeyboardObserver::layoutChanged() {
  if (running && handlers.onLayoutChanged) handlers.onLayoutChanged();
}


// ---- all of them -------------------------------------------------------------

namespace {
template <class T>
T* keep(std::unique_ptr<T> owned, auto& slot) {
  T* raw = owned.get();
  slot = std::move(owned);
  return raw;
}
}  // namespace

FakePlatform::FakePlatform() {
  platform.paths.home = "/nonexistent-home";
  dispatcher = keep(std::make_unique<FakeDispatcher>(), platform.dispatcher);
  defaults = keep(std::make_unique<MemoryDefaultsFile>(), platform.defaults);
  statusItem = keep(std::make_unique<FakeStatusItem>(), platform.statusItem);
  screens = keep(std::make_unique<FakeScreens>(), platform.screens);
  hotkeys = keep(std::make_unique<FakeGlobalHotkeys>(), platform.hotkeys);
  input = keep(std::make_unique<FakeSyntheticInput>(), platform.input);
  clipboard = keep(std::make_unique<FakeClipboard>(), platform.clipboard);
  workspace = keep(std::make_unique<FakeWorkspace>(), platform.workspace);
  session = keep(std::make_unique<FakeSessionCommands>(), platform.session);
  switches = keep(std::make_unique<FakeDesktopSwitches>(), platform.switches);
  capabilities = keep(std::make_unique<FakeCapabilities>(), platform.capabilities);
  platform.icons = std::make_unique<FakeIconProvider>();
  focus = keep(std::make_unique<FakeWindowFocus>(), platform.focus);
  inputSources = keep(std::make_unique<FakeInputSources>(), platform.inputSources);
  windowServer = keep(std::make_unique<FakeWindowServer>(), platform.windowServer);
  keyboard = keep(std::make_unique<FakeKeyboardObserver>(), platform.keyboard);
  secureInput = keep(std::make_unique<FakeSecureInput>(), platform.secureInput);
  foregroundApps = keep(std::make_unique<FakeForegroundApps>(), platform.foregroundApps);
  folderWatch = keep(std::make_unique<FakeFolderWatch>(), platform.folderWatch);
  geometry = keep(std::make_unique<FakeDesktopGeometry>(), platform.geometry);
  pointer = keep(std::make_unique<FakePointerObserver>(), platform.pointer);
}

bool FakeStatusItem::choose(const std::string& id) {
  const MenuItem* item = menu.find(id);
  if (!item || !item->enabled || !item->onTrigger) return false;
  auto fn = item->onTrigger;  // the menu may be rebuilt while it runs
  fn();
  return true;
}

}  // namespace tessarin::platform
