// The byte form of interface values: a read cursor over a received buffer, the
// appending writers, and one Converter<T> (read/write) per interface type,
// expanded from the interface definition.
//
// All multi-byte numbers are big-endian; strings and sequences carry a signed
// 32-bit count; optionals a tag byte; enums a 1-based signed 32-bit case index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tessarin/binding_error.h"
#include "tessarin/values.h"

#include "tessarin/detail/def_types_begin.inc"

namespace tessarin {

using Bytes = std::vector<std::uint8_t>;

// Reads a buffer in place; a read that needs more bytes than remain fails
// with bufferOverflow and leaves the offset where it was.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t len) : data_(data), len_(data ? len : 0) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return len_ - offset_; }

  std::uint8_t readByte() {
    need(1);
    return data_[offset_++];
  }
  std::uint32_t readInt32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[offset_ + i];
    offset_ += 4;
    return v;
  }
  std::uint64_t readInt64() {
    need(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | data_[offset_ + i];
    offset_ += 8;
    return v;
  }
  // A signed 32-bit count of what follows, each at least `minEach` bytes. A
  // negative count, or one whose elements cannot fit in the bytes left, can
  // only come from a damaged buffer: it fails before anything is read or
  // reserved.
  std::size_t readCount(std::size_t minEach = 1) {
    need(4);
    const auto count = static_cast<std::int32_t>(peekInt32());
    if (count < 0 || static_cast<std::size_t>(count) > (remaining() - 4) / minEach)
      throw BindingError::bufferOverflow();
    offset_ += 4;
    return static_cast<std::size_t>(count);
  }
  Bytes readBytes(std::size_t count) {
    need(count);
    Bytes out(data_ + offset_, data_ + offset_ + count);
    offset_ += count;
    return out;
  }
  std::string readStringBytes(std::size_t count) {
    need(count);
    std::string out(reinterpret_cast<const char*>(data_ + offset_), count);
    offset_ += count;
    return out;
  }

 private:
  void need(std::size_t n) const {
    if (remaining() < n) throw BindingError::bufferOverflow();
  }
  std::uint32_t peekInt32() const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[offset_ + i];
    return v;
  }

  const std::uint8_t* data_;
  std::size_t len_;
  std::size_t offset_ = 0;
};

