#pragma once
// What a test waiting for the file index takes as ready: a full index, also
// one whose folders are not all watched because the system's watches ran out.
#include <cstdint>
#include <optional>

#include "tessarin/search_engine.h"

namespace tessarin::testing {

// The entries of a ready index; nothing for any other status.
inline std::optional<std::uint32_t> readyIndexCount(const IndexStatus& s) {
  if (const auto* r = s.getIf<IndexStatus::Ready>()) return r->indexedCount;
  if (const auto* r = s.getIf<IndexStatus::WatchLimited>()) return r->indexedCount;
  return std::nullopt;
}

}  // namespace tessarin::testing
