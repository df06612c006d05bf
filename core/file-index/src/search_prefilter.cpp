// Preparing a query for the scan, and the cheap tests that keep the matcher
// away from entries that cannot match: masks, ordered letters, a score bound.

#include <array>

#include "search_internal.h"

namespace kv::file_index {

namespace search_internal {
namespace {

bool has_cjk(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (kv::matcher::pinyin::is_cjk_ideograph(kv::text::decode_utf8(s, i))) return true;
  return false;
}

std::uint64_t needle_mask_of(std::string_view needle) {
  std::uint64_t m = text_mask(needle);
  if (needle.size() <= 2 && is_ascii(needle)) {
    // A one- or two-letter needle must begin a word: its first letter's word-start bit.
    for (std::size_t i = 0; i < needle.size(); ++i) {
      const char c = ascii_fold(needle[i]);
      if (c >= 'a' && c <= 'z') {
        m |= std::uint64_t{1} << (32 + (c - 'a'));
        break;
      }
    }
  }
  return m;
}

}  // namespace

Prepared prepare(std::string_view query) {
  Prepared p;
  p.q = parse_file_query(query);
  if (!p.q.terms.empty()) {
    p.needle = p.q.terms.back();
    p.other_terms.assign(p.q.terms.begin(), p.q.terms.end() - 1);
  }
  p.needle_lower = kv::text::to_lower(p.needle);
  p.needle_is_ascii = is_ascii(p.needle);
  p.needle_has_cjk = has_cjk(p.needle);
  p.needs_path_filter = p.q.terms.size() >= 2 || !p.q.excluded_terms.empty();
  p.pattern = kv::matcher::make_pattern(p.needle, kv::matcher::CaseMatching::Smart, kv::matcher::Normalization::Smart);
  p.query_norm = kv::text::to_lower(kv::text::trim(query));
  p.needle_mask = needle_mask_of(p.needle);
  p.needle_chars = kv::text::scalar_count(p.needle);
  p.short_needle = p.needle_lower.size() <= 2 && p.needle_is_ascii;
  p.subsequence_decides =
      p.needle_is_ascii && p.pattern.atoms.size() == 1 && p.pattern.atoms[0].ignore_case;
  if (p.subsequence_decides) p.bound.emplace(p.needle_lower);
  p.ordered = OrderedLetters(p.needle_lower);
  if (p.needle_is_ascii) p.repeat_need = letter_repeats_of(p.needle_lower);
  // The pairs only speak for an ASCII needle: its letters must occur in the
  // name's own bytes. Any needle's mask bits must occur in the entry's mask.
  if (!p.needle_has_cjk) p.pair_rows = pair_rows_of(p.needle_is_ascii ? p.needle_lower : std::string(), p.needle_mask);
  for (std::size_t i = 0; i < p.other_terms.size(); ++i) {
    std::string lower = kv::text::to_lower(p.other_terms[i]);
    p.terms_lower.push_back(lower);
    p.term_blind.push_back(!has_accents(lower));
    if (!is_ascii(lower) || lower.find('/') != std::string::npos || lower.size() <= p.split_term.size()) continue;
    p.split_mask = text_mask(lower);
    p.split_term = std::move(lower);
    p.split_index = i;
  }
  for (const std::string& x : p.q.excluded_terms) p.excluded_blind.push_back(!has_accents(x));
  if (p.q.in_folder) p.in_folder_blind = !has_accents(*p.q.in_folder);
  if (!p.split_term.empty()) {
    p.split_rows = pair_rows_of(p.split_term, p.split_mask);
    p.split_mask_rows = pair_rows_of(std::string(), p.split_mask);
  }
  if (p.needle_has_cjk) {
    std::string ascii_part;
    for (std::size_t i = 0; i < p.needle.size();) {
      const std::size_t at = i;
      const char32_t c = kv::text::decode_utf8(p.needle, i);
      if (c < 0x80)
        ascii_part += static_cast<char>(c);
      else
        p.pieces.emplace_back(p.needle.substr(at, i - at));
    }
    p.ascii_mask = text_mask(ascii_part);
    p.pieces_ideographs = std::all_of(p.pieces.begin(), p.pieces.end(), [](const std::string& piece) {
      std::size_t i = 0;
      return kv::matcher::pinyin::is_cjk_ideograph(kv::text::decode_utf8(piece, i));
    });
    p.pieces_decide = ascii_part.empty() && p.pattern.atoms.size() == 1 && p.pieces_ideographs;
  }
  return p;
}

void use_letter_columns(const Prepared& p, const PairIndex& pairs, std::uint32_t entries, Ctx& ctx) {
  const std::string_view needle = p.needle_lower;
  if (std::any_of(needle.begin(), needle.end(), [](char c) { return c < 'a' || c > 'z'; })) return;
  if (ctx.slices == nullptr) return;
  ctx.order_need = pairs.orders().need_of(needle);
  ctx.twice_need = pairs.orders().twice_need_of(needle);
  if (!p.subsequence_decides || needle.empty()) return;
  ctx.starts = pairs.letter_starts(entries);
  ctx.neighbours = pairs.neighbours(entries);
  if (ctx.starts != nullptr && p.bound->tabled()) ctx.starts_keys = make_starts_keys(p);
  // One letter: the mask tells. One letter two or three times: the repeats.
  // Two letters: their order bit, when the pair is kept. A letter then
  // another twice: the twice bit.
  const bool one_letter = std::all_of(needle.begin(), needle.end(), [&](char c) { return c == needle[0]; });
  if (needle.size() == 1)
    ctx.columns_decide = true;
  else if (one_letter)
    ctx.columns_decide = needle.size() <= 3 && p.repeat_need != 0;
  else if (needle.size() == 2)
    ctx.columns_decide = ctx.order_need != 0;
  else
    ctx.columns_decide = needle.size() == 3 && needle[1] == needle[2] && ctx.twice_need != 0;
  if (!ctx.columns_decide) ctx.chain = OrderChain::of(needle, pairs.orders());
}

}  // namespace search_internal

using namespace search_internal;

AsciiScoreBound::AsciiScoreBound(std::string_view needle_lower) {
  if (needle_lower.empty() || needle_lower.size() > 32) return;
  for (std::size_t i = 0; i < needle_lower.size(); ++i) {
    const auto c = static_cast<unsigned char>(needle_lower[i]);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      std::fill(std::begin(pos_), std::end(pos_), 0u);
      std::fill(std::begin(starts_), std::end(starts_), 0u);
      return;
    }
    pos_[c] |= std::uint32_t{1} << i;
    if (c >= 'a' && c <= 'z') {
      pos_[c - 32] |= std::uint32_t{1} << i;
      starts_[i] = std::uint64_t{1} << (32 + (c - 'a'));
    }
  }
  for (std::size_t i = 0; i + 1 < needle_lower.size(); ++i) {
    const char x = needle_lower[i], y = needle_lower[i + 1];
    if (x < 'a' || x > 'z' || y < 'a' || y > 'z') continue;
    const auto a = static_cast<unsigned>(x - 'a'), b = static_cast<unsigned>(y - 'a');
    side_bits_[i] = std::uint32_t{1} << side_by_side_bit(a, b);
    start_bits_[i] = side_bits_[i] | std::uint32_t{1} << word_start_bit(a, b);
  }
  m_ = static_cast<std::uint32_t>(needle_lower.size());
  if (m_ <= kTabled) {
    // Letter i may begin a word when bit i of `at` is set; positions past the
    // needle's end ask for nothing (their starts_ are 0, always held).
    for (std::uint32_t at = 0; at < (1u << kTabled); ++at) {
      std::uint64_t mask = 0;
      bool possible = true;
      for (std::uint32_t i = 0; i < kTabled; ++i) {
        if ((at >> i) & 1)
          mask |= starts_[i];
        else if (starts_[i] == 0)
          possible = false;  // never looked up: a bit that is always set
      }
      tabled_[at] = possible ? mask_bound_of(mask) : 0;
    }
  }
}