inline void writeByte(Bytes& out, std::uint8_t b) { out.push_back(b); }
inline void writeInt32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void writeInt64(Bytes& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void writeBytes(Bytes& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

namespace detail {
// A count that the signed 32-bit form cannot carry; the front end never
// builds such values, so this ends the process.
[[noreturn]] void countTooLarge(const char* what);
inline std::uint32_t checkedCount(std::size_t n, const char* what) {
  if (n > 0x7fffffffu) countTooLarge(what);
  return static_cast<std::uint32_t>(n);
}
}  // namespace detail

// ---- converters -----------------------------------------------------------------
// Each converter also names the fewest bytes a value of its type takes
// (minSize), derived from the definition like the rest: a sequence refuses a
// count that cannot fit before it reads an element.

template <class T, class = void>
struct Converter;

template <>
struct Converter<std::uint32_t> {
  static constexpr std::size_t minSize = 4;
  static std::uint32_t read(ByteReader& r) { return r.readInt32(); }
  static void write(std::uint32_t v, Bytes& out) { writeInt32(out, v); }
};
template <>
struct Converter<std::int32_t> {
  static constexpr std::size_t minSize = 4;
  static std::int32_t read(ByteReader& r) { return static_cast<std::int32_t>(r.readInt32()); }
  static void write(std::int32_t v, Bytes& out) { writeInt32(out, static_cast<std::uint32_t>(v)); }
};
template <>
struct Converter<std::uint64_t> {
  static constexpr std::size_t minSize = 8;
  static std::uint64_t read(ByteReader& r) { return r.readInt64(); }
  static void write(std::uint64_t v, Bytes& out) { writeInt64(out, v); }
};
template <>
struct Converter<std::int64_t> {
  static constexpr std::size_t minSize = 8;
  static std::int64_t read(ByteReader& r) { return static_cast<std::int64_t>(r.readInt64()); }
  static void write(std::int64_t v, Bytes& out) { writeInt64(out, static_cast<std::uint64_t>(v)); }
};
// Bit for bit: NaN payloads and -0.0 survive.
template <>
struct Converter<double> {
  static constexpr std::size_t minSize = 8;
  static double read(ByteReader& r) {
    const std::uint64_t bits = r.readInt64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  static void write(double v, Bytes& out) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeInt64(out, bits);
  }
};
// Any byte but 0 reads as true; writes are always 0 or 1.
template <>
struct Converter<bool> {
  static constexpr std::size_t minSize = 1;
  static bool read(ByteReader& r) { return r.readByte() != 0; }
  static void write(bool v, Bytes& out) { writeByte(out, v ? 1 : 0); }
};
// A string inside a buffer: signed 32-bit byte count, then the UTF-8 bytes.
template <>
struct Converter<std::string> {
  static constexpr std::size_t minSize = 4;
  static std::string read(ByteReader& r) {
    const std::size_t n = r.readCount();
    return r.readStringBytes(n);
  }
  static void write(const std::string& v, Bytes& out) {
    writeInt32(out, detail::checkedCount(v.size(), "string"));
    writeBytes(out, v.data(), v.size());
  }
};
template <class T>
struct Converter<std::vector<T>> {
  static constexpr std::size_t minSize = 4;
  static std::vector<T> read(ByteReader& r) {
    const std::size_t n = r.readCount(Converter<T>::minSize);
    std::vector<T> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(Converter<T>::read(r));
    return out;
  }
  static void write(const std::vector<T>& v, Bytes& out) {
    writeInt32(out, detail::checkedCount(v.size(), "sequence"));
    for (const auto& e : v) Converter<T>::write(e, out);
  }
};
template <class T>
struct Converter<std::optional<T>> {
  static constexpr std::size_t minSize = 1;
  static std::optional<T> read(ByteReader& r) {
    switch (r.readByte()) {
      case 0: return std::nullopt;
      case 1: return Converter<T>::read(r);
      default: throw BindingError::unexpectedOptionalTag();
    }
  }
  static void write(const std::optional<T>& v, Bytes& out) {
    if (!v) {
      writeByte(out, 0);
      return;
    }
    writeByte(out, 1);
    Converter<T>::write(*v, out);
  }
};
// Plain enums: the case index counted from 1.
template <class E>
struct Converter<E, std::enable_if_t<std::is_enum_v<E>, void>> {
  static constexpr std::size_t minSize = 4;
  static E read(ByteReader& r) {
    const auto index = static_cast<std::int32_t>(r.readInt32());
    if (index < 1 || index > EnumTraits<E>::caseCount) throw BindingError::unexpectedEnumCase();
    return static_cast<E>(index - 1);
  }
  static void write(E v, Bytes& out) {
    writeInt32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v) + 1));
  }
};

namespace detail {

// Enums with payloads: the index, then the case's fields.
template <class U, std::size_t... I>
constexpr std::size_t unionMinSize(std::index_sequence<I...>) {
  return 4 + std::min({Converter<std::variant_alternative_t<I, typename U::Value>>::minSize...});
}
template <class U, std::size_t... I>
U readUnion(ByteReader& r, std::index_sequence<I...>) {
  const auto index = static_cast<std::int32_t>(r.readInt32());
  if (index < 1 || index > static_cast<std::int32_t>(sizeof...(I))) throw BindingError::unexpectedEnumCase();
  std::optional<U> out;
  ((static_cast<std::size_t>(index - 1) == I
        ? (void)out.emplace(Converter<std::variant_alternative_t<I, typename U::Value>>::read(r))
        : (void)0),
   ...);
  return std::move(*out);
}
template <class U>
void writeUnion(const U& v, Bytes& out) {
  writeInt32(out, static_cast<std::uint32_t>(v.value.index() + 1));
  std::visit([&out](const auto& c) { Converter<std::remove_cvref_t<decltype(c)>>::write(c, out); }, v.value);
}

}  // namespace detail

#define TS_MIN_FIELD(T, core, client) +Converter<T>::minSize
#define TS_READ_FIELD(T, core, client) , Converter<T>::read(r)
#define TS_WRITE_FIELD(T, core, client) Converter<T>::write(v.client, out);

