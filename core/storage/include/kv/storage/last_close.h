// What the engine could not save when it was last released, kept beside the
// database rather than in it (the database may be what refused it) until
// the next start reads it.
#pragma once

#include <string>
#include <vector>

#include "kv/records.h"

namespace kv::storage {

// The file in the data folder that holds it.
inline constexpr const char* kUnsavedAtCloseFile = "unsaved_at_close";

// Replaces the file with the list. Throws EngineError (storage).
void save_unsaved_at_close(const std::string& data_dir, const std::vector<UnsavedAtClose>& lost);

// The list kept by the last release, and the file removed, so it is told
// once. Empty when there is none; lines that do not read are left out.
std::vector<UnsavedAtClose> take_unsaved_at_close(const std::string& data_dir);

}  // namespace kv::storage
