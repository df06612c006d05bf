// The action panel of a selected result: what can be done with it, in the
// user's language. Computed from the hit alone; nothing is read from disk.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "kv/records.h"

namespace kv::ffi {

// Whether running the system command with this target must be confirmed.
using ConfirmationLookup = std::function<bool(std::string_view target)>;

// The built-in commands' own flags (the command provider's list).
bool builtin_command_requires_confirmation(std::string_view target);

// The ordered actions of one hit. `needs_confirmation` decides the flags and
// the subtitle of a system command; empty means the built-in flags.
std::vector<ActionItem> build_actions(const ActionContext& ctx, bool is_english,
                                      const ConfirmationLookup& needs_confirmation = {});

}  // namespace kv::ffi
