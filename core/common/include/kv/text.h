// Unicode text helpers shared by the core (ICU underneath, ASCII fast paths).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::text {

// Unicode White_Space trimmed at both ends.
std::string_view trim(std::string_view s);
// Full Unicode lower/upper case mapping (root locale); ASCII fast path.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
// Equal bytes, ASCII letters of either case alike (other bytes need not be text).
bool ascii_iequals(std::string_view a, std::string_view b);
// NFC composition; invalid UTF-8 is returned unchanged.
std::string nfc(std::string_view s);
// Whether nfc(s) would return `s` as it is; cheap where it is (ASCII, and
// ICU's quick check without a UTF-16 copy).
bool is_nfc(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Byte offset of the first byte that does not start a valid sequence.
std::optional<std::size_t> first_invalid_utf8(std::string_view s);
// Replaces every invalid byte sequence with U+FFFD.
std::string sanitize_utf8(std::string_view s);
// Decodes one scalar value at `i` (advancing it); invalid bytes give U+FFFD.
char32_t decode_utf8(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
bool is_white_space(char32_t c);
// Counts.
std::size_t utf16_length(std::string_view s);
std::size_t scalar_count(std::string_view s);
// Longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes);

// The bytes a base64 text stands for; none when it is not base64.
std::optional<std::string> decode_base64(std::string_view s);

}  // namespace kv::text
