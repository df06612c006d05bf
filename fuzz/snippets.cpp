// Snippet expansion and snippet search. The input is a template, a NUL, and
// the clipboard text; the first bytes also pick the time. Expansion of valid
// text is refused or is valid text within the size limit with the caret inside
// it, and a search with the template as query over a few snippets ends normally.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kv/providers/snippets.h"
#include "kv/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::providers;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string_view tmpl = all.substr(0, nul);
  const std::string_view clip = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);
  if (!kv::text::is_valid_utf8(tmpl) || !kv::text::is_valid_utf8(clip)) return 0;  // the exports refuse these

  snippets::LocalStamp stamp;
  if (size >= 3) {
    stamp.year = 1 + data[0] * 40;
    stamp.month = 1 + data[1] % 12;
    stamp.day = 1 + data[2] % 31;
    stamp.hour = data[0] % 24;
    stamp.minute = data[1] % 60;
    stamp.second = data[2] % 60;
  }
  // An expansion is either refused or within the limit.
  try {
    const kv::ExpandedSnippet out = snippets::expand_with_cursor_at(stamp, tmpl, clip);
    if (!kv::text::is_valid_utf8(out.text)) std::abort();
    if (out.text.size() > snippets::kExpansionMaxBytes) std::abort();
    if (out.cursor_back_steps > kv::text::scalar_count(out.text)) std::abort();
  } catch (const kv::EngineError&) {
  }
  try {
    const std::string plain = snippets::expand_placeholders_in(stamp, clip, tmpl);
    if (!kv::text::is_valid_utf8(plain)) std::abort();
    if (plain.size() > snippets::kExpansionMaxBytes) std::abort();
  } catch (const kv::EngineError&) {
  }

  static const std::shared_ptr<SnippetProvider> provider = [] {
    auto p = std::make_shared<SnippetProvider>([](std::int64_t) { return snippets::LocalStamp{}; });
    p->replace_snippets({{"snip:date", "date", "插入当前日期", "{date}", 1},
                         {"snip:sig", "sig", "Signature", "Best,\n{clipboard}{cursor}", 1},
                         {"snip:x", "x", "Ünïcödé 行长 QQ音乐", "x", 1}});
    return p;
  }();
  kv::QueryContext ctx;
  ctx.query = std::string(tmpl);
  ctx.ranking = std::make_shared<const kv::RankingState>();
  ctx.scope = (size % 2) ? kv::SearchScope::Snippet : kv::SearchScope::Default;
  std::vector<kv::ScoredHit> hits;
  provider->search(ctx, hits);
  for (const auto& h : hits)
    if (!kv::text::is_valid_utf8(h.hit.title) || !kv::text::is_valid_utf8(h.hit.subtitle)) std::abort();
  return 0;
}
