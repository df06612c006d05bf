// Settings reading and writing helpers that the backup document reuses.
#pragma once

#include "doc.h"
#include "kv/storage/config.h"

namespace kv::storage::detail {

// Reads the settings record from a document node (object or positional array).
UserConfigFile read_config_node(const doc::Node& n);
// The settings record as a JSON object node in key order.
doc::Node config_json_node(const UserConfigFile& cfg);

}  // namespace kv::storage::detail

namespace kv::storage {

// The first step of every write of <dir>/config.toml: moves aside what must
// not be replaced unread (see save_config_to_dir, whose report it fills)
// and returns the path the new text replaces: config.toml itself, or the
// last target of the link that stands there.
std::string settle_config_target(const std::string& dir, bool unread, ConfigSaveReport& report);

}  // namespace kv::storage
