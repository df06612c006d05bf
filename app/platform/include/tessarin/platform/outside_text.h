#pragma once
// Text from outside the program (desktop entries, browser and editor files,
// X properties) is made valid UTF-8 where it is read, before the engine or
// the interface sees it: the engine refuses anything else.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::platform {

// Names shown in lists: longer ones are cut to this many characters.
inline constexpr std::size_t kMaxDisplayNameChars = 512;

bool isValidUtf8(std::string_view s);
// Every ill-formed sequence becomes U+FFFD (one per maximal ill-formed
// subpart, as the Unicode standard recommends); valid text comes back as is.
std::string validUtf8(std::string_view s);
// validUtf8, cut to at most `maxChars` code points (never inside one).
std::string displayText(std::string_view s, std::size_t maxChars = kMaxDisplayNameChars);

// The encoded file: URL of an absolute path given as bytes, each byte kept
// (a path turned into text first would lose those that are not UTF-8).
std::string fileUrlOfPath(std::string_view path);

}  // namespace tessarin::platform
