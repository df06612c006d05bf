// Learned ranking data and clipboard rows: produced by the state database,
// published by the engine as immutable snapshots, read by every query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv {

struct FrecencyEntry {
  double score = 0.0;
  std::int64_t use_count = 0;
  std::int64_t last_used_at = 0;
  bool operator==(const FrecencyEntry&) const = default;
};

struct QueryBinding {
  std::string item_id;
  std::uint32_t hit_count = 0;
  bool operator==(const QueryBinding&) const = default;
};

struct RankingState {
  std::unordered_map<std::string, FrecencyEntry> frecency;
  std::unordered_map<std::string, std::vector<QueryBinding>> query_bindings;
  std::unordered_map<std::string, std::string> aliases;  // alias (trimmed, lower-cased) -> target id
  bool operator==(const RankingState&) const = default;
};

using RankingSnapshot = std::shared_ptr<const RankingState>;

struct ClipboardHistoryItem {
  std::int64_t id = 0;
  std::string content;       // the text, or the image file's path
  std::string content_type;  // "text" or "image"
  std::string image_meta;
  std::string source_app;
  std::int64_t created_at = 0;
  bool pinned = false;
  bool operator==(const ClipboardHistoryItem&) const = default;
};

}  // namespace kv
