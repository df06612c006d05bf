#pragma once
// Fakes of every desktop facility, for tests and the screenshot tools only:
// nothing here is linked into the program. Each records what it was asked
// and answers from fields the test sets.
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tessarin/platform/platform.h"
#include "tessarin/platform/testing/fake_window_server.h"
#include "tessarin/platform/testing/tiling_inputs.h"

namespace tessarin::platform {

// ---- dispatch ------------------------------------------------------------
// Read from any thread, as the steady clock is.
class FakeClock final : public Clock {
 public:
  Millis nowMs() const override { return now_.load(); }
  void set(Millis t) { now_.store(t); }

 private:
  std::atomic<Millis> now_{0};
};

// Posted work and timers run only when the test pumps them.
class FakeDispatcher final : public MainDispatcher {
 public:
  void post(std::function<void()> fn) override;
  std::unique_ptr<Timer> createTimer() override;
  const Clock& clock() const override { return clock_; }

  // Runs posted work (including work posted while running); returns how many ran.
  int runPending();
  // Moves the clock forward, firing due timers in time order and posted work.
  void advance(Millis ms);
  std::size_t pendingCount() const;
  std::size_t activeTimerCount() const;
  // Waits until work is posted (by another thread) or the time is up;
  // true when work is waiting to run.
  bool waitForPosted(std::chrono::milliseconds timeout);

 private:
  struct TimerState {
    bool active = false;
    bool repeating = false;
    Millis interval = 0;
    Millis due = 0;
    std::uint64_t seq = 0;
    std::function<void()> fn;
  };
  class FakeTimer;
  friend class FakeTimer;

  FakeClock clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::weak_ptr<TimerState>> timers_;
  std::uint64_t nextSeq_ = 0;
};

// ---- facilities ------------------------------------------------------------
class FakeInputSources final : public InputSources {
 public:
  bool isAvailable() const override { return available; }
  std::vector<std::string> enabledSourceIds() override { return enabled; }
  std::string currentSourceId() override { return current; }
  bool select(const std::string& id) override {
    for (const auto& e : enabled)
      if (e == id) {
        current = id;
        selections.push_back(id);
        return true;
      }
    return false;
  }
  bool available = true;
  std::vector<std::string> enabled;
  std::string current;
  std::vector<std::string> selections;
};

class FakeScreens final : public Screens {
 public:
  std::vector<ScreenInfo> screens() const override { return list; }
  QPoint cursorPosition() const override { return cursor; }
  void placeWindow(QWidget*, const QRect& frame) override { placed.push_back(frame); }
  std::vector<ScreenInfo> list;
  QPoint cursor;
  std::vector<QRect> placed;
};

// Fake for tests of the shell: messages are pushed in by hand.
class FakeInstanceChannel final : public InstanceChannel {
 public:
  void setMessageHandler(std::function<void(const InstanceMessage&)> h) override { handler = std::move(h); }
  void send(const InstanceMessage& m) { if (handler) handler(m); }
  std::function<void(const InstanceMessage&)> handler;
};

class FakeStatusItem final : public StatusItem {
 public:
  bool isHostAvailable() const override { return hostAvailable; }
  void setIcon(const QIcon& i) override { icon = i; }
  void setToolTip(const std::string& t) override { toolTip = t; }
  void setMenu(MenuModel m) override { menu = std::move(m); ++menuSets; }
  void setAboutToShow(std::function<void()> fn) override { aboutToShow = std::move(fn); }
  void setOnActivated(std::function<void()> fn) override { onActivated = std::move(fn); }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  bool isVisible() const override { return visible; }
  // Simulates the user opening the menu.
  void open() { if (aboutToShow) aboutToShow(); }
  // Simulates choosing an item of the menu; false when it is missing or
  // disabled, or chooses nothing.
  bool choose(const std::string& id);

  bool hostAvailable = true;
  bool visible = false;
  QIcon icon;
  std::string toolTip;
  MenuModel menu;
  int menuSets = 0;
  std::function<void()> aboutToShow;
  std::function<void()> onActivated;
};

class FakeGlobalHotkeys final : public GlobalHotkeys {
 public:
  struct Entry { std::uint32_t keyCode; std::uint32_t mods; std::function<void()> fn; };
  bool isAvailable() const override { return true; }
  void unregisterAll() override { registered.clear(); ++unregisterAllCalls; }
  bool press(std::uint32_t keyCode, std::uint32_t mods, std::uint32_t time = 0);  // runs the matching callback
  std::uint32_t lastTriggerTime() const override { return lastTime; }
  std::uint32_t lastTime = 0;
  // Presses that have reached the hot keys but wait to be read (key code,
  // modifiers, time): deliverPending runs them.
  void deliverPending() override;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pendingPresses;
  void setHidingKeys(std::vector<std::uint32_t> ids, std::uint32_t panel, std::uint32_t handBackTo) override {
    hiding = {std::move(ids), panel, handBackTo};
  }
  struct Hiding {
    std::vector<std::uint32_t> ids;
    std::uint32_t panel = 0;
    std::uint32_t handBackTo = 0;
  } hiding;

