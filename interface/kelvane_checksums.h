// The 16-bit checksums of the handshake, computed from engine_interface.def
// at compile time. Both halves include this header, so equal definitions give
// equal values. Each value covers the function's name and signature and the
// wire layout of every record and enum, so any change to a type the two
// halves exchange changes every checksum.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine_interface.def"

namespace kelvane_abi::checksum {

constexpr std::uint32_t kFnvOffset = 2166136261u;

constexpr std::uint32_t fnv1a(std::string_view s, std::uint32_t h = kFnvOffset) {
  for (char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

constexpr std::uint16_t fold16(std::uint32_t h) {
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xffffu));
}

// Types are stringised as written in the definition; arguments are never
// expanded before stringising, so the text is the same on both sides.
#define KELVANE_CK_FIELD(T, name, client) #T " " #name ";"
#define KELVANE_CK_RECORD(N) "record " #N "{" KV_RECORD_##N(KELVANE_CK_FIELD) "}"
#define KELVANE_CK_ENUM_CASE(Case, client) #Case ","
#define KELVANE_CK_ENUM(N) "enum " #N "{" KV_ENUM_##N(KELVANE_CK_ENUM_CASE) "}"
#define KELVANE_CK_CASE_IconKey(Case, client) #Case "(" KV_CASE_IconKey_##Case(KELVANE_CK_FIELD) "),"
#define KELVANE_CK_CASE_IndexStatus(Case, client) #Case "(" KV_CASE_IndexStatus_##Case(KELVANE_CK_FIELD) "),"
#define KELVANE_CK_UNION(N) "union " #N "{" KV_UNION_##N(KELVANE_CK_CASE_##N) "}"

inline constexpr std::string_view kSchema =
    KV_PLAIN_ENUMS(KELVANE_CK_ENUM) KV_UNIONS(KELVANE_CK_UNION) KV_RECORDS(KELVANE_CK_RECORD);

inline constexpr std::uint32_t kSchemaHash = fnv1a(kSchema);

constexpr std::uint16_t of(std::string_view signature) {
  return fold16(fnv1a(signature, kSchemaHash));
}

#define KELVANE_CK_ARG(T, name, client) #T " " #name ","
#define KELVANE_CK_METHOD(name, client, R, throws)                                           \
  inline constexpr std::uint16_t method_##name =                                            \
      of("searchengine." #name "(" KV_ARGS_##name(KELVANE_CK_ARG) ")->" #R " throws=" #throws);
#define KELVANE_CK_CALLBACK(name, client, R, throws)                                         \
  inline constexpr std::uint16_t callback_##name =                                          \
      of("searchcallback." #name "(" KV_ARGS_##name(KELVANE_CK_ARG) ")->" #R " throws=" #throws);

KV_METHODS(KELVANE_CK_METHOD)
KV_CALLBACK_METHODS(KELVANE_CK_CALLBACK)
inline constexpr std::uint16_t constructor_new =
    of("searchengine.new(" KV_ARGS_constructor_new(KELVANE_CK_ARG) ")->SearchEngine throws=1");

#undef KELVANE_CK_FIELD
#undef KELVANE_CK_RECORD
#undef KELVANE_CK_ENUM_CASE
#undef KELVANE_CK_ENUM
#undef KELVANE_CK_CASE_IconKey
#undef KELVANE_CK_CASE_IndexStatus
#undef KELVANE_CK_UNION
#undef KELVANE_CK_ARG
#undef KELVANE_CK_METHOD
#undef KELVANE_CK_CALLBACK

}  // namespace kelvane_abi::checksum
