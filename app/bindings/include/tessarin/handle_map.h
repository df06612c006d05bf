// Gives objects that the core holds on our behalf a 64-bit handle: 1, 2, 3...
// in registration order, never reused, never 0. The map keeps each object
// alive until its handle is removed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "tessarin/binding_error.h"

namespace tessarin {

template <class T>
class HandleMap {
 public:
  std::uint64_t insert(std::shared_ptr<T> object) {
    std::lock_guard guard(lock_);
    const std::uint64_t handle = currentHandle_++;
    map_.emplace(handle, std::move(object));
    return handle;
  }

  // A new strong reference; unexpectedStaleHandle for an unknown handle.
  std::shared_ptr<T> get(std::uint64_t handle) const {
    std::shared_ptr<T> found;
    {
      std::lock_guard guard(lock_);
      auto it = map_.find(handle);
      if (it != map_.end()) found = it->second;
    }
    if (!found) throw BindingError::unexpectedStaleHandle();
    return found;
  }

  // Removes the entry and hands the object back, so that the caller releases
  // it after the lock; unexpectedStaleHandle for an unknown handle.
  std::shared_ptr<T> remove(std::uint64_t handle) {
    std::shared_ptr<T> removed;
    bool present = false;
    {
      std::lock_guard guard(lock_);
      auto it = map_.find(handle);
      if (it != map_.end()) {
        present = true;
        removed = std::move(it->second);
        map_.erase(it);
      }
    }
    if (!present) throw BindingError::unexpectedStaleHandle();
    return removed;
  }

  std::size_t size() const {
    std::lock_guard guard(lock_);
    return map_.size();
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::uint64_t, std::shared_ptr<T>> map_;
  std::uint64_t currentHandle_ = 1;
};

}  // namespace tessarin
