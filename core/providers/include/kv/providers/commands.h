// System commands: the built-in commands (both languages), one command per
// saved window layout, and the commands the front end synchronises.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/records.h"

namespace kv::providers {

struct CommandEntry {
  CommandRecord record;
  matcher::PinyinIndex pinyin;  // of record.title
};
using CommandList = std::vector<CommandEntry>;

// The 47 built-in commands in list order, texts in the requested language.
std::vector<CommandRecord> builtin_system_commands_for_locale(bool is_english);
// The command that restores one saved layout.
CommandRecord layout_command(const WindowLayoutPresetRecord& layout, bool is_english);
SearchHit command_to_hit(const CommandEntry& entry, std::vector<MatchRange> highlights,
                         const ScoreBreakdown& breakdown, bool include_debug);

class SystemCommandProvider final : public SearchProvider {
 public:
  // new_with_locale: builds the built-in list at once.
  explicit SystemCommandProvider(bool is_english);

  // Rebuilds only when the language actually changes.
  void set_locale(bool is_english);
  void replace_commands(std::vector<CommandRecord> commands);
  void set_window_layouts(std::vector<WindowLayoutPresetRecord> layouts);
  void rebuild_commands();

  std::uint64_t count() const;
  std::shared_ptr<const CommandList> snapshot() const { return commands_.load(); }
  // How many lists have been published (diagnostics and tests).
  std::uint64_t publications() const { return publications_.load(); }

  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  void rebuild_locked();

  std::atomic<std::shared_ptr<const CommandList>> commands_;
  // One lock over the synced list, the layouts and the build-and-publish
  // step: rebuilds are serialised, so a rebuild never publishes a list that
  // lacks a change made before it started.
  std::mutex state_mutex_;
  std::vector<CommandRecord> synced_;
  std::vector<WindowLayoutPresetRecord> layouts_;
  std::atomic<bool> is_english_;
  std::atomic<std::uint64_t> publications_{0};
};

}  // namespace kv::providers
