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

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  virtual bool isAvailable() const = 0;
  // Registers (replacing any earlier registration of id); fn runs on the main thread.
  virtual HotkeyRegistration registerHotkey(std::uint32_t id, std::uint32_t keyCode,
                                            std::uint32_t carbonModifiers, std::function<void()> fn) = 0;
  virtual void unregisterHotkey(std::uint32_t id) = 0;
  virtual void unregisterAll() = 0;
  // The server time of the key press whose callback runs now or ran last;
  // 0 when unknown. Activating a window with it keeps focus stealing
  // prevention from refusing the panel.
  virtual std::uint32_t lastTriggerTime() const { return 0; }
};

class SyntheticInput {
 public:
  virtual ~SyntheticInput() = default;
  virtual bool isAvailable() const = 0;
  // Posts one key press and release; false when nothing was posted.
  virtual bool postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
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
std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(const char* displayName = nullptr);

class FakeGlobalHotkeys final : public GlobalHotkeys {
 public:
  struct Entry { std::uint32_t keyCode; std::uint32_t mods; std::function<void()> fn; };
  bool isAvailable() const override { return true; }
  HotkeyRegistration registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t mods,
                                    std::function<void()> fn) override;
  void unregisterHotkey(std::uint32_t id) override { registered.erase(id); }
  void unregisterAll() override { registered.clear(); ++unregisterAllCalls; }
  bool press(std::uint32_t keyCode, std::uint32_t mods, std::uint32_t time = 0);  // runs the matching callback
  std::uint32_t lastTriggerTime() const override { return lastTime; }
  std::uint32_t lastTime = 0;

  // Combinations that another program holds: registering them fails.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
  std::map<std::uint32_t, Entry> registered;
  int unregisterAllCalls = 0;
};

class FakeSyntheticInput final : public SyntheticInput {
 public:
  bool isAvailable() const override { return true; }
  bool postKeystroke(std::uint32_t k, std::uint32_t m) override { posted.push_back({k, m}); return true; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;
};

}  // namespace tessarin::platform
