// Shared fixtures for the file-index tests: temporary folders and raw file bytes.
#pragma once

#include <fcntl.h>

#include "kv/testing/temp_dir.h"

namespace kv::file_index::test {

using kv::test_support::read_file;
using kv::test_support::TempDir;
using kv::test_support::write_file;

}  // namespace kv::file_index::test
