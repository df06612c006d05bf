// What a test waiting for the file index takes as ready: a full index, also
// one whose folders are not all watched because the system's watches ran out.
#pragma once

#include "kv/records.h"

namespace kv::test_support {

inline bool index_ready(const IndexStatus& s) {
  return s.kind == IndexStatus::Kind::Ready || s.kind == IndexStatus::Kind::WatchLimited;
}

}  // namespace kv::test_support
