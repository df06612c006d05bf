#include "kv/providers/bangs.h"

#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace bangs {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string fill_template(std::string_view url_template, std::string_view search_text) {
  return kit::replace_all(url_template, "{query}", percent_encode(search_text));
}

std::optional<ParsedQuery> parse_query(std::string_view query) {
  const std::string_view q = text::trim(query);
  if (q.empty() || q.front() != '!') return std::nullopt;
  const std::string_view rest = q.substr(1);
  ParsedQuery p;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t next = i;
    if (text::is_white_space(text::decode_utf8(rest, next))) {
      p.trigger = text::to_lower(text::nfc(rest.substr(0, i)));
      p.search_text = std::string(text::trim(rest.substr(next)));
      return p;
    }
    i = next;
  }
  p.trigger = text::to_lower(text::nfc(rest));
  return p;
}

}  // namespace bangs

BangProvider::BangProvider() : bangs_(std::make_shared<const BangList>()) {}

void BangProvider::replace_bangs(std::vector<WebBangRecord> bangs) {
  auto list = std::make_shared<BangList>();
  list->reserve(bangs.size());
  for (auto& r : bangs) {
    std::string composed = kit::composed_copy(r.trigger);
    list->push_back(bangs::BangEntry{std::move(r), std::move(composed)});
  }
  bangs_.store(std::shared_ptr<const BangList>(std::move(list)));
}

std::vector<WebBangRecord> BangProvider::list_records() const { return kit::records_of(*bangs_.load()); }

void BangProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const auto parsed = bangs::parse_query(ctx.query);
  if (!parsed) return;
  const std::shared_ptr<const BangList> list = bangs_.load();
  const bool has_text = !parsed->search_text.empty();
  const bool en = ctx.is_english;

  for (const bangs::BangEntry& e : *list) {
    const WebBangRecord& r = e.record;
    const std::string_view trigger = e.trigger();
    double raw;
    if (trigger == parsed->trigger) raw = 220.0;
    else if (!has_text && trigger.starts_with(parsed->trigger)) raw = 110.0;
    else continue;

    const std::string id = "bang:" + r.trigger;
    const ScoreBreakdown b = kit::score(ctx, id, HitKind::WebBang, parsed->trigger, raw, 1.0, 1.0, 0.0);

    SearchHit hit;
    hit.id = id;
    hit.kind = HitKind::WebBang;
    if (has_text) {
      const std::string url = bangs::fill_template(r.url_template, parsed->search_text);
      hit.title = en ? "Search \"" + parsed->search_text + "\" on " + r.name
                     : "在 " + r.name + " 中搜索「" + parsed->search_text + "」";
      hit.subtitle = url;
      hit.primary_target = url;
    } else {
      hit.title = "!" + r.trigger + "  ·  " + r.name;
      hit.subtitle = en ? "Type !" + r.trigger + " <query> and press Enter · " + r.url_template
                        : "输入 !" + r.trigger + " <关键词> 后回车直达浏览器 · " + r.url_template;
      hit.primary_target = kit::replace_all(r.url_template, "{query}", "");
    }
    hit.icon_key = IconKey::sf_symbol("globe");
    hit.is_running = false;
    hit.is_dataless_icloud = false;
    kit::attach_debug(hit, b, ctx.include_debug_score);
    out.push_back(kit::scored(std::move(hit), b));
  }
}

}  // namespace kv::providers
