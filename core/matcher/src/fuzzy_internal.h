// Character helpers shared by the matcher's sources.
#pragma once

namespace kv::matcher::detail {

char32_t fold_case(char32_t c);
char32_t strip_diacritics(char32_t c);
char32_t fold_slow(char32_t c, bool ignore_case, bool normalize);
// Case and diacritics folding as an atom asks for it; ASCII inline.
inline char32_t fold(char32_t c, bool ignore_case, bool normalize) {
  if (c < 0x80) return (ignore_case && c >= 'A' && c <= 'Z') ? c + 32 : c;
  return fold_slow(c, ignore_case, normalize);
}
bool is_upper(char32_t c);
bool is_lower(char32_t c);
bool is_alphanumeric(char32_t c);

}  // namespace kv::matcher::detail
