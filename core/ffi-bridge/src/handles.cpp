#include "kv/ffi/handles.h"

#include <mutex>
#include <unordered_map>

#include "kv/ffi/buffer.h"

namespace kv::ffi::handles {

namespace {

struct Entry {
  std::uint64_t count = 0;
  std::shared_ptr<SearchEngine> engine;
};

struct Registry {
  std::mutex mu;
  std::uintptr_t next = 0;
  std::unordered_map<std::uintptr_t, Entry> live;
};

Registry& registry() {
  static auto* r = new Registry();  // outlives every static destructor
  return *r;
}

std::uintptr_t key_of(void* handle) {
  if (handle == nullptr) throw Fault("engine handle is null");
  return reinterpret_cast<std::uintptr_t>(handle);
}

[[noreturn]] void unknown() { throw Fault("engine handle is not live (already released or never issued)"); }

}  // namespace

void* add(std::shared_ptr<SearchEngine> engine) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  // Tokens step by 16 so they look like aligned addresses and never repeat.
  r.next += 16;
  r.live.emplace(r.next, Entry{1, std::move(engine)});
  return reinterpret_cast<void*>(r.next);
}

void clone(void* handle) {
  std::uintptr_t key = key_of(handle);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.live.find(key);
  if (it == r.live.end()) unknown();
  ++it->second.count;
}

std::shared_ptr<SearchEngine> take(void* handle) {
  std::uintptr_t key = key_of(handle);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.live.find(key);
  if (it == r.live.end()) unknown();
  if (--it->second.count > 0) return it->second.engine;
  std::shared_ptr<SearchEngine> last = std::move(it->second.engine);
  r.live.erase(it);
  return last;
}

void release(void* handle) {
  // The engine is dropped outside the lock: dropping it calls back into the
  // front end, which may use other handles.
  std::shared_ptr<SearchEngine> dropped = take(handle);
  dropped.reset();
}

std::uint64_t count(void* handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.live.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == r.live.end() ? 0 : it->second.count;
}

}  // namespace kv::ffi::handles
