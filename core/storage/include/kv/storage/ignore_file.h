// The user's ignore rules: one opaque UTF-8 text file "ignore" in the data
// folder, read whole and replaced atomically.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kv/storage/config.h"

namespace kv::storage {

// The commented template, in English or Chinese, used when no readable file
// exists. It holds no rule.
const std::string& default_ignore_template(bool english);

// The file's text, or the template when it is missing, unreadable or not
// UTF-8. Never fails, never writes.
std::string load_ignore_from_dir(const std::string& dir, bool english);

// What a load of the ignore file found when the text it returns is not the
// file's: why (a kSetAside cause: unreadable, folder, not_regular_file,
// dangling_link, too_large, or damaged for text that is not UTF-8) and the
// log line; empty when the file was read or is missing.
struct IgnoreLoadReport {
  std::string cause;
  std::string said;
  // Tells one unread thing there from another (0 when read or missing).
  std::size_t fingerprint = 0;
  // A save moves what stands there aside rather than replace it.
  bool unread() const { return !cause.empty(); }
};
// The same, saying nothing: the caller logs report.said as often as it should.
std::string load_ignore_from_dir(const std::string& dir, bool english, IgnoreLoadReport& report);
// Throws EngineError (invalid input) for rules larger than the file index
// and the settings window read (fs::kMaxIgnoreFileBytes): saved, they would
// silently stop applying. Every way in (the settings call, a backup) asks.
void check_ignore_text(std::string_view text);
// Replaces <dir>/ignore with `text`, after check_ignore_text, as config.toml
// is saved: through a link into the linked file; what cannot be read (or
// anything there when `unread`: the caller's text came from a load that
// could not read it) is moved to ignore.set-aside.<n> first, said in the
// log and the result. Throws EngineError (invalid input or storage; the
// file as it was then).
ConfigSaveReport save_ignore_to_dir(const std::string& dir, std::string_view text, bool unread = false);

}  // namespace kv::storage
