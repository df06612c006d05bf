// The interface's byte format: big-endian numbers, i32-length-prefixed
// strings and sequences, tagged optionals, 1-based enums, records as their
// fields in order. Readers are strict: every malformed input fails with a
// ReadError carrying the message the front end sees.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kv/records.h"

namespace kv::ffi {

// A value could not be read from a buffer.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value could not be written (a length beyond the i32 range).
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Empty when `s` is valid UTF-8, else the decoding error's text, e.g.
// "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 7".
std::string utf8_error(std::string_view s);

class Writer {
 public:
  void put_u8(std::uint8_t v) { out_.push_back(v); }
  void put_bool(bool v) { out_.push_back(v ? 1 : 0); }
  void put_u32(std::uint32_t v) { put_be(v); }
  void put_i32(std::int32_t v) { put_be(static_cast<std::uint32_t>(v)); }
  void put_u64(std::uint64_t v) { put_be(v); }
  void put_i64(std::int64_t v) { put_be(static_cast<std::uint64_t>(v)); }
  void put_f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_be(bits);
  }
  void put_count(std::size_t n, const char* what);
  void put_string(std::string_view s) {
    put_count(s.size(), "string");
    out_.insert(out_.end(), s.begin(), s.end());
  }

  std::vector<std::uint8_t>& bytes() { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  template <class U>
  void put_be(U v) {
    for (int shift = (sizeof(U) - 1) * 8; shift >= 0; shift -= 8)
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  std::vector<std::uint8_t> out_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), left_(len) {}
  explicit Reader(std::string_view s)
      : p_(reinterpret_cast<const std::uint8_t*>(s.data())), left_(s.size()) {}

  std::size_t remaining() const { return left_; }

  std::uint8_t get_u8() { return *take(1); }
  bool get_bool();
  std::uint32_t get_u32() { return static_cast<std::uint32_t>(get_be(4)); }
  std::int32_t get_i32() { return static_cast<std::int32_t>(get_u32()); }
  std::uint64_t get_u64() { return get_be(8); }
  std::int64_t get_i64() { return static_cast<std::int64_t>(get_u64()); }
  double get_f64() {
    std::uint64_t bits = get_be(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // An i32 length or count; negative values are rejected.
  std::size_t get_count();
  // Fails unless `count` values of at least `each` bytes can fit in the bytes
  // left, so a damaged count fails before anything is read or reserved.
  void expect_room(std::size_t count, std::size_t each) const;
  std::string get_string();

  // Fails when bytes are left after a top-level value.
  void expect_end() const;

 private:
  const std::uint8_t* take(std::size_t n);
  std::uint64_t get_be(std::size_t n) {
    const std::uint8_t* b = take(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
  }
  const std::uint8_t* p_;
  std::size_t left_;
};

// ---- per-type rules ---------------------------------------------------------

template <class T> struct is_record : std::false_type {};
#define KV_FFI_IS_RECORD(N) \
  template <> struct is_record<N> : std::true_type {};
KV_RECORDS(KV_FFI_IS_RECORD)
#undef KV_FFI_IS_RECORD

template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

template <class E> constexpr const char* enum_name();
template <> constexpr const char* enum_name<SearchScope>() { return "SearchScope"; }
template <> constexpr const char* enum_name<HitKind>() { return "HitKind"; }
template <class E> constexpr std::int32_t enum_count();
template <> constexpr std::int32_t enum_count<SearchScope>() { return kSearchScopeCount; }
template <> constexpr std::int32_t enum_count<HitKind>() { return kHitKindCount; }

// The fewest bytes a value of each type takes, derived from the interface
// definition so that it follows every change to it.
template <class T>
struct min_encoded_size {
  static constexpr std::size_t value = [] {
    if constexpr (std::is_same_v<T, bool>) return std::size_t{1};
    else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) return std::size_t{4};
    else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, double>)
      return std::size_t{8};
    // A length, a count or a case index.
    else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || std::is_enum_v<T>)
      return std::size_t{4};
    else if constexpr (is_optional<T>::value) return std::size_t{1};  // the tag of an absent value
    else static_assert(sizeof(T) == 0, "not an interface type");
  }();
};

#define kv_seq(T) std::vector<T>
#define kv_opt(T) std::optional<T>
#define KV_FFI_MIN_FIELD(T, name, client) +min_encoded_size<T>::value
#define KV_FFI_CAT4_(a, b, c, d) a##b##c##d
#define KV_FFI_CAT4(a, b, c, d) KV_FFI_CAT4_(a, b, c, d)
// A union: its case index, then the smallest case's fields.
#define KV_FFI_MIN_CASE(Case, client) , std::size_t{0} KV_FFI_CAT4(KV_CASE_, KV_FFI_UNION, _, Case)(KV_FFI_MIN_FIELD)
#define KV_FFI_MIN_UNION(U)                                                                   \
  template <>                                                                                 \
  struct min_encoded_size<U> {                                                                \
    static constexpr std::size_t value = 4 + std::min({~std::size_t{0} KV_UNION_##U(KV_FFI_MIN_CASE)}); \
  };
#define KV_FFI_UNION IconKey
KV_FFI_MIN_UNION(IconKey)
#undef KV_FFI_UNION
#define KV_FFI_UNION IndexStatus
KV_FFI_MIN_UNION(IndexStatus)
#undef KV_FFI_UNION
#define KV_FFI_COUNT_UNION(U) +1
static_assert(0 KV_UNIONS(KV_FFI_COUNT_UNION) == 2, "a new union needs its reader, writer and smallest size here");
#undef KV_FFI_COUNT_UNION
#define KV_FFI_MIN_RECORD(N)                                                \
  template <>                                                               \
  struct min_encoded_size<N> {                                              \
    static constexpr std::size_t value = 0 KV_RECORD_##N(KV_FFI_MIN_FIELD); \
  };
KV_RECORDS(KV_FFI_MIN_RECORD)
#undef KV_FFI_MIN_RECORD
#undef KV_FFI_MIN_UNION
#undef KV_FFI_MIN_CASE
#undef KV_FFI_CAT4
#undef KV_FFI_CAT4_
#undef KV_FFI_MIN_FIELD
#undef kv_opt
#undef kv_seq

void write_value(Writer& w, const IconKey& v);
void write_value(Writer& w, const IndexStatus& v);
void read_value(Reader& r, IconKey& v);
void read_value(Reader& r, IndexStatus& v);

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.put_bool(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.put_u32(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.put_i32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.put_u64(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.put_i64(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.put_f64(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.put_string(v);
  } else if constexpr (std::is_enum_v<T>) {
    w.put_i32(static_cast<std::int32_t>(v));
  } else if constexpr (is_vector<T>::value) {
    w.put_count(v.size(), "sequence");
    for (const auto& e : v) write_value(w, e);
  } else if constexpr (is_optional<T>::value) {
    w.put_u8(v ? 1 : 0);
    if (v) write_value(w, *v);
  } else {
    static_assert(is_record<T>::value, "not an interface type");
    visit_fields(v, [&w](const char*, const auto& f) { write_value(w, f); });
  }
}

template <class T>
void read_value(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = r.get_bool();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    v = r.get_u32();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    v = r.get_i32();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    v = r.get_u64();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    v = r.get_i64();
  } else if constexpr (std::is_same_v<T, double>) {
    v = r.get_f64();
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = r.get_string();
  } else if constexpr (std::is_enum_v<T>) {
    std::int32_t n = r.get_i32();
    if (n < 1 || n > enum_count<T>())
      throw ReadError(std::string("Invalid ") + enum_name<T>() + " enum value: " + std::to_string(n));
    v = static_cast<T>(n);
  } else if constexpr (is_vector<T>::value) {
    std::size_t n = r.get_count();
    r.expect_room(n, min_encoded_size<typename T::value_type>::value);
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) read_value(r, v.emplace_back());
  } else if constexpr (is_optional<T>::value) {
    std::uint8_t tag = r.get_u8();
    if (tag == 0) {
      v.reset();
    } else if (tag == 1) {
      read_value(r, v.emplace());
    } else {
      throw ReadError("unexpected tag byte for Option");
    }
  } else {
    static_assert(is_record<T>::value, "not an interface type");
    visit_fields(v, [&r](const char*, auto& f) { read_value(r, f); });
  }
}

// ---- whole values -----------------------------------------------------------

template <class T>
std::vector<std::uint8_t> encode(const T& v) {
  Writer w;
  write_value(w, v);
  return w.take();
}

// Reads one top-level value that must fill the bytes exactly.
template <class T>
T decode(const std::uint8_t* data, std::size_t len) {
  Reader r(data, len);
  T v{};
  read_value(r, v);
  r.expect_end();
  return v;
}
template <class T>
T decode(const std::vector<std::uint8_t>& bytes) {
  return decode<T>(bytes.data(), bytes.size());
}

// FfiEngineError: its one case (1) carrying the message.
std::vector<std::uint8_t> encode_engine_error(std::string_view message);
// Reads it back; the message.
std::string decode_engine_error(const std::uint8_t* data, std::size_t len);

}  // namespace kv::ffi
