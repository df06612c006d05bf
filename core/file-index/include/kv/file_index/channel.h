// The indexer thread's command channel: unbounded, many senders, one receiver.
// A send never waits; a send to a channel whose receiver is gone or that was
// closed is dropped without a word.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kv/file_index/clock.h"
#include "kv/file_index/ignore.h"

namespace kv::file_index {

// Paths that changed; `must_rescan` when the watcher lost track of some.
struct FsEvents {
  std::vector<std::string> paths;
  bool must_rescan = false;
};
// Rebuild from a full scan.
struct Reindex {};
// New roots and ignore rules.
struct UpdateConfig {
  std::shared_ptr<const IgnoreRules> rules;
  std::vector<std::string> roots;
};
// The launcher panel was hidden: a good moment for idle work.
struct PanelHidden {};

using IndexCommand = std::variant<FsEvents, Reindex, UpdateConfig, PanelHidden>;

namespace detail {
struct ChannelState;
}

class IndexSender {
 public:
  IndexSender() = default;  // sends nowhere
  explicit operator bool() const { return st_ != nullptr; }

  void send(IndexCommand command) const;
  // Ends the receiver's loop: its next receive reports Closed, and every later
  // send is dropped. Used to stop the indexer thread.
  void close() const;

 private:
  friend std::pair<IndexSender, class IndexReceiver> make_index_channel(std::shared_ptr<Clock> clock);
  explicit IndexSender(std::shared_ptr<detail::ChannelState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::ChannelState> st_;
};

class IndexReceiver {
 public:
  enum class Status { Command, TimedOut, Closed };

  IndexReceiver(IndexReceiver&&) noexcept = default;
  IndexReceiver& operator=(IndexReceiver&&) noexcept;
  IndexReceiver(const IndexReceiver&) = delete;
  IndexReceiver& operator=(const IndexReceiver&) = delete;
  ~IndexReceiver();

  // Takes the oldest command; waits for one until `deadline` of the channel's
  // clock (none: no limit) or until the channel is closed.
  Status recv(std::optional<Nanos> deadline, IndexCommand& out);
  const std::shared_ptr<Clock>& clock() const;

 private:
  friend std::pair<IndexSender, IndexReceiver> make_index_channel(std::shared_ptr<Clock> clock);
  explicit IndexReceiver(std::shared_ptr<detail::ChannelState> st) : st_(std::move(st)) {}
  void detach();
  std::shared_ptr<detail::ChannelState> st_;
};

std::pair<IndexSender, IndexReceiver> make_index_channel(std::shared_ptr<Clock> clock = system_clock());

}  // namespace kv::file_index
