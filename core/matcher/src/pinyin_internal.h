// Readings of ideographs, for the matcher and its tests.
#pragma once

#include <optional>

#include "kv/matcher/matcher.h"

namespace kv::matcher::pinyin {

// The reading the transliterator gives for one character (no polyphone
// table, no cache); empty where it gives none. Slow the first time.
Reading transliterated_reading(char32_t c);

// The reading of an ideograph from the table of transliterations made ahead
// of time; nothing for a character outside is_cjk_ideograph.
std::optional<Reading> tabled_reading(char32_t c);

}  // namespace kv::matcher::pinyin