  // The catcher window, and the keys a test says were passed on to it and
  // have not yet come, typed under a hot key pressed at `onTheirWaySince`.
  void setKeyCatcher(std::uint32_t window) override { catcher = window; }
  CaughtKey claimCaughtKey(bool press, std::uint32_t keyCode, std::uint32_t time) override;
  bool keysOnTheirWay(std::uint32_t time) const override {
    return !onTheirWay.empty() && static_cast<std::int32_t>(onTheirWaySince - time) <= 0;
  }
  void forgetKeysOnTheirWay(std::uint32_t upTo) override {
    if (static_cast<std::int32_t>(onTheirWaySince - upTo) <= 0) onTheirWay.clear();
  }
  struct OnItsWay {
    bool press;
    std::uint32_t keyCode;
    std::uint32_t time;
    bool mark;  // the hot key's release
  };
  std::uint32_t catcher = 0;
  // The active window a test says the hot key's press found.
  std::uint32_t activeWindowBeforeCatch() const override { return activeBeforeCatch; }
  std::uint32_t activeBeforeCatch = 0;
  std::deque<OnItsWay> onTheirWay;
  std::uint32_t onTheirWaySince = 0;

  // Combinations that another program holds: registering them fails.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
  std::map<std::uint32_t, Entry> registered;
  int unregisterAllCalls = 0;

 protected:
  HotkeyRegistration registerId(std::uint32_t id, std::uint32_t keyCode, std::uint32_t mods,
                                std::function<void()> fn) override;
  void unregisterId(std::uint32_t id) override { registered.erase(id); }
};

class FakeSyntheticInput final : public SyntheticInput {
 public:
  bool isAvailable() const override { return true; }
  bool postKeystroke(std::uint32_t k, std::uint32_t m) override { posted.push_back({k, m}); return true; }
  std::uint32_t heldModifiers() override { return held; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;
  std::uint32_t held = 0;  // Carbon bits of the keys the user holds
};

class FakeClipboard final : public Clipboard {
 public:
  bool isAvailable() const override { return true; }
  std::uint64_t changeCount() const override { return count; }
  std::optional<std::string> text() const override {
    ++textReads;
    return content;
  }
  std::vector<std::string> types() const override { return typeList; }
  std::uint64_t setText(const std::string& t) override;
  std::uint64_t setImage(const std::string& bytes) override {
    content.reset();
    image = bytes;
    typeList = {"image/png", clipboard_types::kOwnWrite};
    owned = true;
    return ++count;
  }
  // "text/plain" is `content`, "image/png" is `image`, others `extra`.
  std::optional<std::string> data(const std::string& type) const override;
  bool ownsClipboard() const override { return owned; }
  std::uint64_t setTransientText(const std::string& t) override;
  Snapshot snapshot(std::size_t maxBytes) const override;
  std::uint64_t restore(const Snapshot& s) override;
  std::optional<std::string> selectionText() const override { return selection; }
  bool setSelectionText(const std::optional<std::string>& t) override {
    selection = t;
    ownsSel = t.has_value();
    return true;
  }
  bool ownsSelection() const override { return ownsSel; }
  // Reads go through the calls above, after `readGate` (on the reading
  // thread) when set: tests hold a read open with it, and a gate that
  // answers false plays an owner that never answers in time.
  std::unique_ptr<SelectionReader> makeReader() override;
  std::function<bool()> readGate;
  // Simulates another program's copy.
  void externalCopy(std::string t, std::vector<std::string> types = {"text/plain"});
  // Another program's copy of typed items, in order.
  void externalCopyItems(const std::vector<std::pair<std::string, std::string>>& items);

