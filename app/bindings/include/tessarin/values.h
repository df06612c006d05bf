// The front end's copies of every record and enum that crosses the engine
// interface, expanded from interface/engine_interface.def: the core's names in
// lowerCamelCase, plain value semantics, equality and hashing.
//
// Equality: texts compare as canonically equivalent Unicode, doubles by IEEE
// comparison (NaN unequal to itself, -0.0 == +0.0), sequences element by
// element, optionals by presence and value. Hashing agrees with equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tessarin/detail/def_macros.h"

#include "tessarin/detail/def_types_begin.inc"

namespace tessarin {

// ---- hashing ----------------------------------------------------------------

// Accumulates fed values; the result is for in-memory use only.
class Hasher {
 public:
  void combineByte(std::uint8_t b) {
    state_ ^= b;
    state_ *= 0x100000001b3ULL;
  }
  void combineBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) combineByte(p[i]);
  }
  void combine32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) combineByte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void combine64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) combineByte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::uint64_t finalize() const {
    std::uint64_t z = state_ + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Canonical-equivalence comparison and hashing of UTF-8 texts. Byte-equal
// texts are equal without further work; texts that are not valid UTF-8 only
// ever equal themselves byte for byte.
bool textEquals(std::string_view a, std::string_view b);
void hashText(Hasher& h, std::string_view text);

// ---- equality and hashing of field types --------------------------------------

inline bool valueEquals(const std::string& a, const std::string& b) { return textEquals(a, b); }
inline bool valueEquals(double a, double b) { return a == b; }
template <class T>
bool valueEquals(const std::vector<T>& a, const std::vector<T>& b);
template <class T>
bool valueEquals(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool valueEquals(const T& a, const T& b) {
  return a == b;
}
template <class T>
bool valueEquals(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!valueEquals(a[i], b[i])) return false;
  return true;
}
template <class T>
bool valueEquals(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || valueEquals(*a, *b);
}

inline void hashValue(Hasher& h, const std::string& v) { hashText(h, v); }
inline void hashValue(Hasher& h, bool v) { h.combineByte(v ? 1 : 0); }
inline void hashValue(Hasher& h, std::uint32_t v) { h.combine32(v); }
inline void hashValue(Hasher& h, std::int32_t v) { h.combine32(static_cast<std::uint32_t>(v)); }
inline void hashValue(Hasher& h, std::uint64_t v) { h.combine64(v); }
inline void hashValue(Hasher& h, std::int64_t v) { h.combine64(static_cast<std::uint64_t>(v)); }
inline void hashValue(Hasher& h, double v) {
  std::uint64_t bits = 0;
  if (v != 0.0) std::memcpy(&bits, &v, sizeof bits);  // +0.0 and -0.0 feed 0
  h.combine64(bits);
}
// Plain enums feed their case index (declaration position from 0).
template <class E>
  requires std::is_enum_v<E>
void hashValue(Hasher& h, E v) {
  h.combine64(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}
template <class T>
void hashValue(Hasher& h, const std::vector<T>& v) {
  h.combine64(static_cast<std::uint64_t>(v.size()));
  for (const auto& e : v) hashValue(h, e);
}
template <class T>
void hashValue(Hasher& h, const std::optional<T>& v) {
  if (!v) {
    h.combineByte(0);
    return;
  }
  h.combineByte(1);
  hashValue(h, *v);
}

template <class T>
std::size_t hashOf(const T& v) {
  Hasher h;
  hashValue(h, v);
  return static_cast<std::size_t>(h.finalize());
}

// ---- plain enums (case value = declaration position from 0) -------------------

template <class E>
struct EnumTraits;

#define TS_ENUM_CASE(Case, client) client,
#define TS_DECLARE_ENUM(E)                                                      \
  enum class E : std::int32_t { KV_ENUM_##E(TS_ENUM_CASE) };                    \
  template <>                                                                   \
  struct EnumTraits<E> {                                                        \
    static constexpr std::int32_t caseCount = 0 KV_ENUM_##E(TS_COUNT_CASE);     \
  };
KV_PLAIN_ENUMS(TS_DECLARE_ENUM)
#undef TS_DECLARE_ENUM
#undef TS_ENUM_CASE

// ---- shared field expansions --------------------------------------------------

#define TS_FIELD_DECL(T, core, client) T client;
#define TS_CTOR_PARAM(T, core, client) , T client
#define TS_CTOR_INIT(T, core, client) , client(std::move(client))
#define TS_MOVE_ARG(T, core, client) , std::move(client)
#define TS_FIELD_EQ(T, core, client) &&valueEquals(a.client, b.client)
#define TS_FIELD_HASH(T, core, client) hashValue(h, v.client);

// ---- enums with payloads ------------------------------------------------------
// One nested struct per case (named as the core names the case), a variant of
// them in declaration order, and one factory per case in lowerCamelCase.

#define TS_CASE_FIELDS(Case) TS_CAT4(KV_CASE_, TS_CUR_UNION, _, Case)
#define TS_UNION_CASE_STRUCT(Case, client)                                              \
  struct Case {                                                                         \
    TS_CASE_FIELDS(Case)(TS_FIELD_DECL)                                                 \
    friend bool operator==([[maybe_unused]] const Case& a, [[maybe_unused]] const Case& b) { \
      return true TS_CASE_FIELDS(Case)(TS_FIELD_EQ);                                    \
    }                                                                                   \
    friend void hashValue([[maybe_unused]] Hasher& h, [[maybe_unused]] const Case& v) { \
      TS_CASE_FIELDS(Case)(TS_FIELD_HASH)                                               \
    }                                                                                   \
  };
#define TS_UNION_ALT(Case, client) , Case
#define TS_UNION_CASE_ENUM(Case, client) client,
#define TS_UNION_FACTORY(Case, client)                                    \
  static TS_CUR_UNION client(TS_LIST(TS_CASE_FIELDS(Case)(TS_CTOR_PARAM))) { \
    return TS_CUR_UNION(Case{TS_LIST(TS_CASE_FIELDS(Case)(TS_MOVE_ARG))});   \
  }

#define TS_UNION_BODY(U)                                                        \
  KV_UNION_##U(TS_UNION_CASE_STRUCT)                                            \
  enum class Case : std::int32_t { KV_UNION_##U(TS_UNION_CASE_ENUM) };          \
  static constexpr std::int32_t caseCount = 0 KV_UNION_##U(TS_COUNT_CASE);      \
  using Value = std::variant<TS_LIST(KV_UNION_##U(TS_UNION_ALT))>;              \
  Value value;                                                                  \
  template <class C>                                                            \
    requires std::is_constructible_v<Value, C&&> &&                             \
             (!std::is_same_v<std::remove_cvref_t<C>, U>)                       \
  U(C&& c) : value(std::forward<C>(c)) {}                                       \
  Case caseOf() const { return static_cast<Case>(value.index()); }              \
  template <class C>                                                            \
  const C* getIf() const {                                                      \
    return std::get_if<C>(&value);                                              \
  }                                                                             \
  KV_UNION_##U(TS_UNION_FACTORY)                                                \
  friend bool operator==(const U& a, const U& b) { return a.value == b.value; } \
  friend void hashValue(Hasher& h, const U& v) {                                \
    h.combine64(static_cast<std::uint64_t>(v.value.index()));                   \
    std::visit([&h](const auto& c) { hashValue(h, c); }, v.value);              \
  }

#define TS_CUR_UNION IconKey
struct IconKey {
  TS_UNION_BODY(IconKey)
};
#undef TS_CUR_UNION

#define TS_CUR_UNION IndexStatus
struct IndexStatus {
  TS_UNION_BODY(IndexStatus)
};
#undef TS_CUR_UNION

// ---- records -------------------------------------------------------------------
// Every field public and writable; one constructor taking every field in
// declaration order (no defaults).

#define TS_DECLARE_RECORD(N)                                                         \
  struct N {                                                                         \
    KV_RECORD_##N(TS_FIELD_DECL)                                                     \
    N(TS_LIST(KV_RECORD_##N(TS_CTOR_PARAM))) : TS_LIST(KV_RECORD_##N(TS_CTOR_INIT)) {} \
    friend bool operator==(const N& a, const N& b) {                                 \
      return true KV_RECORD_##N(TS_FIELD_EQ);                                        \
    }                                                                                \
    friend void hashValue(Hasher& h, const N& v) { KV_RECORD_##N(TS_FIELD_HASH) }    \
  };
KV_RECORDS(TS_DECLARE_RECORD)
#undef TS_DECLARE_RECORD

// ---- the error of the engine's failing methods -----------------------------------

class FfiEngineError : public std::exception {
 public:
  struct Message {
    std::string msg;
    friend bool operator==(const Message& a, const Message& b) { return valueEquals(a.msg, b.msg); }
  };
  enum class Case : std::int32_t { Message };
  static constexpr std::int32_t caseCount = 1;
  using Value = std::variant<Message>;

  FfiEngineError(Message m);  // NOLINT: implicit from its case
  Case caseOf() const { return static_cast<Case>(value_.index()); }
  const Value& value() const { return value_; }
  const std::string& msg() const { return std::get<Message>(value_).msg; }

  // The value's debug rendering: Tessarin.FfiEngineError.Message(msg: "...").
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const FfiEngineError& a, const FfiEngineError& b) { return a.value_ == b.value_; }
  friend void hashValue(Hasher& h, const FfiEngineError& v) {
    h.combine64(static_cast<std::uint64_t>(v.value_.index()));
    hashValue(h, v.msg());
  }

 private:
  Value value_;
  std::string description_;
};

// The path a hit names on disk: the bytes of originalPath when the engine
// sent one (a path that is not valid UTF-8, shown with U+FFFD), else
// primaryTarget. What opens, reveals, drags or previews the item uses this.
std::string diskPath(const SearchHit& hit);

}  // namespace tessarin

#include "tessarin/detail/def_types_end.inc"

// std::hash for every record and enum with payloads.
#define TS_STD_HASH(N)                                                                 \
  template <>                                                                          \
  struct std::hash<tessarin::N> {                                                      \
    std::size_t operator()(const tessarin::N& v) const { return tessarin::hashOf(v); } \
  };
KV_RECORDS(TS_STD_HASH)
KV_UNIONS(TS_STD_HASH)
TS_STD_HASH(FfiEngineError)
#undef TS_STD_HASH
