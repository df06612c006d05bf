// The ASCII form the matcher compares a name in, so that the index's aids,
// the scan and the overlay fold a name as the matcher does. A file of its
// own: the index reader's fuzz target links it without the search.
#include <unicode/uchar.h>

#include <string>
#include <string_view>

#include "kv/file_index/search.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

// The ASCII character the matcher compares in place of a character past
// ASCII, with its case where it has one; 0 when there is none.
char ascii_fold_of(char32_t c) {
  const char32_t kept = kv::matcher::fold_char(c, false, true);
  if (kept < 0x80) return static_cast<char>(kept);
  const char32_t lowered = kv::matcher::fold_char(c, true, true);
  return lowered < 0x80 ? static_cast<char>(lowered) : '\0';
}

// A combining mark standing on its own once composed (the dot above that
// lower-casing a dotted capital I leaves, a mark no letter composes with):
// an accent the matcher has no letter to strip it from.
bool is_lone_mark(char32_t c) {
  // None lies below U+0300 or among the ideographs: those skip the look-up.
  if (c < 0x300 || (c >= 0x3400 && c <= 0x9FFF)) return false;
  return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

}  // namespace

bool folds_to_ascii(std::string_view composed) {
  for (std::size_t i = 0; i < composed.size();) {
    if (static_cast<unsigned char>(composed[i]) < 0x80) {
      ++i;
      continue;
    }
    if (ascii_fold_of(kv::text::decode_utf8(composed, i)) != '\0') return true;
  }
  return false;
}

bool fold_to_ascii(std::string_view composed, std::string& out) {
  if (!folds_to_ascii(composed)) return false;
  out.clear();
  for (std::size_t i = 0; i < composed.size();) {
    if (static_cast<unsigned char>(composed[i]) < 0x80) {
      out += composed[i++];
      continue;
    }
    const std::size_t at = i;
    const char f = ascii_fold_of(kv::text::decode_utf8(composed, i));
    if (f != '\0')
      out += f;
    else
      out.append(composed, at, i - at);
  }
  return true;
}

bool has_accents(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    if (static_cast<unsigned char>(word[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = kv::text::decode_utf8(word, i);
    if (kv::matcher::fold_char(c, false, true) != c || is_lone_mark(c)) return true;
  }
  return false;
}

std::string accent_blind_lower(std::string_view composed) {
  if (!has_accents(composed)) return kv::text::to_lower(composed);
  std::string stripped;
  stripped.reserve(composed.size());
  for (std::size_t i = 0; i < composed.size();) {
    if (static_cast<unsigned char>(composed[i]) < 0x80) {
      stripped += composed[i++];
      continue;
    }
    const char32_t c = kv::text::decode_utf8(composed, i);
    if (!is_lone_mark(c)) kv::text::append_utf8(stripped, kv::matcher::fold_char(c, false, true));
  }
  // Stripped first: a dotted capital I lower-cases into an i and a mark.
  return kv::text::to_lower(stripped);
}

}  // namespace kv::file_index
