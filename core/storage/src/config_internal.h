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
