// Helpers of the indexer, watcher and overlay tests: real trees on disk, a
// base index built from them, and what a published snapshot shows.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/snapshot.h"
#include "test_util.h"

namespace kv::file_index::test {

inline void make_dir(const std::string& path) { std::filesystem::create_directories(path); }

inline void set_mtime(const std::string& path, std::int64_t secs) {
  struct timeval tv[2] = {{secs, 0}, {secs, 0}};
  ::utimes(path.c_str(), tv);
}

// Builds an index of `roots`, writes it to `index_path` and opens it.
inline std::shared_ptr<LazyMmapBase> build_base(const std::vector<std::string>& roots, const IgnoreRules& rules,
                                                const std::string& index_path, const std::string& home = "") {
  IndexData data = build_full_index(roots, rules, true, home);
  if (!write_index_file(index_path, data)) throw std::runtime_error("cannot write the index");
  Result<MmapIndex::Ptr> opened = MmapIndex::open_and_verify_header(index_path);
  if (!opened) throw std::runtime_error("cannot open the index");
  return LazyMmapBase::from_opened(index_path, opened.value());
}

// Every path a search over this base and overlay can show.
inline std::set<std::string> visible_paths(LazyMmapBase* base, const IndexOverlay& overlay) {
  std::set<std::string> out;
  if (base != nullptr) {
    Result<MmapIndex::Ptr> m = base->get_or_load();
    if (m) {
      for (std::uint32_t i = 0; i < m.value()->entry_count(); ++i)
        if (!overlay.removed.contains(i)) out.insert(reconstruct_path(*m.value(), i));
    }
  }
  for (const OverlayEntry& e : overlay.entries) out.insert(e.path);
  return out;
}

inline std::set<std::string> visible_paths(const IndexSnapshot& s) { return visible_paths(s.base.get(), s.overlay); }

// Polls `check` until it holds or `limit` of real time has passed.
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling interval, not a wait for an event
  }
}

// Threads of this process now.
inline std::size_t thread_count() {
  std::size_t n = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

}  // namespace kv::file_index::test
