#include "kv/ffi/buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kv::ffi {

namespace {

// Empty buffers point here so that `data` is never null in what the core hands
// out; with capacity 0 nothing is ever freed or written through it.
alignas(8) std::uint8_t empty_sentinel[8];

std::uint8_t* allocate(std::size_t capacity) {
  if (capacity == 0) return empty_sentinel;
  auto* p = static_cast<std::uint8_t*>(std::calloc(capacity, 1));
  if (p == nullptr) throw Fault("buffer allocation of " + std::to_string(capacity) + " bytes failed");
  return p;
}

}  // namespace

const char* buffer_invalid_reason(const FfiBuffer& b) noexcept {
  if (b.data == nullptr) {
    if (b.len != 0) return "null buffer had non-zero length";
    if (b.capacity != 0) return "null buffer had non-zero capacity";
    return nullptr;
  }
  if (b.len > b.capacity) return "buffer length exceeds capacity";
  return nullptr;
}

void check_buffer(const FfiBuffer& b) {
  if (const char* why = buffer_invalid_reason(b)) throw Fault(why);
}

FfiBuffer buffer_alloc(std::size_t len) {
  return FfiBuffer{len, len, allocate(len)};
}

FfiBuffer buffer_copy(const void* data, std::size_t len) {
  FfiBuffer b = buffer_alloc(len);
  if (len != 0) std::memcpy(b.data, data, len);
  return b;
}

void buffer_release(FfiBuffer b) noexcept {
  if (b.data != nullptr && b.capacity != 0 && b.data != empty_sentinel) std::free(b.data);
}

FfiBuffer buffer_reserve(FfiBuffer b, std::uint64_t additional) {
  check_buffer(b);
  constexpr std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (b.len > max || additional > max - b.len) {
    buffer_release(b);
    throw Fault("buffer capacity overflow");
  }
  std::uint64_t want = b.len + additional;
  if (want <= b.capacity && b.data != nullptr) return b;
  if (want == 0) return FfiBuffer{0, 0, empty_sentinel};
  std::uint8_t* p;
  if (b.data == nullptr || b.capacity == 0 || b.data == empty_sentinel) {
    p = allocate(want);
  } else {
    p = static_cast<std::uint8_t*>(std::realloc(b.data, want));
    if (p == nullptr) {
      buffer_release(b);
      throw Fault("buffer allocation of " + std::to_string(want) + " bytes failed");
    }
  }
  return FfiBuffer{want, b.len, p};
}

}  // namespace kv::ffi
