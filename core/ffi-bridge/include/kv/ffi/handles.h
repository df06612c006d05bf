// Engine handles: counted references to one engine, given out as opaque
// tokens. A token is never reused, so a null, unknown or already released
// handle is recognised and reported instead of being dereferenced.
#pragma once

#include <cstdint>
#include <memory>

#include "kv/ffi/search_engine.h"

namespace kv::ffi::handles {

// Registers the engine with a count of 1 and returns its handle.
void* add(std::shared_ptr<SearchEngine> engine);
// Raises the count by one. Throws Fault for an invalid handle.
void clone(void* handle);
// Consumes one count and lends the engine for the duration of one call; when
// that was the last count, the engine is dropped as soon as the returned
// reference goes. Throws Fault for an invalid handle.
std::shared_ptr<SearchEngine> take(void* handle);
// Consumes one count; the engine is dropped here when it was the last.
void release(void* handle);
// Current count of a handle, 0 when it is not live.
std::uint64_t count(void* handle);

}  // namespace kv::ffi::handles
