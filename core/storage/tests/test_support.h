// Temporary data folders and environment overrides for the storage tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "kv/fs.h"
#include "kv/testing/temp_dir.h"

namespace kv::storage::testing {

using kv::test_support::entries;
using kv::test_support::mode_of;
using kv::test_support::ScopedEnv;
using kv::test_support::TempDir;
using kv::test_support::write_file;

// The fixed "now" the tests give the stores' clocks.
inline constexpr std::int64_t kT = 1700000000;

inline std::string slurp(const std::string& path) { return kv::fs::read_file(path, std::size_t{1} << 26).value_or("<missing>"); }

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace kv::storage::testing
