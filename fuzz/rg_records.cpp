// Content search's reader of ripgrep's --json output. The first byte picks
// the size of the pieces the output arrives in, the rest is the output.
// However it is split, the matches read are those of each line read alone,
// in order, and each line reads as a whole-record JSON parser reads it; a
// match names an absolute path without a NUL, a line from 1, and at most
// 220 bytes of text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kv/text.h"
#include "ripgrep_json.h"

namespace {

using kv::providers::content::RgLine;
using kv::providers::content::RgRecordReader;

void require(bool ok) {
  if (!ok) std::abort();
}

// What the streaming reader keeps of a string, and the nesting it takes.
constexpr std::size_t kPathCap = 4096;
constexpr std::size_t kPathBase64Cap = (kPathCap + 2) / 3 * 4;
constexpr std::size_t kLineCap = kv::providers::content::kMaxRgLineBytes + 1;
constexpr std::size_t kLineBase64Cap = (kLineCap + 2) / 3 * 4;
constexpr int kMaxDepth = 16;

enum class Verdict { Compare, Skip };

// The same line read whole by nlohmann's parser: a match record's path,
// line number and line. Skip: a line the reader need not read alike (raw
// bytes that are not UTF-8, which ripgrep never writes in its JSON, or a
// member named twice, which it never writes either).
std::pair<Verdict, std::optional<RgLine>> whole_record(std::string_view line) {
  // nlohmann's parser also passes over a byte order mark; ripgrep writes none.
  if (!kv::text::is_valid_utf8(line) || line.starts_with("\xEF\xBB\xBF")) return {Verdict::Skip, std::nullopt};
  // JSON has no raw NUL anywhere; nlohmann's parser takes one for the end.
  if (line.find('\0') != std::string_view::npos) return {Verdict::Compare, std::nullopt};
  bool twice = false, too_deep = false;
  std::vector<std::set<std::string>> keys;
  const nlohmann::json::parser_callback_t seen = [&](int depth, nlohmann::json::parse_event_t event,
                                                     nlohmann::json& value) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start || event == E::array_start) {
      if (depth >= kMaxDepth) too_deep = true;
      keys.emplace_back();
    } else if (event == E::object_end || event == E::array_end) {
      keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      twice |= !keys.back().insert(value.get<std::string>()).second;
    }
    return true;
  };
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(line.begin(), line.end(), seen);
  } catch (const nlohmann::json::out_of_range&) {
    return {Verdict::Skip, std::nullopt};  // a number past a double's range, which JSON allows
  } catch (const nlohmann::json::exception&) {
    return {Verdict::Compare, std::nullopt};
  }
  if (twice) return {Verdict::Skip, std::nullopt};
  if (too_deep || !j.is_object()) return {Verdict::Compare, std::nullopt};
  const auto type = j.find("type");
  if (type == j.end() || !type->is_string() || *type != "match") return {Verdict::Compare, std::nullopt};
  const auto data = j.find("data");
  if (data == j.end() || !data->is_object()) return {Verdict::Compare, std::nullopt};

  // A {"text": ...} or {"bytes": base64} member: the text when present, and
  // whether it was longer than kept.
  struct Value {
    bool text = false;
    std::string s;
  };
  auto value_of = [&](const char* name) -> std::optional<Value> {
    const auto v = data->find(name);
    if (v == data->end() || !v->is_object()) return std::nullopt;
    if (const auto t = v->find("text"); t != v->end() && t->is_string()) return Value{true, t->get<std::string>()};
    if (const auto b = v->find("bytes"); b != v->end() && b->is_string()) return Value{false, b->get<std::string>()};
    return std::nullopt;
  };

  const std::optional<Value> p = value_of("path");
  if (!p) return {Verdict::Compare, std::nullopt};
  std::optional<std::string> path;
  if (p->text) {
    if (p->s.size() <= kPathCap) path = p->s;
  } else if (p->s.size() <= kPathBase64Cap) {
    path = kv::text::decode_base64(p->s);
  }
  if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos)
    return {Verdict::Compare, std::nullopt};

  const std::optional<Value> l = value_of("lines");
  if (!l) return {Verdict::Compare, std::nullopt};
  std::string text;
  bool cut = false;
  if (l->text) {
    cut = l->s.size() > kLineCap;
    text = l->s.substr(0, kLineCap);
  } else {
    cut = l->s.size() > kLineBase64Cap;
    std::string_view b64 = l->s;
    if (cut) b64 = b64.substr(0, kLineBase64Cap / 4 * 4);
    std::optional<std::string> decoded = kv::text::decode_base64(b64);
    if (!decoded) return {Verdict::Compare, std::nullopt};
    text = std::move(*decoded);
  }
  if (!cut && text.ends_with('\n')) text.pop_back();
  if (!cut && text.ends_with('\r')) text.pop_back();
  if (text.size() > kv::providers::content::kMaxRgLineBytes) {
    std::size_t at = kv::providers::content::kMaxRgLineBytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
  }

  std::uint32_t number = 1;
  if (const auto n = data->find("line_number"); n != data->end() && n->is_number_unsigned()) {
    const auto v = n->get<std::uint64_t>();
    if (v >= 1 && v <= UINT32_MAX) number = static_cast<std::uint32_t>(v);
  }
  return {Verdict::Compare, RgLine{std::move(*path), number, std::move(text)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

  RgRecordReader reader;
  std::vector<RgLine> matches;
  for (std::size_t at = 0; at < output.size(); at += piece) {
    std::string_view chunk = output.substr(at, piece);
    while (reader.feed(chunk))
      if (auto r = reader.record()) matches.push_back(std::move(*r));
  }
  if (reader.finish())
    if (auto r = reader.record()) matches.push_back(std::move(*r));

  std::vector<RgLine> by_line;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t nl = output.find('\n', start);
    const std::string_view line = output.substr(start, nl == std::string_view::npos ? nl : nl - start);
    std::optional<RgLine> r = kv::providers::content::parse_rg_record(line);
    if (const auto [verdict, want] = whole_record(line); verdict == Verdict::Compare) require(r == want);
    if (r) by_line.push_back(std::move(*r));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  require(matches == by_line);

  for (const RgLine& r : matches) {
    require(r.path.starts_with('/') && r.path.find('\0') == std::string_view::npos);
    require(r.line >= 1);
    require(r.text.size() <= kv::providers::content::kMaxRgLineBytes);
  }
  return 0;
}
