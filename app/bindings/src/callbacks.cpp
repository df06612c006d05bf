// The five C entry points through which the core calls us back. Nothing
// thrown on our side ever crosses into the core: every failure becomes a
// code-2 status with a readable text.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "internal.h"
#include "tessarin/ffi.h"
#include "tessarin/search_callback.h"

namespace tessarin {

HandleMap<SearchCallback>& searchCallbackHandleMap() {
  // Never destroyed: core threads may still call back while the process exits.
  static auto* map = new HandleMap<SearchCallback>();
  return *map;
}

namespace {

void reportFailure(FfiCallStatus* status, const char* text) noexcept {
  if (status == nullptr) return;
  std::string_view message(text);
  status->code = KELVANE_CALL_UNEXPECTED_ERROR;
  status->error_buf = byteBufferFromBytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
}

// Looks the object up, lifts the argument (the buffer is ours and goes back
// to the core in every case) and calls the object on this thread.
template <class T, class Deliver>
void deliver(std::uint64_t handle, FfiBuffer buffer, FfiCallStatus* status, Deliver&& call) noexcept {
  bool bufferConsumed = false;
  try {
    std::shared_ptr<SearchCallback> object = searchCallbackHandleMap().get(handle);
    bufferConsumed = true;
    // A string travels as its bytes alone, as method arguments do.
    T value = [&] {
      if constexpr (std::is_same_v<T, std::string>)
        return liftString(buffer);
      else
        return lift<T>(buffer);
    }();
    call(*object, std::move(value));
  } catch (const std::exception& e) {
    if (!bufferConsumed) freeByteBuffer(buffer);
    reportFailure(status, e.what());
  } catch (...) {
    if (!bufferConsumed) freeByteBuffer(buffer);
    reportFailure(status, "unknown error in the search callback");
  }
}

void searchCallbackOnResults(std::uint64_t handle, FfiBuffer batch, void* /*returnSlot*/,
                             FfiCallStatus* status) noexcept {
  deliver<SearchResultBatch>(handle, batch, status,
                             [](SearchCallback& cb, SearchResultBatch&& v) { cb.onResults(std::move(v)); });
}

void searchCallbackOnIndexStatus(std::uint64_t handle, FfiBuffer indexStatus, void* /*returnSlot*/,
                                 FfiCallStatus* status) noexcept {
  deliver<IndexStatus>(handle, indexStatus, status,
                       [](SearchCallback& cb, IndexStatus&& v) { cb.onIndexStatus(std::move(v)); });
}

void searchCallbackOnStoreFailure(std::uint64_t handle, FfiBuffer failure, void* /*returnSlot*/,
                                  FfiCallStatus* status) noexcept {
  deliver<StoreFailure>(handle, failure, status,
                        [](SearchCallback& cb, StoreFailure&& v) { cb.onStoreFailure(std::move(v)); });
}

void searchCallbackOnLog(std::uint64_t handle, FfiBuffer line, void* /*returnSlot*/, FfiCallStatus* status) noexcept {
  deliver<std::string>(handle, line, status, [](SearchCallback& cb, std::string&& v) { cb.onLog(std::move(v)); });
}

void searchCallbackFree(std::uint64_t handle) noexcept {
  try {
    std::shared_ptr<SearchCallback> released = searchCallbackHandleMap().remove(handle);
    released.reset();  // outside the map's lock
  } catch (const BindingError&) {
    std::printf("The handle %llu of the callback interface SearchCallback was missing when it was freed\n",
                static_cast<unsigned long long>(handle));
    std::fflush(stdout);
  } catch (...) {
    // An object's destructor threw: nothing more to release.
  }
}

const SearchCallbackTable kSearchCallbackVTable = {
    &searchCallbackOnResults,
    &searchCallbackOnIndexStatus,
    &searchCallbackOnStoreFailure,
    &searchCallbackOnLog,
    &searchCallbackFree,
};

}  // namespace

namespace detail {
const SearchCallbackTable* searchCallbackVTable() { return &kSearchCallbackVTable; }
}  // namespace detail

}  // namespace tessarin
