// The index opener over mutated index files. The input is written as
// file_index.bin and opened as the indexer adopts a stored file; when the
// first byte is odd, the header and body checksums are first made to match,
// so the checks behind them are reached too. An index that opens is read
// through every accessor: it may give wrong answers, never a bad read.
#include <fcntl.h>
#include <unistd.h>

#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"

namespace {

std::filesystem::path scratch_path() {
  const char* shm = "/dev/shm";
  std::filesystem::path dir = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
  return dir / ("kv-fuzz-index-" + std::to_string(::getpid()) + ".bin");
}

void fix_checksums(std::vector<std::uint8_t>& bytes) {
  using namespace kv::file_index;
  if (bytes.size() < kHeaderSize) return;
  IndexHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  h.body_checksum = XXH3_64bits(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
  h.header_checksum = 0;
  h.header_checksum = compute_header_checksum(h);
  std::memcpy(bytes.data(), &h, sizeof h);
}

void read_everything(const kv::file_index::MmapIndex& index) {
  using namespace kv::file_index;
  volatile std::uint64_t sink = 0;
  const std::uint32_t n = std::min<std::uint32_t>(index.entry_count(), 4096);
  for (std::uint32_t i = 0; i <= n; ++i) {
    sink = sink + index.mask(i) + index.flags(i) + index.ext_id(i) + index.parent(i) + index.mtime(i);
    sink = sink + index.extension(i).size() + index.name(i).size() + index.name_bytes(i).size();
    sink = sink + index.pinyin_record_of(i).size() + reconstruct_path(index, i).size();
    sink = sink + index.raw_name(i).size() + reconstruct_disk_path(index, i).size();
    if (auto end = dir_subtree_end(index, i)) sink = sink + *end;
  }
  for (std::uint32_t p = 0; p <= std::min<std::uint32_t>(index.dir_count(), 4096); ++p) {
    sink = sink + index.dir_entry(p);
    if (auto r = index.dir_range(p)) sink = sink + r->first + r->second;
  }
  for (std::uint32_t p = 0; p <= std::min<std::uint32_t>(index.pinyin_count(), 4096); ++p)
    sink = sink + index.pinyin_entry(p) + index.pinyin_record(p).size();
  for (std::size_t s = 0; s < 16; ++s) sink = sink + index.section(s).size();
  (void)verify_full_file(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) fix_checksums(bytes);
  static const std::filesystem::path path = [] {
    std::filesystem::path p = scratch_path();
    std::atexit([] { ::unlink(scratch_path().c_str()); });
    return p;
  }();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  auto opened = kv::file_index::MmapIndex::open_and_verify_full(path);
  if (opened.ok()) read_everything(*opened.value());
  auto header_only = kv::file_index::MmapIndex::open_and_verify_header(path);
  if (header_only.ok()) read_everything(*header_only.value());
  return 0;
}
