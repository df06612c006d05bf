// Random interface values and small helpers shared by the bindings' tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stub_core.h"
#include "tessarin/codec.h"
#include "tessarin/ffi.h"
#include "tessarin/values.h"

namespace tessarin::testing {

using Rng = std::mt19937_64;

template <class T>
struct Random;

template <class T>
T randomValue(Rng& rng) {
  return Random<T>::make(rng);
}

template <>
struct Random<bool> {
  static bool make(Rng& rng) { return rng() & 1; }
};
template <>
struct Random<std::uint32_t> {
  static std::uint32_t make(Rng& rng) { return static_cast<std::uint32_t>(rng()); }
};
template <>
struct Random<std::int32_t> {
  static std::int32_t make(Rng& rng) { return static_cast<std::int32_t>(rng()); }
};
template <>
struct Random<std::uint64_t> {
  static std::uint64_t make(Rng& rng) { return rng(); }
};
template <>
struct Random<std::int64_t> {
  static std::int64_t make(Rng& rng) { return static_cast<std::int64_t>(rng()); }
};
// Special values often: NaNs with payloads, both zeros, infinities.
template <>
struct Random<double> {
  static double make(Rng& rng) {
    switch (rng() % 8) {
      case 0: return std::bit_cast<double>(0x7ff8000000000000ULL | (rng() & 0xfffffffffffffULL));
      case 1: return std::bit_cast<double>(0xfff0000000000001ULL | (rng() & 0xfffffffffffffULL));
      case 2: return -0.0;
      case 3: return 0.0;
      case 4: return (rng() & 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
      default: return std::bit_cast<double>(rng());
    }
  }
};
// Mixed ASCII, two-, three- and four-byte UTF-8, and the empty string.
template <>
struct Random<std::string> {
  static std::string make(Rng& rng) {
    static const char* const pieces[] = {"a", "Z", "0", " ", "\"", "\n", "é", "e\xCC\x81", "中", "文", "😀", "\xC3\x9F", "/"};
    std::string s;
    const auto n = rng() % 7;
    for (std::uint64_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
  }
};
template <class T>
struct Random<std::vector<T>> {
  static std::vector<T> make(Rng& rng) {
    std::vector<T> v;
    const auto n = rng() % 4;
    for (std::uint64_t i = 0; i < n; ++i) v.push_back(randomValue<T>(rng));
    return v;
  }
};
template <class T>
struct Random<std::optional<T>> {
  static std::optional<T> make(Rng& rng) {
    if (rng() & 1) return std::nullopt;
    return randomValue<T>(rng);
  }
};
template <class E>
  requires std::is_enum_v<E>
struct Random<E> {
  static E make(Rng& rng) { return static_cast<E>(rng() % EnumTraits<E>::caseCount); }
};

namespace detail {
template <class U, std::size_t... I>
U randomUnion(Rng& rng, std::index_sequence<I...>) {
  const std::size_t pick = rng() % sizeof...(I);
  std::optional<U> out;
  ((pick == I ? (void)out.emplace(randomValue<std::variant_alternative_t<I, typename U::Value>>(rng)) : (void)0),
   ...);
  return std::move(*out);
}
}  // namespace detail

#include "tessarin/detail/def_types_begin.inc"

#define TS_RANDOM_FIELD(T, core, client) , randomValue<T>(rng)
#define TS_RANDOM_CASE(Case, client)                                              \
  template <>                                                                     \
  struct Random<TS_CUR_UNION::Case> {                                             \
    static TS_CUR_UNION::Case make([[maybe_unused]] Rng& rng) {                   \
      return TS_CUR_UNION::Case{TS_LIST(TS_CASE_FIELDS(Case)(TS_RANDOM_FIELD))};  \
    }                                                                             \
  };
#define TS_RANDOM_UNION(U)                                                              \
  template <>                                                                           \
  struct Random<U> {                                                                    \
    static U make(Rng& rng) { return detail::randomUnion<U>(rng, std::make_index_sequence<U::caseCount>{}); } \
  };
#define TS_RANDOM_RECORD(N)                                                       \
  template <>                                                                     \
  struct Random<N> {                                                              \
    static N make(Rng& rng) { return N{TS_LIST(KV_RECORD_##N(TS_RANDOM_FIELD))}; } \
  };

#define TS_CUR_UNION IconKey
KV_UNION_IconKey(TS_RANDOM_CASE)
#undef TS_CUR_UNION
#define TS_CUR_UNION IndexStatus
KV_UNION_IndexStatus(TS_RANDOM_CASE)
#undef TS_CUR_UNION
KV_UNIONS(TS_RANDOM_UNION)
KV_RECORDS(TS_RANDOM_RECORD)

#undef TS_RANDOM_RECORD
#undef TS_RANDOM_UNION
#undef TS_RANDOM_CASE
#undef TS_RANDOM_FIELD

#include "tessarin/detail/def_types_end.inc"

template <>
struct Random<FfiEngineError> {
  static FfiEngineError make(Rng& rng) { return FfiEngineError({randomValue<std::string>(rng)}); }
};

// ---- byte helpers ---------------------------------------------------------------

inline Bytes be32(std::uint32_t v) {
  Bytes out;
  writeInt32(out, v);
  return out;
}
inline Bytes str(std::string_view s) {
  Bytes out = be32(static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Core buffers as the stub makes them.
inline FfiBuffer coreBuffer(const Bytes& bytes) { return byteBufferFromBytes(bytes.data(), bytes.size()); }
inline Bytes bytesOf(FfiBuffer b) { return Bytes(b.data, b.data + b.len); }

inline long liveBuffers() {
  auto lk = stub::lock();
  return stub::state().liveBuffers;
}
inline int invalidFrees() {
  auto lk = stub::lock();
  return stub::state().invalidFrees;
}

// Catches a BindingError and reports its kind.
template <class F>
std::optional<BindingError::Kind> bindingErrorOf(F&& f) {
  try {
    f();
  } catch (const BindingError& e) {
    return e.kind();
  }
  return std::nullopt;
}

}  // namespace tessarin::testing