#define TS_CASE_CONVERTER(Case, client)                                              \
  template <>                                                                        \
  struct Converter<TS_CUR_UNION::Case> {                                             \
    static constexpr std::size_t minSize = 0 TS_CASE_FIELDS(Case)(TS_MIN_FIELD);     \
    static TS_CUR_UNION::Case read([[maybe_unused]] ByteReader& r) {                 \
      return TS_CUR_UNION::Case{TS_LIST(TS_CASE_FIELDS(Case)(TS_READ_FIELD))};       \
    }                                                                                \
    static void write([[maybe_unused]] const TS_CUR_UNION::Case& v,                  \
                      [[maybe_unused]] Bytes& out) {                                 \
      TS_CASE_FIELDS(Case)(TS_WRITE_FIELD)                                           \
    }                                                                                \
  };
#define TS_UNION_CONVERTER(U)                                                         \
  template <>                                                                         \
  struct Converter<U> {                                                               \
    static constexpr std::size_t minSize =                                            \
        detail::unionMinSize<U>(std::make_index_sequence<U::caseCount>{});            \
    static U read(ByteReader& r) {                                                    \
      return detail::readUnion<U>(r, std::make_index_sequence<U::caseCount>{});       \
    }                                                                                 \
    static void write(const U& v, Bytes& out) { detail::writeUnion(v, out); }         \
  };

#define TS_CUR_UNION IconKey
KV_UNION_IconKey(TS_CASE_CONVERTER)
#undef TS_CUR_UNION
#define TS_CUR_UNION IndexStatus
KV_UNION_IndexStatus(TS_CASE_CONVERTER)
#undef TS_CUR_UNION
KV_UNIONS(TS_UNION_CONVERTER)

#define TS_RECORD_CONVERTER(N)                                                                \
  template <>                                                                                 \
  struct Converter<N> {                                                                       \
    static constexpr std::size_t minSize = 0 KV_RECORD_##N(TS_MIN_FIELD);                     \
    static N read(ByteReader& r) { return N{TS_LIST(KV_RECORD_##N(TS_READ_FIELD))}; }         \
    static void write(const N& v, Bytes& out) { KV_RECORD_##N(TS_WRITE_FIELD) }               \
  };
KV_RECORDS(TS_RECORD_CONVERTER)

#undef TS_RECORD_CONVERTER
#undef TS_UNION_CONVERTER
#undef TS_CASE_CONVERTER
#undef TS_MIN_FIELD
#undef TS_READ_FIELD
#undef TS_WRITE_FIELD

// The error value of a failed call: one case (index 1) carrying a string.
template <>
struct Converter<FfiEngineError::Message> {
  static constexpr std::size_t minSize = 4;
  static FfiEngineError::Message read(ByteReader& r) { return {Converter<std::string>::read(r)}; }
  static void write(const FfiEngineError::Message& v, Bytes& out) { Converter<std::string>::write(v.msg, out); }
};
template <>
struct Converter<FfiEngineError> {
  static constexpr std::size_t minSize = 4 + Converter<FfiEngineError::Message>::minSize;
  static FfiEngineError read(ByteReader& r) {
    const auto index = static_cast<std::int32_t>(r.readInt32());
    if (index != 1) throw BindingError::unexpectedEnumCase();
    return FfiEngineError(Converter<FfiEngineError::Message>::read(r));
  }
  static void write(const FfiEngineError& v, Bytes& out) {
    writeInt32(out, 1);
    Converter<FfiEngineError::Message>::write(std::get<FfiEngineError::Message>(v.value()), out);
  }
};

// Reads one whole value out of a byte run that must hold exactly that value.
template <class T>
T readWhole(const std::uint8_t* data, std::size_t len) {
  ByteReader r(data, len);
  T value = Converter<T>::read(r);
  if (r.remaining() != 0) throw BindingError::incompleteData();
  return value;
}
template <class T>
Bytes writeValue(const T& v) {
  Bytes out;
  Converter<T>::write(v, out);
  return out;
}

}  // namespace tessarin

#include "tessarin/detail/def_types_end.inc"