namespace {

// Character classes as the matcher sees ASCII: 0 other, 1 lower, 2 upper,
// 3 digit, 4 white space, 5 "/".
constexpr std::array<std::uint8_t, 256> kAsciiClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 2;
  for (int c = '0'; c <= '9'; ++c) t[c] = 3;
  for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = 4;
  t['/'] = 5;
  return t;
}();

// The matcher's position bonus by (previous class, class): 9 after "/", 8
// after white space or punctuation and on them, 7 for camel case and for a
// digit after a non-digit.
constexpr std::array<std::array<std::uint8_t, 6>, 6> kAsciiBonus = [] {
  std::array<std::array<std::uint8_t, 6>, 6> t{};
  for (int prev = 0; prev < 6; ++prev)
    for (int cur = 0; cur < 6; ++cur) {
      std::uint8_t b = 0;
      if (cur == 0 || cur == 4 || cur == 5)
        b = 8;
      else if (prev == 5)
        b = 9;
      else if (prev == 0 || prev == 4)
        b = 8;
      else if ((prev == 1 && cur == 2) || (prev != 3 && cur == 3))
        b = 7;
      t[prev][cur] = b;
    }
  return t;
}();

}  // namespace

std::uint32_t AsciiScoreBound::bound(std::string_view text) const {
  if (m_ == 0) return 0;
  // The matcher's own recurrence over (needle letter, text position), with
  // two liberties that can only raise it: where both a consecutive and a
  // gapped step reach a cell, the cell keeps the larger run bonus of the two,
  // and letters are matched with case folded. Letters that occur but cannot
  // line up in order with their neighbours add nothing.
  //
  // Only the columns holding a needle letter are visited. A gap from letter i
  // at column j into column k costs 3 + (k - 2 - j), so the best gapped start
  // is kept as the largest score + j, older than the letter's latest cell.
  constexpr std::int32_t kNeg = INT32_MIN / 4;
  std::int32_t older[32], last_score[32], last_col[32];
  std::uint8_t last_run[32];
  for (std::uint32_t i = 0; i < m_; ++i) {
    older[i] = kNeg;
    last_score[i] = kNeg;
    last_col[i] = kNeg;
    last_run[i] = 0;
  }
  std::int32_t best = kNeg;
  const auto* const t = reinterpret_cast<const unsigned char*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  // Nothing before the first letter of the needle counts but the class of
  // the byte just before a letter (the start counts as following a "/").
  std::int32_t k = 0;
  while (k < n && !(pos_[t[k]] & 1u)) ++k;
  for (; k < n; ++k) {
    const std::uint32_t at = pos_[t[k]];
    if (at == 0) continue;
    const std::int32_t b = kAsciiBonus[k == 0 ? 5 : kAsciiClass[t[k - 1]]][kAsciiClass[t[k]]];
    // Highest letter first, so that letter i reads letter i - 1 as it was
    // before this column.
    for (std::uint32_t bits = at; bits != 0;) {
      const auto i = static_cast<std::uint32_t>(31 - __builtin_clz(bits));
      bits &= ~(std::uint32_t{1} << i);
      std::int32_t s = kNeg;
      std::uint8_t r = 0;
      if (i == 0) {
        s = 16 + 2 * b;
        r = static_cast<std::uint8_t>(b);
      } else {
        const std::uint32_t h = i - 1;
        if (last_col[h] == k - 1) {
          s = last_score[h] + 16 + std::max<std::int32_t>({b, last_run[h], 4});
          r = std::max<std::uint8_t>(last_run[h], static_cast<std::uint8_t>(b));
        }
        std::int32_t start = older[h];
        if (last_col[h] > kNeg && last_col[h] <= k - 2) start = std::max(start, last_score[h] + last_col[h]);
        if (start > kNeg) {
          s = std::max(s, start - 1 - k + 16 + b);
          r = std::max<std::uint8_t>(r, static_cast<std::uint8_t>(b));
        }
      }
      if (s <= kNeg) continue;
      if (last_col[i] > kNeg) older[i] = std::max(older[i], last_score[i] + last_col[i]);
      last_score[i] = s;
      last_col[i] = k;
      last_run[i] = r;
      if (i == m_ - 1) best = std::max(best, s);
    }
  }
  return best > 0 ? static_cast<std::uint32_t>(best) : 0;
}

