// The core's form of every value that crosses the engine interface, expanded
// from interface/engine_interface.def.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_interface.def"

namespace kv {

using kv_u32 = std::uint32_t;
using kv_i32 = std::int32_t;
using kv_u64 = std::uint64_t;
using kv_i64 = std::int64_t;
using kv_f64 = double;
using kv_bool = bool;
using kv_string = std::string;
#define kv_seq(T) std::vector<T>
#define kv_opt(T) std::optional<T>

#define KV_DECL_ENUM_CASE(Case, client) Case,
enum class SearchScope : std::int32_t {
  KV_Unused0 = 0,
  KV_ENUM_SearchScope(KV_DECL_ENUM_CASE)
};
enum class HitKind : std::int32_t {
  KV_Unused0 = 0,
  KV_ENUM_HitKind(KV_DECL_ENUM_CASE)
};
#undef KV_DECL_ENUM_CASE

#define KV_COUNT_CASE(Case, client) +1
inline constexpr std::int32_t kSearchScopeCount = 0 KV_ENUM_SearchScope(KV_COUNT_CASE);
inline constexpr std::int32_t kHitKindCount = 0 KV_ENUM_HitKind(KV_COUNT_CASE);
#undef KV_COUNT_CASE

// Tagged unions: one flat struct holding the case and every payload field;
// only the fields of the current case are meaningful (and compared).
struct IconKey {
  enum class Kind : std::int32_t { AppBundle = 1, FilePath, SfSymbol, ClipboardImage };
  Kind kind = Kind::SfSymbol;
  std::string path;
  std::string ext;
  std::string name;

  static IconKey app_bundle(std::string p) { return {Kind::AppBundle, std::move(p), {}, {}}; }
  static IconKey file_path(std::string p, std::string e) { return {Kind::FilePath, std::move(p), std::move(e), {}}; }
  static IconKey sf_symbol(std::string n) { return {Kind::SfSymbol, {}, {}, std::move(n)}; }
  static IconKey clipboard_image(std::string p) { return {Kind::ClipboardImage, std::move(p), {}, {}}; }
  bool operator==(const IconKey& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case Kind::FilePath: return path == o.path && ext == o.ext;
      case Kind::SfSymbol: return name == o.name;
      default: return path == o.path;
    }
  }
};

struct IndexStatus {
  enum class Kind : std::int32_t { Scanning = 1, Ready, Rebuilding, PermissionDegraded, WatchLimited };
  Kind kind = Kind::Scanning;
  std::uint32_t indexed_count = 0;
  bool has_fda = false;
  std::uint32_t unwatched_folders = 0;  // WatchLimited: folders the system's inotify limits left unwatched

  static IndexStatus scanning() { return {Kind::Scanning, 0, false, 0}; }
  static IndexStatus ready(std::uint32_t n, bool fda) { return {Kind::Ready, n, fda, 0}; }
  static IndexStatus rebuilding() { return {Kind::Rebuilding, 0, false, 0}; }
  static IndexStatus permission_degraded(std::uint32_t n) { return {Kind::PermissionDegraded, n, false, 0}; }
  static IndexStatus watch_limited(std::uint32_t n, bool fda, std::uint32_t unwatched) {
    return {Kind::WatchLimited, n, fda, unwatched};
  }
  bool operator==(const IndexStatus& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::Ready) return indexed_count == o.indexed_count && has_fda == o.has_fda;
    if (kind == Kind::PermissionDegraded) return indexed_count == o.indexed_count;
    if (kind == Kind::WatchLimited)
      return indexed_count == o.indexed_count && has_fda == o.has_fda && unwatched_folders == o.unwatched_folders;
    return true;
  }
};

#define KV_DECL_FIELD(T, name, client) T name{};
#define KV_DECL_RECORD(N)                      \
  struct N {                                   \
    KV_RECORD_##N(KV_DECL_FIELD)               \
    bool operator==(const N&) const = default; \
  };
KV_RECORDS(KV_DECL_RECORD)
#undef KV_DECL_RECORD
#undef KV_DECL_FIELD

// Visits every field of a record in wire order: f("name", value).
#define KV_VISIT_FIELD(T, name, client) f(#name, r.name);
#define KV_DECL_VISIT(N)                                   \
  template <class R, class Fn>                             \
    requires std::is_same_v<std::remove_const_t<R>, N>     \
  void visit_fields(R& r, Fn&& f) { KV_RECORD_##N(KV_VISIT_FIELD) }
KV_RECORDS(KV_DECL_VISIT)
#undef KV_DECL_VISIT
#undef KV_VISIT_FIELD

#undef kv_seq
#undef kv_opt

}  // namespace kv