  std::uint64_t count = 0;
  std::optional<std::string> content;
  std::optional<std::string> image;
  std::vector<std::string> typeList;
  std::map<std::string, std::string> extra;
  bool owned = false;
  std::optional<std::string> selection;  // the mouse selection
  bool ownsSel = false;
  int restores = 0;
  mutable std::atomic<int> textReads{0};  // text() calls: each may wait on the owner
};

class FakeIconProvider final : public IconProvider {
 public:
  QIcon themed(const std::string&, const QIcon& fallback) const override { return fallback; }
  QIcon forPath(const std::string&) const override { return {}; }
};

class FakeWindowFocus final : public WindowFocus {
 public:
  bool isAvailable() const override { return true; }
  std::uint32_t activeWindow() override { return active; }
  bool isManaged(std::uint32_t w) override {
    for (auto m : managed)
      if (m == w) return true;
    return false;
  }
  void setUserTime(std::uint32_t w, std::uint32_t t) override { userTimes.push_back({w, t}); }
  bool activate(std::uint32_t w, std::uint32_t t) override {
    activations.push_back({w, t});
    // A window manager gives the window it activates the keyboard too.
    active = w;
    focused = w;
    return true;
  }
  std::vector<std::string> windowClass(std::uint32_t w) override {
    auto it = classes.find(w);
    return it == classes.end() ? std::vector<std::string>{} : it->second;
  }
  std::uint32_t serverTime() override { return now; }
  std::uint32_t inputFocus() override { return focused; }
  bool isCompositing() override { return compositing; }
  void setCompositingObserver(std::function<void(bool)> fn) override { compositingObserver = std::move(fn); }
  // Simulates a compositing manager starting or stopping.
  void setCompositing(bool on) {
    compositing = on;
    if (compositingObserver) compositingObserver(on);
  }
  bool compositing = false;
  std::function<void(bool)> compositingObserver;
  std::uint32_t active = 0;
  std::uint32_t now = 0;  // the server's time
  std::uint32_t focused = 0;  // the window with the keyboard focus
  std::vector<std::uint32_t> managed;
  std::map<std::uint32_t, std::vector<std::string>> classes;  // WM_CLASS by window
  std::vector<std::pair<std::uint32_t, std::uint32_t>> userTimes, activations;
};

class FakeWorkspace final : public Workspace {
 public:
  bool isAvailable() const override { return true; }
  std::vector<RunningApplication> runningApplications() const override { return apps; }
  int observeLaunchesAndTerminations(std::function<void()> fn) override {
    observers.push_back(std::move(fn));
    return static_cast<int>(observers.size());
  }
  void removeObserver(int id) override {
    if (id > 0 && id <= static_cast<int>(observers.size())) observers[id - 1] = nullptr;
  }
  bool openUrl(const std::string& u, OpenDone done = {}) override {
    if (openerMissing) return false;
    opened.push_back(u);
    openers.push_back(std::move(done));
    return true;
  }
  bool openPath(const std::string& p, OpenDone done = {}) override {
    if (openerMissing) return false;
    opened.push_back(p);
    openers.push_back(std::move(done));
    return true;
  }
  bool revealPath(const std::string& p, OpenDone done = {}) override {
    if (openerMissing) return false;
    revealed.push_back(p);
    openers.push_back(std::move(done));
    return true;
  }
  // The openers started and still running end, each as `outcome` says.
  void endOpeners(OpenOutcome outcome) {
    auto running = std::move(openers);
    openers.clear();
    for (auto& done : running)
      if (done) done(outcome);
  }
  bool openerMissing = false;  // nothing can open files or links
  std::vector<OpenDone> openers;  // started, not yet ended
  bool launch(const std::vector<std::string>& argv, const std::string& wd) override {
    if (!argv.empty() && std::find(unstartable.begin(), unstartable.end(), argv.front()) != unstartable.end())
      return false;
    launched.push_back({argv, wd});
    return true;
  }
  std::vector<std::string> unstartable;  // programs whose start fails
  bool moveToTrash(const std::string& p) override {
    if (std::find(untrashable.begin(), untrashable.end(), p) != untrashable.end()) return false;
    trashed.push_back(p);
    return true;
  }
  std::vector<std::string> untrashable;  // paths whose move to the trash fails
  std::vector<std::string> trashFolders() const override { return trash; }
  bool terminateProcess(std::int64_t pid, bool force) override {
    terminated.push_back({pid, force});
    return true;
  }
  void notifyChange() { for (auto& o : observers) if (o) o(); }

