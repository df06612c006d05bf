// Content search's reader of ripgrep's --json output. The first byte picks
// the size of the pieces the output arrives in, the rest is the output.
// However it is split, the matches read are those of each line read alone,
// in order; a match names an absolute path without a NUL, a line from 1,
// and at most 220 bytes of text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "ripgrep_json.h"

namespace {

using kv::providers::content::RgLine;
using kv::providers::content::RgRecordReader;

void require(bool ok) {
  if (!ok) std::abort();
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
    if (auto r = kv::providers::content::parse_rg_record(line)) by_line.push_back(std::move(*r));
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
