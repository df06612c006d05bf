// Index fixtures for the search tests: a tree given as full paths in
// pre-order, written to a temporary index file and published as a snapshot.
#pragma once

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "kv/file_index/snapshot.h"
#include "kv/text.h"
#include "test_util.h"

namespace kv::file_index::test {

struct TreeEntry {
  std::string path;  // the first entry is the root; parents come before children
  bool dir = false;
  std::uint32_t mtime = 0;
};

inline bool is_build_name(std::string_view name) {
  const std::string l = kv::text::ascii_lower(name);
  return l == "dist" || l == "target" || l == "build";
}

// Entries must be in pre-order (every folder directly followed by its subtree).
inline IndexData build_tree(const std::vector<TreeEntry>& entries, bool lowercase = false) {
  IndexBuilder b(lowercase);
  struct Open {
    std::string path;
    std::uint32_t index;
    std::size_t dir_position;
    bool in_build;
  };
  std::vector<Open> stack;
  auto close_until = [&](std::string_view path) {
    while (!stack.empty() && !path.starts_with(stack.back().path + "/")) {
      b.set_subtree_end(stack.back().dir_position, b.size());
      stack.pop_back();
    }
  };
  for (const TreeEntry& e : entries) {
    close_until(e.path);
    const bool root = stack.empty();
    const std::string name = root ? e.path : e.path.substr(e.path.rfind('/') + 1);
    const std::uint32_t parent = root ? kNoParent : stack.back().index;
    const bool in_build = (!root && stack.back().in_build) || (e.dir && is_build_name(name));
    const auto pushed = b.push_entry(name, e.path, parent, e.dir, false, false, in_build, e.mtime);
    if (e.dir) stack.push_back({e.path, pushed.index, *pushed.dir_position, in_build});
  }
  close_until("");
  return b.finish({}, 0, 0);
}

// A written and opened index with a snapshot over it, with the search aids
// the indexer prepares (letter pairs, checked names) unless asked otherwise.
class IndexFixture {
 public:
  explicit IndexFixture(const IndexData& data, bool aids = true) {
    path_ = std::filesystem::path(dir_.path()) / "index" / "file_index.bin";
    auto written = write_index_file(path_, data);
    if (!written) throw std::runtime_error(written.error().message());
    auto opened = MmapIndex::open_and_verify_header(path_);
    if (!opened) throw std::runtime_error(opened.error().message());
    index_ = opened.value();
    base_ = LazyMmapBase::from_opened(path_, index_);
    if (aids) {
      auto prepared = prepare_search_aids(path_, index_->header());
      if (!prepared || !prepared->pairs_ready) throw std::runtime_error("cannot prepare the search aids");
      base_->set_search_aids(std::move(*prepared));
    }
    snapshot_.base = base_;
  }

  IndexSnapshot& snapshot() { return snapshot_; }
  const MmapIndex& index() const { return *index_; }
  const std::shared_ptr<LazyMmapBase>& base() const { return base_; }
  const std::filesystem::path& path() const { return path_; }

  // Entry index of a stored path.
  std::uint32_t entry_of(std::string_view path) const {
    for (std::uint32_t i = 0; i < index_->entry_count(); ++i)
      if (reconstruct_path(*index_, i) == path) return i;
    throw std::runtime_error("no entry " + std::string(path));
  }

  // Marks a base entry (and a folder's subtree) removed, as the update does.
  void remove(std::string_view path) {
    const std::uint32_t i = entry_of(path);
    const auto end = dir_subtree_end(*index_, i);
    if (end && *end > i)
      snapshot_.overlay.removed.addRange(i, *end);
    else
      snapshot_.overlay.removed.add(i);
  }

  void add_overlay(std::string_view path, bool dir, std::int64_t mtime, bool dataless = false) {
    const std::string name(path.substr(path.rfind('/') + 1));
    snapshot_.overlay.entries.push_back(make_overlay_entry(path, name, dir, false, dataless,
                                                           false, mtime,
                                                           index_->header().lowercase_hashes()));
  }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  MmapIndex::Ptr index_;
  std::shared_ptr<LazyMmapBase> base_;
  IndexSnapshot snapshot_;
};

// Runs searches on a pool of a given size with a current generation.
struct Searcher {
  explicit Searcher(int threads = 4) : arena(threads) {}

  FileSearchResult run(const IndexSnapshot& snap, std::string_view query, std::uint32_t limit = 50,
                       std::int64_t now = 1'800'000'000, std::string_view home = "/home/me",
                       const RankingState& ranking = RankingState{}) {
    return search_files(arena, snap, query, limit, true, ranking, now, home, 7, generation);
  }

  tbb::task_arena arena;
  std::atomic<std::uint64_t> generation{7};
};

inline std::vector<std::string> titles(const FileSearchResult& r) {
  std::vector<std::string> out;
  for (const SearchHit& h : r.hits) out.push_back(h.title);
  return out;
}

inline std::vector<std::string> targets(const FileSearchResult& r) {
  std::vector<std::string> out;
  for (const SearchHit& h : r.hits) out.push_back(h.primary_target);
  return out;
}

inline const SearchHit* find_hit(const FileSearchResult& r, std::string_view target) {
  for (const SearchHit& h : r.hits)
    if (h.primary_target == target) return &h;
  return nullptr;
}

}  // namespace kv::file_index::test