bool is_ascii_subsequence(std::string_view text, std::string_view needle) {
  static constexpr std::array<char, 256> kFold = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    return t;
  }();
  if (needle.empty()) return true;
  const char* n = needle.data();
  const char* const n_end = n + needle.size();
  for (const char c : text) {
    if (kFold[static_cast<unsigned char>(c)] == *n && ++n == n_end) return true;
  }
  return false;
}

bool match_candidate(std::string_view text, const std::vector<std::string>& terms,
                     const std::vector<std::string>& excluded) {
  if (terms.empty() && excluded.empty()) return true;
  // Paths hold names as on disk; the terms are composed.
  const std::string composed_text = kv::text::nfc(text);
  text = composed_text;
  const std::string lowered = kv::text::to_lower(text);
  // A word without accents is looked for with the path's accents stripped.
  std::optional<std::string> blind;
  auto read_by = [&](std::string_view word) -> const std::string& {
    if (has_accents(word)) return lowered;
    if (!blind) blind = has_accents(text) ? accent_blind_lower(text) : lowered;
    return *blind;
  };
  for (const std::string& x : excluded)
    if (read_by(x).find(x) != std::string::npos) return false;
  std::optional<std::string> pinyin_text;
  const bool text_ascii = is_ascii(text);
  for (const std::string& t : terms) {
    const std::string tl = kv::text::to_lower(t);
    if (read_by(tl).find(tl) != std::string::npos) continue;
    if (!is_ascii(tl) || text_ascii) return false;
    if (!pinyin_text) pinyin_text = pinyin_text_of(text);
    if (pinyin_text->find(tl) == std::string::npos) return false;
  }
  return true;
}

}  // namespace kv::file_index
