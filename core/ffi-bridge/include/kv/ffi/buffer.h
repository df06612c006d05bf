// FfiBuffer ownership on the core's side: the one allocator behind every
// buffer the core hands out or takes back, and an owner for argument buffers
// so that every path through an export releases them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "kelvane_core_ffi.h"

namespace kv::ffi {

// A fault at the boundary (reported with code 2 and this message).
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Null when the buffer is valid, else why it is not.
const char* buffer_invalid_reason(const FfiBuffer& b) noexcept;
// Throws Fault when the buffer is not valid.
void check_buffer(const FfiBuffer& b);

// New buffer of `len` zero bytes. Never a null `data`, even when empty.
FfiBuffer buffer_alloc(std::size_t len);
FfiBuffer buffer_copy(const void* data, std::size_t len);
inline FfiBuffer buffer_from(const std::vector<std::uint8_t>& bytes) {
  return buffer_copy(bytes.data(), bytes.size());
}
inline FfiBuffer buffer_from(std::string_view s) { return buffer_copy(s.data(), s.size()); }
// Releases a valid buffer (nothing to do when its capacity is 0).
void buffer_release(FfiBuffer b) noexcept;
// Same bytes and len, capacity at least len + additional. Consumes `b`.
FfiBuffer buffer_reserve(FfiBuffer b, std::uint64_t additional);

// Owns a buffer passed into the core from the moment of entry. An invalid
// buffer is never released (its memory cannot be trusted).
class OwnedBuffer {
 public:
  explicit OwnedBuffer(FfiBuffer b) noexcept : b_(b) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() {
    if (buffer_invalid_reason(b_) == nullptr) buffer_release(b_);
  }
  void check() const { check_buffer(b_); }
  const std::uint8_t* data() const { return b_.data; }
  std::size_t size() const { return static_cast<std::size_t>(b_.len); }
  std::string_view view() const {
    return b_.len == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(b_.data), b_.len);
  }

 private:
  FfiBuffer b_;
};

}  // namespace kv::ffi
