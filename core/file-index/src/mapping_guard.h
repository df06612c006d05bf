// Containment of faults in the index's read-only file mappings. A mapped
// file that another program truncates makes every read past its new end a
// SIGBUS, which would end the process. While a mapping is guarded, such a
// read is answered with zero bytes (the page is replaced by an empty one)
// and the mapping is marked faulted; its readers already treat every value
// they read as untrusted, and the owner drops the mapping and rebuilds.
// Faults elsewhere go on to the handler that was there before.
#pragma once

#include <cstddef>

namespace kv::file_index::detail {

class MappingGuard {
 public:
  MappingGuard() = default;
  // Guards [start, start + length); without a free slot nothing is guarded.
  MappingGuard(const void* start, std::size_t length);
  MappingGuard(const MappingGuard&) = delete;
  MappingGuard& operator=(const MappingGuard&) = delete;
  ~MappingGuard();
  // Stops guarding; call before the mapping goes.
  void release();
  // Whether a read of the mapping faulted since it was guarded.
  bool faulted() const;

 private:
  int slot_ = -1;
};

}  // namespace kv::file_index::detail
