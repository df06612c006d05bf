#pragma once
// Global hot keys and synthetic input. Key combinations keep their stored form
// (virtual key codes and Carbon modifier masks); the backend translates them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::platform {

struct HotkeyRegistration {
  bool ok = false;
  int rc = 0;  // backend status; 0 on success
};

// Hot-key ids are reserved per owner, so that one owner's registration can
// never replace, or remove, another owner's key.
enum class HotkeyOwner : std::uint8_t { launcher, tiling, switcher, snippets };
struct HotkeyIdRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  constexpr bool contains(std::uint32_t id) const { return id >= first && id <= last; }
};
// launcher 1-99 (its six slots are 1-6), tiling 101-199 (its commands are
// 101-118), switcher 201-299, snippets 301-399.
constexpr HotkeyIdRange hotkeyIdRange(HotkeyOwner owner) {
  switch (owner) {
    case HotkeyOwner::launcher: return {1, 99};
    case HotkeyOwner::tiling: return {101, 199};
    case HotkeyOwner::switcher: return {201, 299};
    case HotkeyOwner::snippets: return {301, 399};
  }
  return {};
}
// The status of a registration whose id lies outside its owner's range.
inline constexpr int kHotkeyIdOutOfRange = -3;

// What a key one of our windows got is to the key catcher (GlobalHotkeys).
enum class CaughtKey : std::uint8_t {
  none,    // typed after the hot key was let go, or not after one at all
  caught,  // typed while a hot key was down, passed on to the catcher
  mark,    // that hot key's release: everything typed while it was down has come
};

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  virtual bool isAvailable() const = 0;
  // Registers (replacing the owner's earlier registration of id); fn runs on
  // the main thread. An id outside the owner's range is refused.
  HotkeyRegistration registerHotkey(HotkeyOwner owner, std::uint32_t id, std::uint32_t keyCode,
                                    std::uint32_t carbonModifiers, std::function<void()> fn) {
    if (!hotkeyIdRange(owner).contains(id)) return {false, kHotkeyIdOutOfRange};
    return registerId(id, keyCode, carbonModifiers, std::move(fn));
  }
  void unregisterHotkey(HotkeyOwner owner, std::uint32_t id) {
    if (hotkeyIdRange(owner).contains(id)) unregisterId(id);
  }
  // Every key of every owner (teardown).
  virtual void unregisterAll() = 0;
  // The server time of the key press whose callback runs now or ran last;
  // 0 when unknown. Activating a window with it keeps focus stealing
  // prevention from refusing the panel.
  virtual std::uint32_t lastTriggerTime() const { return 0; }
  // Runs now the callbacks of presses that have reached us but wait to be
  // read: a key typed after a hot key may otherwise be handled first.
  virtual void deliverPending() {}
  // Keys typed right after a launcher hot key belong to the window it brings
  // up, which takes a moment to come. `window`, one of ours that stays
  // mapped out of the window manager's hands, is given the keyboard focus
  // at such a press while catching is on (off while the panel is up), and
  // is sent the keys pressed while that hot key is still down (the grab
  // gives those to us). A focus is no grab: other programs never wait on
  // us, and the user can move it elsewhere at any time. The grab of a hot
  // key that shows no window of ours is let go at its press: the keys
  // typed while it is down reach the window that has the keyboard.
  virtual void setKeyCatcher(std::uint32_t window) { (void)window; }
  virtual void setCatchFocus(bool on) { (void)on; }
  // While the panel is up: the hot keys whose press hides it, its window,
  // and the window that had the keyboard before it (0: none). At such a
  // press, while the panel or the catcher has the keyboard, the keyboard
  // goes back to that window at once. Cleared with an empty list. With
  // `panel` 0 (the panel hidden, or on its way up): the hot keys of which
  // one pressed while another is down hides the panel that other brings
  // up; the keyboard then goes back to the window the catch took it from.
  virtual void setHidingKeys(std::vector<std::uint32_t> ids, std::uint32_t panel, std::uint32_t handBackTo) {
    (void)ids, (void)panel, (void)handBackTo;
  }
  // Gives the keyboard back to the window that had it before the catch,
  // when the catcher still has it.
  virtual void releaseKeys() {}
  // The active window when the keyboard was last caught and not given
  // back since; 0 otherwise.
  virtual std::uint32_t activeWindowBeforeCatch() const { return 0; }
  // The keys pressed and released while such a hot key is down reach the
  // catcher through us, a moment later than the keys typed after its
  // release reach our windows from the server itself; its release follows
  // them to the catcher, as a mark. For a key one of our windows got (its
  // server time and key code): whether it is one of those (it is counted
  // as arrived), the mark, or neither.
  virtual CaughtKey claimCaughtKey(bool press, std::uint32_t keyCode, std::uint32_t time) {
    (void)press, (void)keyCode, (void)time;
    return CaughtKey::none;
  }
  // Whether keys pressed while a hot key was down, from before `time`, may
  // still be on their way to the catcher (the mark has not arrived).
  virtual bool keysOnTheirWay(std::uint32_t time) const {
    (void)time;
    return false;
  }
  // Stops waiting for those typed under the hot keys pressed up to `upTo`
  // (a server time): their way was cut, or the window they were for has
  // gone.
  virtual void forgetKeysOnTheirWay(std::uint32_t upTo) { (void)upTo; }

 protected:
  // Backends: ids arrive checked against their owner's range.
  virtual HotkeyRegistration registerId(std::uint32_t id, std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                        std::function<void()> fn) = 0;
  virtual void unregisterId(std::uint32_t id) = 0;
};

class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  virtual bool isAvailable() const = 0;
  // Posts one key press and release; false when nothing was posted.
  virtual bool postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
  // The Carbon bits of the modifier keys held down right now (0 when unknown).
  virtual std::uint32_t heldModifiers() { return 0; }
};

// Backends arrive with the hot-key and paste features; until then these
// report themselves unavailable and every request fails.
std::unique_ptr<GlobalHotkeys> makeUnavailableGlobalHotkeys();
std::unique_ptr<SyntheticInput> makeUnavailableSyntheticInput();

// Passive key grabs on the root window of an X display (nullptr: $DISPLAY),
// over a connection of its own watched on the main thread; each combination
// is grabbed with and without Caps Lock and NumLock. A combination another
// client holds fails with rc 10 (BadAccess). Needs a QCoreApplication;
// unavailable when the display cannot be opened.
struct X11HotkeysOptions {
  // Run by the reader thread right after a hiding press gave the keyboard
  // back (tests hold the reader there).
  std::function<void()> afterHandBack;
};
std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(const char* displayName = nullptr, X11HotkeysOptions options = {});

// Key presses through the XTest extension over a connection of its own
// (nullptr: $DISPLAY); unavailable without a display or the extension.
std::unique_ptr<SyntheticInput> makeXTestSyntheticInput(const char* displayName = nullptr);
}  // namespace tessarin::platform
