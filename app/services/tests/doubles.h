#pragma once
// Test doubles of the platform facilities the services use.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/secure_input.h"

namespace tessarin::services::testing {

// A clipboard holding typed items; copies by "another program" and our
// own writes move the change count like the desktop's.
class TestClipboard final : public platform::Clipboard {
 public:
  bool isAvailable() const override { return true; }
  std::uint64_t changeCount() const override { return count; }
  std::optional<std::string> text() const override { return data("text/plain"); }
  std::vector<std::string> types() const override {
    std::vector<std::string> out;
    for (const auto& [t, b] : items) out.push_back(t);
    return out;
  }
  std::optional<std::string> data(const std::string& type) const override {
    for (const auto& [t, b] : items)
      if (t == type) return b;
    return std::nullopt;
  }
  std::uint64_t setText(const std::string& t) override {
    write({{"text/plain", t}, {platform::clipboard_types::kOwnWrite, "1"}});
    return count;
  }
  std::uint64_t setTransientText(const std::string& t) override {
    write({{"text/plain", t}, {platform::clipboard_types::kOwnWrite, "1"}, {platform::clipboard_types::kTransient, ""}});
    return count;
  }
  bool ownsClipboard() const override { return owned; }
  Snapshot snapshot(std::size_t maxBytes) const override {
    Snapshot s;
    std::size_t total = 0;
    for (const auto& item : items) {
      if (total + item.second.size() > maxBytes) continue;
      total += item.second.size();
      s.items.push_back(item);
    }
    return s;
  }
  std::uint64_t restore(const Snapshot& s) override {
    auto copy = s.items;
    copy.emplace_back(platform::clipboard_types::kOwnWrite, "1");
    write(copy);
    ++restores;
    return count;
  }
  // Another program copies.
  void copy(std::vector<std::pair<std::string, std::string>> typed) {
    items = std::move(typed);
    owned = false;
    ++count;
  }
  void write(std::vector<std::pair<std::string, std::string>> typed) {
    items = std::move(typed);
    owned = true;
    ++count;
  }

  std::vector<std::pair<std::string, std::string>> items;
  std::uint64_t count = 1;
  bool owned = false;
  int restores = 0;
};

class TestForegroundApps final : public platform::ForegroundApps {
 public:
  bool isAvailable() const override { return true; }
  std::optional<platform::AppIdentity> activeApplication() override { return active; }
  std::optional<platform::AppIdentity> clipboardOwner() override { return owner; }
  std::optional<platform::AppIdentity> active, owner;
};

class TestKeyboardObserver final : public platform::KeyboardObserver {
 public:
  bool isAvailable() const override { return available; }
  bool start(platform::KeyboardObserverHandlers h) override {
    if (!available) return false;
    handlers = std::move(h);
    running = true;
    ++starts;
    return true;
  }
  void stop() override {
    running = false;
    armed = false;
    handlers = {};
  }
  bool isRunning() const override { return running; }
  bool armTabGrab() override {
    if (!running || tabTaken) return false;
    armed = true;
    return true;
  }
  void disarmTabGrab() override { armed = false; }
  bool isTabGrabArmed() const override { return armed; }
  bool keyboardHeldByAnotherClient() override { return keyboardHeld; }
  bool asciiInputActive() override { return ascii; }

  // Types text as key presses: one press per character.
  void type(const std::u16string& text, std::uint32_t mods = 0) {
    for (char16_t c : text) key(keyCodeOf(c), std::u16string(1, c), mods);
  }
  void key(std::uint32_t keyCode, std::u16string text = {}, std::uint32_t mods = 0) {
    // The grab takes an unmodified or shifted Tab while armed.
    const bool grabbed = armed && keyCode == 48 && (mods & ~0x0200u) == 0;
    platform::ObservedKey k{keyCode, mods, std::move(text), grabbed};
    if (grabbed) armed = false;
    if (running && handlers.onKeyDown) handlers.onKeyDown(k);
  }
  void click() {
    if (running && handlers.onMouseDown) handlers.onMouseDown();
  }
  void activeWindowChanged() {
    if (running && handlers.onActiveWindowChanged) handlers.onActiveWindowChanged();
  }
  void layoutChanged() {
    if (running && handlers.onLayoutChanged) handlers.onLayoutChanged();
  }
  static std::uint32_t keyCodeOf(char16_t c) {
    switch (c) {
      case u' ': return 49;
      case u'\t': return 48;
      case u';': return 41;
      default: return 0x100;  // a character key; its code does not matter here
    }
  }

  platform::KeyboardObserverHandlers handlers;
  bool available = true, running = false, armed = false, tabTaken = false, keyboardHeld = false, ascii = true;
  int starts = 0;
};

class TestSyntheticInput final : public platform::SyntheticInput {
 public:
  bool isAvailable() const override { return true; }
  bool postKeystroke(std::uint32_t k, std::uint32_t m) override {
    posted.push_back({k, m});
    return true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;
};

class TestSecureInput final : public platform::SecureInputMonitor {
 public:
  bool isSecureInputActive() override { return active; }
  bool passwordFieldFocused() override { return passwordField; }
  bool active = false, passwordField = false;
};

}  // namespace tessarin::services::testing
