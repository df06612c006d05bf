#include "tessarin/platform/testing/fake_window_server.h"

#include <algorithm>

namespace tessarin::platform {

ClientWindow& FakeWindowServer::add(WindowId id, std::int32_t pid, std::string klass, std::string title) {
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

ClientWindow* FakeWindowServer::findLocked(WindowId id) {
  for (auto& w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

ClientWindow* FakeWindowServer::find(WindowId id) {
  std::lock_guard lock(mutex_);
  return findLocked(id);
}

void FakeWindowServer::remove(WindowId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows, [&](const ClientWindow& w) { return w.id == id; });
  if (activeWindow == id) activeWindow = 0;
}

void FakeWindowServer::emit(const WindowServerEvent& e) {
  auto copy = observers_;
  for (auto& [id, fn] : copy)
    if (fn) fn(e);
}

std::vector<FakeWindowServer::Request> FakeWindowServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeWindowServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int FakeWindowServer::clientReads() const {
  std::lock_guard lock(mutex_);
  return clientReads_;
}

ClientWindows FakeWindowServer::readClientWindows() {
  std::lock_guard lock(mutex_);
  ++clientReads_;
  ClientWindows out;
  out.desktop = desktopLocked();
  if (out.desktop.ok) out.windows = windows;
  return out;
}

std::optional<ClientWindow> FakeWindowServer::readWindow(WindowId id) {
  std::lock_guard lock(mutex_);
  if (const ClientWindow* w = findLocked(id)) return *w;
  return std::nullopt;
}

DesktopState FakeWindowServer::readDesktopState() {
  std::lock_guard lock(mutex_);
  return desktopLocked();
}

DesktopState FakeWindowServer::desktopLocked() const {
  DesktopState d;
  d.ok = available;
  for (const auto& w : windows) d.stacking.push_back(w.id);
  d.currentDesktop = currentDesktop;
  d.desktopCount = desktopCount;
  d.activeWindow = activeWindow;
  return d;
}

bool FakeWindowServer::request(const Request& r, const std::function<void()>& apply) {
  if (!available) return false;
  std::lock_guard lock(mutex_);
  requests_.push_back(r);
  if (applyRequests) apply();
  return true;
}

bool FakeWindowServer::activate(WindowId w, std::uint32_t time) {
  return request({Request::Kind::activate, w, time}, [&] {
    ClientWindow* c = findLocked(w);
    if (!c) return;
    c->states &= ~window_state::hidden;
    activeWindow = w;
    if (c->desktop != kAllDesktops && c->desktop != kUnknownDesktop) currentDesktop = c->desktop;
    auto it = std::find_if(windows.begin(), windows.end(), [&](const ClientWindow& x) { return x.id == w; });
    std::rotate(windows.begin(), it, it + 1);
  });
}

bool FakeWindowServer::switchToDesktop(std::uint32_t d, std::uint32_t time) {
  Request r{Request::Kind::switchToDesktop, 0, d};
  r.rect.x = static_cast<std::int32_t>(time);
  return request(r, [&] { currentDesktop = d; });
}

bool FakeWindowServer::moveToDesktop(WindowId w, std::uint32_t d) {
  return request({Request::Kind::moveToDesktop, w, d}, [&] {
    if (ClientWindow* c = findLocked(w)) c->desktop = d;
  });
}

bool FakeWindowServer::close(WindowId w, std::uint32_t time) {
  return request({Request::Kind::close, w, time}, [&] {
    std::erase_if(windows, [&](const ClientWindow& x) { return x.id == w; });
    if (activeWindow == w) activeWindow = 0;
  });
}

bool FakeWindowServer::iconify(WindowId w) {
  return request({Request::Kind::iconify, w}, [&] {
    ClientWindow* c = findLocked(w);
    if (!c) return;
    const bool elsewhere = c->desktop != currentDesktop && c->desktop != kAllDesktops && c->desktop != kUnknownDesktop;
    if (elsewhere && !iconifyOffDesktop) return;
    c->states |= window_state::hidden;
    if (activeWindow == w) activeWindow = 0;
  });
}

bool FakeWindowServer::changeStates(WindowId w, bool add, std::uint32_t states) {
  Request r{Request::Kind::changeStates, w, states};
  r.add = add;
  return request(r, [&] {
    if (ClientWindow* c = findLocked(w)) c->states = add ? (c->states | states) : (c->states & ~states);
  });
}

bool FakeWindowServer::moveResize(WindowId w, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) {
  Request r{Request::Kind::moveResize, w};
  r.rect = {x, y, width, height};
  return request(r, [&] {
    if (ClientWindow* c = findLocked(w)) c->client = {x + c->extents.left, y + c->extents.top, width, height};
  });
}

int FakeWindowServer::observe(std::function<void(const WindowServerEvent&)> fn) {
  if (!available) return 0;
  observers_[++nextObserver_] = std::move(fn);
  return nextObserver_;
}

void FakeWindowServer::removeObserver(int id) { observers_.erase(id); }

}  // namespace tessarin::platform
