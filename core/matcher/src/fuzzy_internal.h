// Character helpers shared by the matcher's sources.
#pragma once

namespace kv::matcher::detail {

char32_t fold_case(char32_t c);
char32_t strip_diacritics(char32_t c);
char32_t fold(char32_t c, bool ignore_case, bool normalize);
bool is_upper(char32_t c);
bool is_lower(char32_t c);
bool is_alphanumeric(char32_t c);

}  // namespace kv::matcher::detail
