// Settings reading and writing helpers that the backup document reuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "doc.h"
#include "kv/storage/config.h"

namespace kv::storage::detail {

// Reads the settings record from a document node (object or positional array).
UserConfigFile read_config_node(const doc::Node& n);
// The settings record as a JSON object node in key order.
doc::Node config_json_node(const UserConfigFile& cfg);

}  // namespace kv::storage::detail

namespace kv::storage {

// Why what stands at `path`, whose read failed with `err`, was not read: a
// kSetAside cause and the words for the log; nullopt when nothing is there.
std::optional<std::pair<const char*, std::string>> why_not_read(const std::string& path, int err);
// Tells one unread thing at `path` from another (kind, identity, times); 0
// when nothing is there.
std::size_t fingerprint_of_unread(const std::string& path);

// The newest config.toml.set-aside.<n> in `dir`, if any.
std::optional<std::string> latest_settings_set_aside(const std::string& dir);

// A write of a file of the data folder that the user may keep by hand
// (config.toml, ignore): where the new text goes and what is moved aside.
struct UserFileWrite {
  std::string name;    // in the data folder
  std::string path;    // <dir>/<name>
  std::string target;  // `path`, or the last target of the link there
  // Set when what stands there must be kept: it is moved aside, not replaced.
  std::optional<std::pair<const char*, std::string>> why;
};
// Reads what stands there now. Moved aside: what cannot be read, is over
// `max_bytes`, is not UTF-8 when `needs_utf8`, or anything at all when
// `unread` (the caller's copy came from a load that could not read it).
UserFileWrite plan_user_file_write(const std::string& dir, std::string_view name, std::size_t max_bytes, bool unread,
                                   bool needs_utf8, std::string_view saved_what);
// Moves aside what the plan keeps, says so in the log ("... before the
// <saved_what> were saved") and in the report.
void move_aside_planned(const UserFileWrite& plan, std::string_view saved_what, ConfigSaveReport& report);
// Puts back what move_aside_planned moved, when its place is still free.
bool move_back(const UserFileWrite& plan, const ConfigSaveReport& report) noexcept;
// The whole save: the new file staged (written, flushed), then what the
// plan keeps moved aside, then the new file put in place; when that last
// step fails, what was moved aside goes back. Throws EngineError (storage).
ConfigSaveReport write_user_file(const std::string& dir, std::string_view name, std::size_t max_bytes,
                                 std::string_view bytes, bool unread, bool needs_utf8, std::string_view saved_what);

}  // namespace kv::storage
