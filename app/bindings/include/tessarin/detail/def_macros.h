// Helpers for expanding the interface definition on the client side.
// Every header that expands the definition includes this one; the type
// spellings used by the definition (kv_u32, kv_seq(T), ...) map onto plain
// C++ types here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_interface.def"

namespace tessarin {

// The definition's neutral scalar spellings.
using kv_u32 = std::uint32_t;
using kv_i32 = std::int32_t;
using kv_u64 = std::uint64_t;
using kv_i64 = std::int64_t;
using kv_f64 = double;
using kv_bool = bool;
using kv_string = std::string;

}  // namespace tessarin

// kv_seq(T) / kv_opt(T) are defined only between def_types_begin.inc and
// def_types_end.inc, which save and restore whatever other headers made of
// them.

// TS_LIST(x KV_...(M)) where M expands to ", item" gives "item, item, ...":
// the leading dummy token swallows the first comma.
#define TS_REST_(first, ...) __VA_ARGS__
#define TS_REST(...) TS_REST_(__VA_ARGS__)
#define TS_LIST(...) TS_REST(_ __VA_ARGS__)

#define TS_CAT_(a, b) a##b
#define TS_CAT(a, b) TS_CAT_(a, b)
#define TS_CAT4_(a, b, c, d) a##b##c##d
#define TS_CAT4(a, b, c, d) TS_CAT4_(a, b, c, d)

// Counting list entries.
#define TS_COUNT_CASE(Case, client) +1
