// The argument readers of every export that takes a buffer, as the
// interface definition lists them. The first byte picks the argument, the
// rest is its buffer. A buffer that reads must write back to the same bytes,
// and the two UTF-8 checks of string arguments must agree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "kelvane_core_ffi.h"
#include "kv/ffi/codec.h"
#include "kv/records.h"
#include "kv/text.h"

namespace kelvane_abi {

template <class T> struct CoreOf { using type = T; };
#define KV_FUZZ_CORE(N) \
  template <> struct CoreOf<N> { using type = kv::N; };
KV_RECORDS(KV_FUZZ_CORE)
KV_UNIONS(KV_FUZZ_CORE)
KV_PLAIN_ENUMS(KV_FUZZ_CORE)
#undef KV_FUZZ_CORE
template <> struct CoreOf<kv_string> { using type = std::string; };
template <class T> struct CoreOf<Seq<T>> { using type = std::vector<typename CoreOf<T>::type>; };
template <class T> struct CoreOf<Opt<T>> { using type = std::optional<typename CoreOf<T>::type>; };

namespace {

using Reader = void (*)(const std::uint8_t*, std::size_t);

template <class T>
void read_arg(const std::uint8_t* data, std::size_t size) {
  using C = typename CoreOf<T>::type;
  if constexpr (std::is_same_v<C, std::string>) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    if (kv::ffi::utf8_error(s).empty() != kv::text::is_valid_utf8(s)) std::abort();
  } else {
    C value{};
    try {
      value = kv::ffi::decode<C>(data, size);
    } catch (const kv::ffi::ReadError&) {
      return;
    }
    const std::vector<std::uint8_t> back = kv::ffi::encode(value);
    if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
  }
}

#define kv_seq(T) Seq<T>
#define kv_opt(T) Opt<T>
#define KV_FUZZ_ARG(T, name, client) \
  if constexpr (std::is_same_v<typename CType<T>::type, FfiBuffer>) out.push_back(&read_arg<T>);
#define KV_FUZZ_METHOD(name, client, R, throws) KV_ARGS_##name(KV_FUZZ_ARG)

std::vector<Reader> all_readers() {
  std::vector<Reader> out;
  KV_METHODS(KV_FUZZ_METHOD)
  KV_ARGS_constructor_new(KV_FUZZ_ARG)
  return out;
}

#undef KV_FUZZ_METHOD
#undef KV_FUZZ_ARG
#undef kv_seq
#undef kv_opt

}  // namespace
}  // namespace kelvane_abi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<kelvane_abi::Reader> readers = kelvane_abi::all_readers();
  if (size == 0) return 0;
  readers[data[0] % readers.size()](data + 1, size - 1);
  return 0;
}
