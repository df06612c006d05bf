#pragma once
// Results of the services' workers go back to the main thread through the
// dispatcher and run there only while their owner still lives.
#include <functional>
#include <memory>

#include "tessarin/platform/dispatch.h"

namespace tessarin::services::detail {

// The owner holds a strong token and gives its workers a weak pointer made
// at construction (copying that on a worker never races with the owner
// dropping the token). Work posted with it is dropped on the main thread
// once the owner is gone.
inline void postIfAlive(platform::MainDispatcher& main, std::weak_ptr<int> alive, std::function<void()> fn) {
  main.post([alive = std::move(alive), fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

}  // namespace tessarin::services::detail
