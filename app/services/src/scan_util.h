#pragma once
// File-system and text helpers the scanners share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/logging.h"

namespace tessarin::services::detail {

// The names in a folder (not "." and ".."), in listing order; empty when it
// cannot be read.
std::vector<std::string> listFolder(const std::string& dir);
bool pathExists(const std::string& path);  // symbolic links followed
bool isRegularFile(const std::string& path);
// isRegularFile for a file that should be one: something else in its place
// (a FIFO, a folder, a dangling link) is said once in `log`.
bool regularFileOrSaid(const std::string& path, const platform::Logger& log);
// platform::readWholeFile, saying once in `log` what it set aside.
std::optional<std::string> readSourceFile(const std::string& path, std::size_t maxBytes,
                                          const platform::Logger& log);
// Modification time in whole seconds since 1970; none when unreadable.
std::optional<std::int64_t> modificationTime(const std::string& path);
// Background work for the calling thread (nice 10, idle I/O); failures
// leave the normal priority.
void enterBackgroundPriority();
// Trimmed of Unicode white space and line breaks at both ends.
std::string trimmedText(std::string_view s);

}  // namespace tessarin::services::detail
