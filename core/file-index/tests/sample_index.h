// A small hand-built index shared by the format and mapping tests.
#pragma once

#include <string>
#include <vector>

#include "kv/file_index/format.h"

namespace kv::file_index::test {

struct SampleEntry {
  std::string name;
  std::string path;
  std::uint32_t parent;
  bool is_dir;
  bool is_package;
  bool in_build;
  std::uint32_t mtime;
  std::uint32_t subtree_end;  // folders only
};

// Pre-order tree under the root /Users/me with Chinese names, a package,
// a build folder and a hidden file.
inline std::vector<SampleEntry> sample_entries() {
  return {
      {"/Users/me", "/Users/me", kNoParent, true, false, false, 0, 10},
      {"文档", "/Users/me/文档", 0, true, false, false, 1700000000, 4},
      {"报告.PDF", "/Users/me/文档/报告.PDF", 1, false, false, false, 1700000001, 0},
      {"notes.txt", "/Users/me/文档/notes.txt", 1, false, false, false, 1700000002, 0},
      {".bashrc", "/Users/me/.bashrc", 0, false, false, false, 5, 0},
      {"Photos Library.photoslibrary", "/Users/me/Photos Library.photoslibrary", 0, true, true, false, 6, 6},
      {"音乐", "/Users/me/音乐", 0, true, false, false, 7, 8},
      {"乐.mp3", "/Users/me/音乐/乐.mp3", 6, false, false, false, 8, 0},
      {"Build", "/Users/me/Build", 0, true, false, true, 9, 10},
      {"out.o", "/Users/me/Build/out.o", 8, false, false, true, 4294967295u, 0},
  };
}

inline IndexCheckpoints sample_checkpoints() {
  IndexCheckpoints cp;
  cp.count = 2;
  for (int i = 0; i < 16; ++i) cp.slots[0].volume_uuid[i] = static_cast<std::uint8_t>(i + 1);
  cp.slots[0].event_id = 0x0102030405060708ull;
  cp.slots[1].event_id = 42;
  return cp;
}

inline IndexData sample_index(bool lowercase = false) {
  IndexBuilder b(lowercase);
  std::vector<std::pair<std::size_t, std::uint32_t>> ends;
  for (const SampleEntry& e : sample_entries()) {
    auto p = b.push_entry(e.name, e.path, e.parent, e.is_dir, e.is_package, false, e.in_build, e.mtime);
    if (e.is_dir) ends.emplace_back(*p.dir_position, e.subtree_end);
  }
  for (auto [pos, end] : ends) b.set_subtree_end(pos, end);
  return b.finish(sample_checkpoints(), 0x1111, 0x2222);
}

}  // namespace kv::file_index::test
