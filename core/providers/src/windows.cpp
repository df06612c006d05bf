#include "kv/providers/windows.h"

#include <algorithm>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace windows {
namespace {

constexpr std::size_t kEmptyQueryListing = 40;

// Byte length of the dangling separator that ends `t`, or 0.
std::size_t dangling_separator(std::string_view t) {
  if (t.size() >= 4 && (t.ends_with(" —") || t.ends_with(" –"))) return 4;
  if (t.ends_with(" -") || t.ends_with(" |")) return 2;
  if (t.ends_with("—")) return 3;
  return 0;
}

}  // namespace

std::string clean_title(std::string_view title, std::string_view app_name) {
  std::string_view t = text::trim(title);
  const std::string_view n = text::trim(app_name);
  if (t.empty()) return std::string(n);

  while (t.size() >= 2) {
    const std::size_t sep = dangling_separator(t);
    if (sep == 0) break;
    const std::string_view rest = kit::trim_end(t.substr(0, t.size() - sep));
    if (rest.empty()) break;
    t = rest;
  }

  if (!n.empty()) {
    std::vector<std::string_view> names{n};
    if (kit::ascii_iequals(n, "Google Chrome")) names.push_back("Chrome");
    else if (kit::ascii_iequals(n, "Visual Studio Code")) names.push_back("VS Code");
    else if (kit::ascii_iequals(n, "Microsoft Edge")) names.push_back("Edge");
    static constexpr std::string_view kSeparators[] = {" - ", " — ", " – ", " | ", " · "};
    for (std::string_view name : names) {
      for (std::string_view sep : kSeparators) {
        const std::string suffix = std::string(sep) + std::string(name);
        if (t.size() <= suffix.size()) continue;
        const std::size_t cut = t.size() - suffix.size();
        // Never cut inside a UTF-8 character.
        if (!kit::is_char_boundary(t, cut) || !kit::ascii_iends_with(t, suffix)) continue;
        const std::string_view rest = kit::trim_end(t.substr(0, cut));
        if (!rest.empty()) return std::string(rest);
      }
    }
  }
  return std::string(t);
}

std::string display_app_name(std::string_view n) {
  if (n == "Google Chrome") return "Chrome";
  if (n == "Microsoft Edge") return "Edge";
  if (n == "Visual Studio Code") return "VS Code";
  if (n == "夸克网盘播放器") return "夸克网盘";
  return std::string(n);
}

std::string item_id(const WindowRecord& r) {
  return "win:" + std::to_string(r.pid) + ":" + std::to_string(r.window_id);
}

SearchHit window_to_hit(const WindowEntry& entry, bool is_first, std::vector<MatchRange> highlights,
                        const ScoreBreakdown& breakdown, bool include_debug, bool en) {
  const WindowRecord& r = entry.record;
  const std::string_view n = text::trim(r.app_name);
  const std::string shown = display_app_name(n);
  const bool current = is_first && !r.is_minimized && !r.is_app_hidden;

  std::vector<std::string> labels;
  if (!n.empty() && !kit::ascii_iequals(entry.clean_title, r.app_name) &&
      !kit::ascii_iequals(entry.clean_title, shown))
    labels.push_back(shown);
  if (current) labels.push_back(en ? "Current" : "当前");
  if (r.is_minimized) labels.push_back(en ? "Minimized" : "已最小化");
  if (r.is_app_hidden) labels.push_back(en ? "Hidden" : "已隐藏");
  if (r.is_fullscreen) labels.push_back(en ? "Full Screen" : "全屏");

  SearchHit hit;
  hit.id = item_id(r);
  hit.kind = HitKind::OpenWindow;
  hit.title = entry.clean_title;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) hit.subtitle += " · ";
    hit.subtitle += labels[i];
  }
  hit.title_highlights = std::move(highlights);
  hit.icon_key = r.app_path.empty() ? IconKey::sf_symbol("macwindow") : IconKey::app_bundle(r.app_path);
  hit.primary_target = std::to_string(r.pid) + ":" + std::to_string(r.window_id);
  hit.is_running = current;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

}  // namespace windows

WindowProvider::WindowProvider() : windows_(std::make_shared<const WindowList>()) {}

void WindowProvider::replace_windows(std::vector<WindowRecord> records) {
  auto list = std::make_shared<WindowList>();
  list->reserve(records.size());
  for (auto& r : records) {
    kit::compose_texts(r);
    windows::WindowEntry e;
    e.clean_title = windows::clean_title(r.title, r.app_name);
    e.title_pinyin = matcher::PinyinIndex::build(e.clean_title);
    e.app_pinyin = matcher::PinyinIndex::build(r.app_name);
    e.search_text = r.title + " " + r.app_name + " " + e.app_pinyin.initials + " " + e.app_pinyin.full + " " +
                    r.app_bundle_id;
    e.record = std::move(r);
    list->push_back(std::move(e));
  }
  windows_.store(std::shared_ptr<const WindowList>(std::move(list)));
}

void WindowProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const WindowList> list = windows_.load();
  const std::string_view q = text::trim(ctx.query);

  if (q.empty()) {
    const std::size_t n = std::min(list->size(), windows::kEmptyQueryListing);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = (*list)[i];
      const ScoreBreakdown b = kit::score(ctx, windows::item_id(e.record), HitKind::OpenWindow, "",
                                          600.0 - 6.0 * static_cast<double>(i), 1.0, 1.0, 0.0);
      out.push_back(
          kit::scored(windows::window_to_hit(e, i == 0, {}, b, ctx.include_debug_score, ctx.is_english), b));
    }
    return;
  }

  kit::CallMatcher m(q);
  kit::StaleCheck stale(ctx);
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (stale()) return;
    const auto& e = (*list)[i];
    auto match = m.match(e.clean_title, std::string_view(e.record.app_name), std::string_view(e.search_text),
                         e.title_pinyin);
    if (!match) continue;
    const double bonus = std::max(36.0 - 1.2 * static_cast<double>(i), 0.0);
    const ScoreBreakdown b = kit::score(ctx, windows::item_id(e.record), HitKind::OpenWindow, m.query(), *match, bonus);
    out.push_back(kit::scored(windows::window_to_hit(e, i == 0, std::move(match->highlights), b,
                                                     ctx.include_debug_score, ctx.is_english),
                              b));
  }
}

}  // namespace kv::providers
