// Pinyin spellings of texts with Chinese ideographs, and UTF-16 highlight ranges.

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "pinyin_internal.h"

namespace kv::matcher {
namespace pinyin {
namespace {

struct Polyphone {
  char32_t c;
  const char* reading;
  const char* alternative;
};

// Characters with two frequent readings, and characters whose transliteration
// gives the rarer reading (地 as the particle "de" rather than "di"), sorted by
// code point: the first reading is used for the main spellings, the second for
// the alternative ones.
constexpr Polyphone kPolyphones[] = {
    {U'乐', "le", "yue"},        {U'会', "hui", "kuai"},      {U'传', "chuan", "zhuan"},   {U'似', "si", "shi"},
    {U'佛', "fo", "fu"},         {U'便', "bian", "pian"},     {U'切', "qie", "qi"},        {U'勒', "le", "lei"},
    {U'单', "dan", "shan"},      {U'卜', "bu", "bo"},         {U'卡', "ka", "qia"},        {U'参', "can", "shen"},
    {U'地', "di", "de"},         {U'埔', "pu", "bu"},         {U'差', "cha", "chai"},      {U'幢', "zhuang", "chuang"},
    {U'度', "du", "duo"},        {U'弹', "tan", "dan"},       {U'拓', "tuo", "ta"},        {U'掺', "chan", "can"},
    {U'数', "shu", "shuo"},      {U'朝', "chao", "zhao"},     {U'校', "xiao", "jiao"},     {U'椎', "zhui", "chui"},
    {U'模', "mo", "mu"},         {U'泊', "bo", "po"},         {U'率', "lv", "shuai"},      {U'琢', "zhuo", "zuo"},
    {U'省', "sheng", "xing"},    {U'秘', "mi", "bi"},         {U'系', "xi", "ji"},         {U'给', "gei", "ji"},
    {U'肋', "lei", "le"},        {U'茄', "qie", "jia"},       {U'落', "luo", "la"},        {U'藏', "cang", "zang"},
    {U'行', "xing", "hang"},     {U'觉', "jue", "jiao"},      {U'解', "jie", "xie"},       {U'诘', "jie", "ji"},
    {U'调', "diao", "tiao"},     {U'重', "zhong", "chong"},   {U'长', "chang", "zhang"},   {U'降', "jiang", "xiang"},
    {U'露', "lu", "lou"},
};

const Polyphone* find_polyphone(char32_t c) {
  for (const Polyphone& p : kPolyphones)
    if (p.c == c) return &p;
  return nullptr;
}

// The transliterator is expensive to create and not documented as safe for
// concurrent use: one instance, used under its own lock (only on cache misses).
// Never destroyed, as the other tables here: a thread left running at exit
// (an indexer stuck past the release's bound) may still read them.
class Romaniser {
 public:
  static Romaniser& instance() {
    static auto* r = new Romaniser();
    return *r;
  }

  Reading romanise(char32_t c) {
    icu::UnicodeString s(static_cast<UChar32>(c));
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!han_latin_) return {};
      han_latin_->transliterate(s);
    }
    bool umlaut = false;
    for (int32_t i = 0; i < s.length();) {
      UChar32 x = s.char32At(i);
      if (x == 0x01D6 || x == 0x01D8 || x == 0x01DA || x == 0x01DC || x == 0x0308 || x == 0x00FC) umlaut = true;
      i += U16_LENGTH(x);
    }
    // Strip tone marks: decompose, drop non-spacing marks.
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    if (U_FAILURE(err)) return {};
    icu::UnicodeString dec = nfd->normalize(s, err);
    if (U_FAILURE(err)) return {};
    Reading r;
    for (int32_t i = 0; i < dec.length();) {
      UChar32 x = dec.char32At(i);
      i += U16_LENGTH(x);
      if (x < 0x80 && ((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z')))
        r.spelling.push_back(static_cast<char>(x >= 'A' && x <= 'Z' ? x + 32 : x));
    }
    if (umlaut && r.spelling.find('u') != std::string::npos) {
      std::string alt = r.spelling;
      std::replace(alt.begin(), alt.end(), 'u', 'v');
      r.alternative = std::move(alt);
    }
    return r;
  }

 private:
  Romaniser() {
    UErrorCode err = U_ZERO_ERROR;
    han_latin_.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, err));
    if (U_FAILURE(err)) han_latin_.reset();
  }

  std::mutex mu_;
  std::unique_ptr<icu::Transliterator> han_latin_;
};

struct ReadingCache {
  std::shared_mutex mu;
  std::unordered_map<char32_t, Reading> map;
};

ReadingCache& cache() {
  static auto* c = new ReadingCache();
  return *c;
}

}  // namespace

bool is_cjk_ideograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

// The table of transliterations: for U+3400..U+4DBF and then U+4E00..U+9FFF,
// one line per character, "spelling" or "spelling,alternative". Creating
// the transliterator costs more than a scan of a large home folder spends
// on all its Chinese names, so it is only made for characters past the table.
namespace {
#include "han_readings.inc"

constexpr char32_t kTableRanges[][2] = {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}};
constexpr std::size_t kTableSize = (0x4DBF - 0x3400 + 1) + (0x9FFF - 0x4E00 + 1);

// Where each character's line starts; one more for the end.
const std::vector<std::uint32_t>& table_lines() {
  static const auto* lines = new std::vector<std::uint32_t>([] {
    std::vector<std::uint32_t> at;
    at.reserve(kTableSize + 1);
    at.push_back(0);
    for (std::uint32_t i = 0; i + 1 < sizeof kHanReadings; ++i)
      if (kHanReadings[i] == '\n') at.push_back(i + 1);
    return at;
  }());
  return *lines;
}
}  // namespace

