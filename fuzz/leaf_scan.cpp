// Reading rows off the pages of a damaged database file: any bytes either
// decode or are skipped, every tree walk ends, and nothing reads outside
// the file.
#include <cstdint>
#include <string>

#include "leaf_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::storage::leaf_scan;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)decode_record(bytes);
  const auto file = File::from_bytes(bytes);
  if (!file) return 0;
  bool damaged = false;
  for (std::uint32_t root = 1; root <= file->page_count() && root <= 8; ++root) (void)file->tree_pages(root, damaged);
  std::uint64_t faults = 0;
  for (std::uint32_t page : file->table_leaves()) (void)file->rows(page, faults);
  return 0;
}
