// Memory figures of the own process, read from /proc/self/status.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::ffi {

struct ProcessMemory {
  std::uint64_t resident_bytes = 0;   // VmRSS
  std::uint64_t footprint_bytes = 0;  // RssAnon + VmSwap: memory only this process holds
  bool operator==(const ProcessMemory&) const = default;
};

// The figures of a status text; a missing or malformed field counts as 0.
ProcessMemory parse_proc_status(std::string_view status_text);
// The figures of this process; zeros when /proc cannot be read.
ProcessMemory read_process_memory();

}  // namespace kv::ffi
