#include "kv/ffi/process_metrics.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "kv/fs.h"

namespace kv::ffi {
namespace {

// "<Key>:   1234 kB" -> bytes; nullopt when the line is not of that form.
std::optional<std::uint64_t> kilobytes_field(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
  std::string_view rest = line.substr(key.size() + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::uint64_t kb = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
  while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.remove_prefix(1);
  if (unit != "kB") return std::nullopt;
  if (kb > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return kb * 1024;
}

}  // namespace

ProcessMemory parse_proc_status(std::string_view text) {
  std::uint64_t rss = 0, anon = 0, swap = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (auto v = kilobytes_field(line, "VmRSS")) rss = *v;
    else if (auto a = kilobytes_field(line, "RssAnon")) anon = *a;
    else if (auto s = kilobytes_field(line, "VmSwap")) swap = *s;
  }
  ProcessMemory m;
  m.resident_bytes = rss;
  m.footprint_bytes = anon + swap;
  return m;
}

ProcessMemory read_process_memory() {
  const std::optional<std::string> text = kv::fs::read_file("/proc/self/status", std::size_t{1} << 20);
  return text ? parse_proc_status(*text) : ProcessMemory{};
}

}  // namespace kv::ffi
