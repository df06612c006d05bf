// The file index's default log sink.
#pragma once

#include <cstdio>
#include <string_view>

namespace kv::file_index::detail {

inline void log_to_stderr(std::string_view line) {
  std::fprintf(stderr, "[Tessarin] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace kv::file_index::detail
