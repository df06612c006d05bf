// What the engine could not save when it was last released, kept beside the
// database rather than in it (the database may be what refused it) until
// the next start has told it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/records.h"

namespace kv::storage {

// The file in the data folder that holds it.
inline constexpr const char* kUnsavedAtCloseFile = "unsaved_at_close";

// What a line of the file may say: the kinds of data and the causes the
// engine names, and how many changes one close can leave unsaved at most
// (all lines together).
struct UnsavedAtCloseRules {
  std::function<bool(std::string_view)> known_kind;
  std::function<bool(std::string_view)> known_cause;
  std::uint64_t most_changes = 0;
};

// Replaces the file with the list. Whatever else stands at its name (a
// folder, say) is moved aside first and said in the log. Throws EngineError
// (storage).
void save_unsaved_at_close(const std::string& data_dir, const std::vector<UnsavedAtClose>& lost,
                           std::int64_t now_unix_secs);

// The list kept by the last release; the file stays until
// forget_unsaved_at_close. Only a regular file of ours is read, never
// through a link; a line the rules refuse is left out. Anything else at its
// name (a link, a folder, a FIFO, a file too large to be ours) is moved
// aside to "unsaved_at_close.set-aside.<seconds>" and said in the log.
std::vector<UnsavedAtClose> read_unsaved_at_close(const std::string& data_dir, const UnsavedAtCloseRules& rules,
                                                  std::int64_t now_unix_secs);

// Removes the file once what it held has been told.
void forget_unsaved_at_close(const std::string& data_dir);

}  // namespace kv::storage
