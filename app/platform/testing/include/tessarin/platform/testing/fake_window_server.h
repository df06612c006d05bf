#pragma once
// A window server in memory for tests: windows and desktop state set by the
// test, requests recorded and (unless told otherwise) applied as a window
// manager would, events handed to observers by emit().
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

  // ---- set up by the test, while nothing else reads them ----
  bool available = true;
  bool applyRequests = true;          // requests change the windows as a manager would
  bool iconifyOffDesktop = true;      // false: iconifying a window on another desktop does nothing, as in openbox
  std::vector<ClientWindow> windows;  // front-most first
  std::uint32_t currentDesktop = 0, desktopCount = 4;
  WindowId activeWindow = 0;

  // A normal 640 × 480 window on the current desktop, behind the others.
  ClientWindow& add(WindowId id, std::int32_t pid, std::string klass, std::string title);
  ClientWindow* find(WindowId id);
  void remove(WindowId id);

  // Hands an event to every observer (call on the test's main thread).
  void emit(const WindowServerEvent& e);

  std::vector<Request> requests() const;
  void clearRequests();
  int clientReads() const;  // readClientWindows calls so far

  // ---- WindowServer ----
  bool isAvailable() const override { return available; }
  ClientWindows readClientWindows() override;
  std::optional<ClientWindow> readWindow(WindowId id) override;
  DesktopState readDesktopState() override;
  bool activate(WindowId w, std::uint32_t time) override;
  bool switchToDesktop(std::uint32_t d, std::uint32_t time) override;
  bool moveToDesktop(WindowId w, std::uint32_t d) override;
  bool close(WindowId w, std::uint32_t time) override;
  bool iconify(WindowId w) override;
  bool changeStates(WindowId w, bool add, std::uint32_t states) override;
  bool moveResize(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  int observe(std::function<void(const WindowServerEvent&)> fn) override;
  void removeObserver(int id) override;

 private:
  DesktopState desktopLocked() const;
  ClientWindow* findLocked(WindowId id);
  bool request(const Request& r, const std::function<void()>& apply);

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  int clientReads_ = 0;
  std::map<int, std::function<void(const WindowServerEvent&)>> observers_;
  int nextObserver_ = 0;
};

}  // namespace tessarin::platform