  struct Launch {
    std::vector<std::string> argv;
    std::string workingDir;
    bool operator==(const Launch&) const = default;
  };
  std::vector<RunningApplication> apps;
  std::vector<std::function<void()>> observers;
  std::vector<std::string> opened, revealed, trashed;
  std::vector<std::string> trash;  // the trash folders it names (none: nothing is emptied)
  std::vector<Launch> launched;
  std::vector<std::pair<std::int64_t, bool>> terminated;
};

class FakeSessionCommands final : public SessionCommands {
 public:
  bool isAvailable(SessionCommand c) const override {
    return std::find(unavailable.begin(), unavailable.end(), c) == unavailable.end();
  }
  // Answers at once: accepted unless the command is listed as refused (or,
  // for a lock, nothing locked the screen).
  // With `deferred`, the answers wait for answerPending(), as the system's do.
  void run(SessionCommand c, std::function<void(SessionOutcome)> done) override {
    ran.push_back(c);
    SessionOutcome o = SessionOutcome::accepted;
    if (std::find(refused.begin(), refused.end(), c) != refused.end()) o = SessionOutcome::refused;
    else if (c == SessionCommand::LockScreen && noLocker) o = SessionOutcome::noLocker;
    if (!done) return;
    if (deferred) pending.push_back([done, o] { done(o); });
    else done(o);
  }
  void answerPending() {
    auto answers = std::move(pending);
    pending.clear();
    for (auto& a : answers) a();
  }
  std::vector<SessionCommand> ran, unavailable, refused;
  bool noLocker = false, deferred = false;
  std::vector<std::function<void()>> pending;
};

class FakeForegroundApps final : public ForegroundApps {
 public:
  bool isAvailable() const override { return true; }
  std::optional<AppIdentity> activeApplication() override { return active; }
  std::optional<AppIdentity> clipboardOwner() override { return owner; }
  std::optional<AppIdentity> active, owner;
};

class FakeKeyboardObserver final : public KeyboardObserver {
 public:
  bool isAvailable() const override { return available; }
  bool start(KeyboardObserverHandlers h) override;
  void stop() override;
  bool isRunning() const override { return running; }
  // Refused while `tabTaken` (another program holds Tab).
  bool armTabGrab() override;
  void disarmTabGrab() override { armed = false; }
  bool isTabGrabArmed() const override { return armed; }
  bool keyboardHeldByAnotherClient() override { return keyboardHeld; }
  bool asciiInputActive() override { return ascii; }

  // Typing: one press per character (";" key 41, Space 49, Tab 48; other
  // characters a key without a meaning here).
  void type(const std::u16string& text, std::uint32_t carbonModifiers = 0);
  // One press; an armed grab takes a Tab alone or with Shift (and is spent).
  void key(std::uint32_t keyCode, std::u16string text = {}, std::uint32_t carbonModifiers = 0);
  void click();
  void activeWindowChanged();
  void layoutChanged();

  KeyboardObserverHandlers handlers;
  bool available = true, running = false, armed = false, tabTaken = false, keyboardHeld = false, ascii = true;
};

class FakeSecureInput final : public SecureInputMonitor {
 public:
  bool isSecureInputActive() override { return active; }
  bool passwordFieldFocused() override { return passwordField; }
  bool active = false, passwordField = false;
};

class FakeFolderWatch final : public FolderWatch {
 public:
  bool watch(const std::vector<std::string>& f, int d, std::size_t maxSub, std::function<void()> c) override {
    folders = f;
    depth = d;
    maxSubfolders = maxSub;
    changed = std::move(c);
    return true;
  }
  void stop() override { changed = nullptr; }
  // Something changed in a watched folder.
  void change() {
    if (changed) changed();
  }
  std::vector<std::string> folders;
  int depth = 0;
  std::size_t maxSubfolders = 0;
  std::function<void()> changed;
};

class FakeDesktopSwitches final : public DesktopSwitches {
 public:
  // Answers at once: flips the switch, or none for switches not offered.
  void toggle(DesktopSwitch which, std::function<void(std::optional<bool>)> done) override {
    toggled.push_back(which);
    auto it = state.find(which);
    std::optional<bool> now;
    if (it != state.end()) now = it->second = !it->second;
    if (done) done(now);
  }
  std::map<DesktopSwitch, bool> state{{DesktopSwitch::darkMode, false}, {DesktopSwitch::hiddenFiles, false}};
  std::vector<DesktopSwitch> toggled;
};

class FakeCapabilities final : public Capabilities {
 public:
  CapabilityReport report() const override { return value; }
  CapabilityReport value;
};

// ---- all of them -------------------------------------------------------------
// A Platform of fakes; the test reaches each through the typed pointers.
struct FakePlatform {
  FakePlatform();
  Platform platform;
  FakeDispatcher* dispatcher = nullptr;
  MemoryDefaultsFile* defaults = nullptr;
  FakeStatusItem* statusItem = nullptr;
  FakeScreens* screens = nullptr;
  FakeGlobalHotkeys* hotkeys = nullptr;
  FakeSyntheticInput* input = nullptr;
  FakeClipboard* clipboard = nullptr;
  FakeWorkspace* workspace = nullptr;
  FakeSessionCommands* session = nullptr;
  FakeDesktopSwitches* switches = nullptr;
  FakeCapabilities* capabilities = nullptr;
  FakeWindowFocus* focus = nullptr;
  FakeInputSources* inputSources = nullptr;
  FakeWindowServer* windowServer = nullptr;
  FakeKeyboardObserver* keyboard = nullptr;
  FakeSecureInput* secureInput = nullptr;
  FakeForegroundApps* foregroundApps = nullptr;
  FakeFolderWatch* folderWatch = nullptr;
  FakeDesktopGeometry* geometry = nullptr;
  FakePointerObserver* pointer = nullptr;
};

}  // namespace tessarin::platform
