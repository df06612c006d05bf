#include "kv/providers/snippets.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace snippets {
namespace {

constexpr std::size_t kEmptyQueryListing = 30;
constexpr std::size_t kPreviewScalars = 72;

bool fill_random(unsigned char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string format_date(const LocalStamp& s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-", s.year);
  return buf + two(s.month) + "-" + two(s.day);
}

std::string format_time(const LocalStamp& s) {
  return two(s.hour) + ":" + two(s.minute) + ":" + two(s.second);
}

// Every occurrence of `from` in `s` replaced by `to`, refused before the
// result would pass the limit (10,000 clipboard marks must not build 655 MB).
std::string replace_bounded(const std::string& s, std::string_view from, std::string_view to) {
  std::size_t count = 0;
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + from.size())) ++count;
  if (count == 0) return s;
  // `s` is within the limit here: it was checked on entry and every step keeps it.
  if (to.size() > from.size() && count > (kExpansionMaxBytes - s.size()) / (to.size() - from.size()))
    throw expansion_too_large();
  return kit::replace_all(s, from, to);
}

}  // namespace

EngineError expansion_too_large() {
  return EngineError::invalid_input("the expanded snippet would be larger than 64 KB",
                                    "展开后的片段将超过 64 KB");
}

LocalStamp local_stamp(std::int64_t unix_secs) {
  const std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return LocalStamp{};
  return LocalStamp{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalStamp local_stamp_now() {
  const auto now = std::chrono::system_clock::now();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return local_stamp(std::max<std::int64_t>(secs, 0));
}

std::string new_uuid_v4() {
  unsigned char b[16] = {};
  if (!fill_random(b, sizeof b)) {
    // No entropy: the nanosecond clock, little-endian, else zero.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (ns > 0) {
      auto v = static_cast<unsigned long long>(ns);
      for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
    if (i == 3 || i == 5 || i == 7 || i == 9) out.push_back('-');
  }
  return out;
}

std::string expand_placeholders_in(const LocalStamp& stamp, std::string_view clipboard_text,
                                   std::string_view text) {
  std::string s(text);
  if (s.size() > kExpansionMaxBytes) throw expansion_too_large();
  if (s.find("{date}") != std::string::npos) s = replace_bounded(s, "{date}", format_date(stamp));
  if (s.find("{time}") != std::string::npos) s = replace_bounded(s, "{time}", format_time(stamp));
  if (s.find("{datetime}") != std::string::npos)
    s = replace_bounded(s, "{datetime}", format_date(stamp) + " " + format_time(stamp));
  if (s.find("{uuid}") != std::string::npos) {
    // Sized first: every mark grows by the same 30 bytes.
    std::size_t count = 0;
    for (std::size_t pos = s.find("{uuid}"); pos != std::string::npos; pos = s.find("{uuid}", pos + 6)) ++count;
    if (count > (kExpansionMaxBytes - s.size()) / 30) throw expansion_too_large();
    for (std::size_t pos = s.find("{uuid}"); pos != std::string::npos; pos = s.find("{uuid}", pos)) {
      const std::string id = new_uuid_v4();
      s.replace(pos, 6, id);
      pos += id.size();
    }
  }
  if (s.find("{clipboard}") != std::string::npos) s = replace_bounded(s, "{clipboard}", clipboard_text);
  return s;
}

ExpandedSnippet expand_with_cursor_at(const LocalStamp& stamp, std::string_view template_text,
                                      std::string_view clipboard_text) {
  static constexpr std::string_view kCursor = "{cursor}";
  const std::size_t at = template_text.find(kCursor);
  if (at == std::string_view::npos) return {expand_placeholders_in(stamp, clipboard_text, template_text), 0};
  const std::string head = expand_placeholders_in(stamp, clipboard_text, template_text.substr(0, at));
  const std::string tail_template = kit::replace_all(template_text.substr(at + kCursor.size()), kCursor, "");
  const std::string tail = expand_placeholders_in(stamp, clipboard_text, tail_template);
  if (head.size() + tail.size() > kExpansionMaxBytes) throw expansion_too_large();
  return {head + tail, static_cast<std::uint32_t>(text::scalar_count(tail))};
}

SearchHit snippet_to_hit(const SnippetEntry& entry, const std::vector<MatchRange>& highlights,
                         const ScoreBreakdown& breakdown, bool include_debug, bool is_english,
                         const LocalStamp& stamp) {
  const SnippetRecord& r = entry.record;
  std::string expanded;
  try {
    expanded = expand_with_cursor_at(stamp, r.content, is_english ? "<Clipboard>" : "<剪贴板>").text;
  } catch (const EngineError&) {
    expanded = r.content;  // too large to expand: the template itself previews
  }
  const std::string one_line = kit::replace_all(expanded, "\n", " ↵ ");
  const std::string_view preview = kit::first_scalars(one_line, kPreviewScalars);

  const std::string prefix = ";" + std::string(entry.keyword()) + "  ·  ";
  SearchHit hit;
  hit.id = r.id;
  hit.kind = HitKind::Snippet;
  hit.title = prefix + std::string(entry.title());
  const auto shift = static_cast<std::uint32_t>(text::utf16_length(prefix));
  const auto title_len = static_cast<std::uint32_t>(text::utf16_length(hit.title));
  for (const MatchRange& h : highlights) {
    const std::uint64_t start = std::uint64_t{h.start_utf16} + shift;
    if (start >= title_len) continue;
    const std::uint64_t end = std::min<std::uint64_t>(start + h.len_utf16, title_len);
    hit.title_highlights.push_back(
        MatchRange{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
  }
  hit.subtitle = (is_english ? "Preview: " : "展开预览: ") + std::string(preview);
  hit.icon_key = IconKey::sf_symbol("text.badge.plus");
  hit.primary_target = r.content;
  hit.is_running = false;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

}  // namespace snippets

ExpandedSnippet expand_snippet_with_cursor(std::string_view template_text, std::string_view clipboard_text) {
  return snippets::expand_with_cursor_at(snippets::local_stamp_now(), template_text, clipboard_text);
}

SnippetProvider::SnippetProvider(snippets::LocalTimeFn local_time)
    : local_time_(local_time ? std::move(local_time) : snippets::LocalTimeFn(snippets::local_stamp)),
      snippets_(std::make_shared<const SnippetList>()) {}

void SnippetProvider::replace_snippets(std::vector<SnippetRecord> records) {
  auto list = std::make_shared<SnippetList>();
  list->reserve(records.size());
  for (auto& r : records) {
    snippets::SnippetEntry e;
    e.composed_title = kit::composed_copy(r.title);
    e.composed_keyword = kit::composed_copy(r.keyword);
    e.composed_content = kit::composed_copy(r.content);
    e.record = std::move(r);
    e.pinyin = matcher::PinyinIndex::build(e.title());
    list->push_back(std::move(e));
  }
  snippets_.store(std::shared_ptr<const SnippetList>(std::move(list)));
}

std::vector<SnippetRecord> SnippetProvider::list_records() const { return kit::records_of(*snippets_.load()); }

void SnippetProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const SnippetList> list = snippets_.load();
  const std::string_view q = text::trim(ctx.query);

  std::string_view search_text;
  if (ctx.scope == SearchScope::Default) {
    if (q.empty() || q.front() != ';') return;
    search_text = text::trim(q.substr(1));
  } else {
    const std::size_t first = q.find_first_not_of(';');
    search_text = first == std::string_view::npos ? std::string_view{} : q.substr(first);
  }
  if (list->empty()) return;
  const snippets::LocalStamp stamp = local_time_(ctx.now_unix_secs);

  if (search_text.empty()) {
    const std::size_t n = std::min(list->size(), snippets::kEmptyQueryListing);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = (*list)[i];
      const ScoreBreakdown b = kit::score(ctx, e.record.id, HitKind::Snippet, "", 100.0, 1.0, 1.0, 0.0);
      out.push_back(kit::scored(
          snippets::snippet_to_hit(e, {}, b, ctx.include_debug_score, ctx.is_english, stamp), b));
    }
    return;
  }

  kit::CallMatcher m(search_text);
  kit::StaleCheck stale(ctx);
  for (const auto& e : *list) {
    if (stale()) return;
    const SnippetRecord& r = e.record;
    auto match = m.match(e.title(), e.keyword(), e.content(), e.pinyin);
    if (!match) continue;
    const double bonus = kit::ascii_iequals(e.keyword(), m.query()) ? 120.0 : 0.0;
    const ScoreBreakdown b = kit::score(ctx, r.id, HitKind::Snippet, m.query(), *match, bonus);
    out.push_back(kit::scored(
        snippets::snippet_to_hit(e, match->highlights, b, ctx.include_debug_score, ctx.is_english, stamp), b));
  }
}

}  // namespace kv::providers