std::optional<Reading> tabled_reading(char32_t c) {
  std::size_t pos = 0;
  bool found = false;
  for (const auto& r : kTableRanges) {
    if (c >= r[0] && c <= r[1]) {
      pos += c - r[0];
      found = true;
      break;
    }
    pos += r[1] - r[0] + 1;
  }
  const std::vector<std::uint32_t>& lines = table_lines();
  if (!found || pos + 1 >= lines.size()) return std::nullopt;
  std::string_view line(kHanReadings + lines[pos], lines[pos + 1] - lines[pos] - 1);
  Reading out;
  const std::size_t comma = line.find(',');
  out.spelling = std::string(line.substr(0, comma));
  if (comma != std::string_view::npos) out.alternative = std::string(line.substr(comma + 1));
  return out;
}

Reading transliterated_reading(char32_t c) { return Romaniser::instance().romanise(c); }

Reading reading_of(char32_t c) {
  if (const Polyphone* p = find_polyphone(c)) return {p->reading, std::string(p->alternative)};
  if (std::optional<Reading> r = tabled_reading(c)) return std::move(*r);
  ReadingCache& rc = cache();
  {
    std::shared_lock lock(rc.mu);
    auto it = rc.map.find(c);
    if (it != rc.map.end()) return it->second;
  }
  Reading r = Romaniser::instance().romanise(c);
  std::unique_lock lock(rc.mu);
  rc.map.insert_or_assign(c, r);
  return r;
}

namespace {

template <class T, class Less>
void small_sort(std::vector<T>& v, Less less) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      T x = v[i];
      std::size_t j = i;
      while (j > 0 && less(x, v[j - 1])) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end(), less);
  }
}

}  // namespace

std::vector<MatchRange> merge_utf16_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::vector<MatchRange> out;
  if (ranges.empty()) return out;
  small_sort(ranges, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint32_t start = ranges[0].first, end = ranges[0].second;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first <= end) {
      end = std::max(end, ranges[i].second);
    } else {
      out.push_back({start, end - start});
      start = ranges[i].first;
      end = ranges[i].second;
    }
  }
  out.push_back({start, end - start});
  return out;
}

std::vector<MatchRange> char_indices_to_utf16_ranges(std::string_view text, std::vector<std::uint32_t> positions) {
  if (positions.empty()) return {};
  small_sort(positions, [](std::uint32_t a, std::uint32_t b) { return a < b; });
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  ranges.reserve(positions.size());
  std::size_t want = 0;
  std::uint32_t index = 0, offset = 0;
  for (std::size_t i = 0; i < text.size() && want < positions.size(); ++index) {
    char32_t c = kv::text::decode_utf8(text, i);
    std::uint32_t units = c > 0xFFFF ? 2 : 1;
    if (positions[want] == index) {
      ranges.emplace_back(offset, offset + units);
      ++want;
    }
    offset += units;
  }
  return merge_utf16_ranges(std::move(ranges));
}

}  // namespace pinyin

PinyinIndex PinyinIndex::build(std::string_view text, bool with_spans) {
  PinyinIndex idx;
  bool any = false;
  for (std::size_t i = 0; i < text.size() && !any;) any = pinyin::is_cjk_ideograph(kv::text::decode_utf8(text, i));
  if (!any) return idx;

  std::string alt_initials, alt_full;
  bool prev_alnum = false, had_alternative = false;
  std::uint32_t offset = 0;
  auto ends_in_space = [](const std::string& s) { return !s.empty() && s.back() == ' '; };
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = kv::text::decode_utf8(text, i);
    const std::uint32_t units = c > 0xFFFF ? 2 : 1;
    if (pinyin::is_cjk_ideograph(c)) {
      pinyin::Reading r = pinyin::reading_of(c);
      if (r.alternative) had_alternative = true;
      const std::string& alt = r.alternative ? *r.alternative : r.spelling;
      if (!idx.full.empty() && !ends_in_space(idx.full)) {
        idx.full.push_back(' ');
        if (with_spans) idx.full_spans.push_back({offset, 0});
      }
      if (!alt_full.empty() && !ends_in_space(alt_full)) alt_full.push_back(' ');
      if (!r.spelling.empty()) {
        idx.initials.push_back(r.spelling[0]);
        if (with_spans) idx.initials_spans.push_back({offset, units});
      }
      if (!alt.empty()) alt_initials.push_back(alt[0]);
      idx.full += r.spelling;
      if (with_spans) idx.full_spans.insert(idx.full_spans.end(), r.spelling.size(), Utf16Span{offset, units});
      alt_full += alt;
      prev_alnum = false;
    } else if (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      const bool upper = c >= 'A' && c <= 'Z';
      const char ch = static_cast<char>(upper ? c + 32 : c);
      if (!prev_alnum || upper) {
        idx.initials.push_back(ch);
        if (with_spans) idx.initials_spans.push_back({offset, 1});
        alt_initials.push_back(ch);
      }
      idx.full.push_back(ch);
      if (with_spans) idx.full_spans.push_back({offset, 1});
      alt_full.push_back(ch);
      prev_alnum = true;
    } else {
      if (!idx.full.empty() && !ends_in_space(idx.full)) {
        idx.full.push_back(' ');
        if (with_spans) idx.full_spans.push_back({offset, 0});
      }
      if (!alt_full.empty() && !ends_in_space(alt_full)) alt_full.push_back(' ');
      prev_alnum = false;
    }
    offset += units;
  }
  idx.has_cjk = true;
  if (had_alternative) {
    idx.alt_initials = std::move(alt_initials);
    idx.alt_full = std::move(alt_full);
  }
  return idx;
}

}  // namespace kv::matcher
