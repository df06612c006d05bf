// The user's ignore rules: one opaque UTF-8 text file "ignore" in the data
// folder, read whole and replaced atomically.
#pragma once

#include <string>
#include <string_view>

namespace kv::storage {

// The commented template, in English or Chinese, used when no readable file
// exists. It holds no rule.
const std::string& default_ignore_template(bool english);

// The file's text, or the template when it is missing, unreadable or not
// UTF-8. Never fails, never writes.
std::string load_ignore_from_dir(const std::string& dir, bool english);
// Throws EngineError (invalid input) for rules larger than the file index
// and the settings window read (fs::kMaxIgnoreFileBytes): saved, they would
// silently stop applying. Every way in (the settings call, a backup) asks.
void check_ignore_text(std::string_view text);
// Replaces <dir>/ignore with `text`, after check_ignore_text. Throws
// EngineError (invalid input or storage).
void save_ignore_to_dir(const std::string& dir, std::string_view text);

}  // namespace kv::storage
