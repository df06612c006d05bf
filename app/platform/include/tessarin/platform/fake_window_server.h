#pragma once
// A window server in memory for tests: windows and desktop state set by the
// test, requests recorded and (unless told otherwise) applied as a window
// manager would, events handed to observers by emit().
#include <algorithm>
#include <map>
#include <mutex>

#include "tessarin/platform/window_server.h"

namespace tessarin::platform {

class FakeWindowServer final : public WindowServer {
 public:
  struct Request {
    enum class Kind { activate, switchToDesktop, moveToDesktop, close, iconify, changeStates, moveResize };
    Request(Kind k, WindowId w = 0, std::uint32_t v = 0) : kind(k), window(w), value(v) {}
    Kind kind;
    WindowId window = 0;
    std::uint32_t value = 0;  // time, desktop, or state bits
    WindowRect rect;          // moveResize: x, y and client size
    bool add = false;         // changeStates
    bool operator==(const Request&) const = default;
  };

  // ---- set up by the test (lock-free while nothing else runs) ----
  bool available = true;
  bool applyRequests = true;  // requests change the windows as a manager would
  std::vector<ClientWindow> windows;  // front-most first
  std::uint32_t currentDesktop = 0, desktopCount = 4;
  WindowId activeWindow = 0;

  ClientWindow& add(WindowId id, std::int32_t pid, std::string klass, std::string title) {
    std::lock_guard lock(mutex_);
    ClientWindow w;
    w.id = id;
    w.pid = pid;
    w.wmInstance = klass;
    w.wmClass = std::move(klass);
    w.title = std::move(title);
    w.desktop = currentDesktop;
    w.hasGeometry = true;
    w.client = {100, 100, 640, 480};
    windows.push_back(std::move(w));
    return windows.back();
  }
  ClientWindow* find(WindowId id) {
    for (auto& w : windows)
      if (w.id == id) return &w;
    return nullptr;
  }
  void raise(WindowId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows.begin(), windows.end(), [&](const ClientWindow& w) { return w.id == id; });
    if (it != windows.end()) std::rotate(windows.begin(), it, it + 1);
  }
  void remove(WindowId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows, [&](const ClientWindow& w) { return w.id == id; });
    if (activeWindow == id) activeWindow = 0;
  }

  // Hands an event to every observer (call on the test's main thread).
  void emit(const WindowServerEvent& e) {
    auto copy = observers_;
    for (auto& [id, fn] : copy)
      if (fn) fn(e);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  int clientReads() const {
    std::lock_guard lock(mutex_);
    return clientReads_;
  }
  int observerCount() const { return static_cast<int>(observers_.size()); }

  // ---- WindowServer ----
  bool isAvailable() const override { return available; }

  ClientWindows readClientWindows() override {
    std::lock_guard lock(mutex_);
    ++clientReads_;
    ClientWindows out;
    out.desktop = desktopLocked();
    if (out.desktop.ok) out.windows = windows;
    return out;
  }
  std::optional<ClientWindow> readWindow(WindowId id) override {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows)
      if (w.id == id) return w;
    return std::nullopt;
  }
  DesktopState readDesktopState() override {
    std::lock_guard lock(mutex_);
    return desktopLocked();
  }

  bool activate(WindowId w, std::uint32_t time) override {
    return request({Request::Kind::activate, w, time}, [&] {
      if (auto* c = find(w)) {
        c->states &= ~window_state::hidden;
        activeWindow = w;
        if (c->desktop != kAllDesktops && c->desktop != kUnknownDesktop) currentDesktop = c->desktop;
        auto it = std::find_if(windows.begin(), windows.end(), [&](const ClientWindow& x) { return x.id == w; });
        std::rotate(windows.begin(), it, it + 1);
      }
    });
  }
  bool switchToDesktop(std::uint32_t d, std::uint32_t time) override {
    Request r{Request::Kind::switchToDesktop, 0, d};
    r.rect.x = static_cast<std::int32_t>(time);
    return request(r, [&] { currentDesktop = d; });
  }
  bool moveToDesktop(WindowId w, std::uint32_t d) override {
    return request({Request::Kind::moveToDesktop, w, d}, [&] {
      if (auto* c = find(w)) c->desktop = d;
    });
  }
  bool close(WindowId w, std::uint32_t time) override {
    return request({Request::Kind::close, w, time}, [&] {
      std::erase_if(windows, [&](const ClientWindow& x) { return x.id == w; });
      if (activeWindow == w) activeWindow = 0;
    });
  }
  bool iconify(WindowId w) override {
    return request({Request::Kind::iconify, w}, [&] {
      if (auto* c = find(w)) c->states |= window_state::hidden;
      if (activeWindow == w) activeWindow = 0;
    });
  }
  bool changeStates(WindowId w, bool add, std::uint32_t states) override {
    Request r{Request::Kind::changeStates, w, states};
    r.add = add;
    return request(r, [&] {
      if (auto* c = find(w)) c->states = add ? (c->states | states) : (c->states & ~states);
    });
  }
  bool moveResize(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
    Request r{Request::Kind::moveResize, w};
    r.rect = {x, y, width, height};
    return request(r, [&] {
      if (auto* c = find(w)) c->client = {x + c->extents.left, y + c->extents.top, width, height};
    });
  }

  int observe(std::function<void(const WindowServerEvent&)> fn) override {
    if (!available) return 0;
    observers_[++nextObserver_] = std::move(fn);
    return nextObserver_;
  }
  void removeObserver(int id) override { observers_.erase(id); }

 private:
  DesktopState desktopLocked() const {
    DesktopState d;
    d.ok = available;
    for (const auto& w : windows) d.stacking.push_back(w.id);
    d.currentDesktop = currentDesktop;
    d.desktopCount = desktopCount;
    d.activeWindow = activeWindow;
    return d;
  }
  template <class Apply>
  bool request(const Request& r, Apply apply) {
    if (!available) return false;
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    if (applyRequests) apply();
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  int clientReads_ = 0;
  std::map<int, std::function<void(const WindowServerEvent&)>> observers_;
  int nextObserver_ = 0;
};

}  // namespace tessarin::platform
