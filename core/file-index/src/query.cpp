#include "kv/file_index/query.h"

#include "kv/text.h"

namespace kv::file_index {

namespace {

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = kv::text::decode_utf8(s, i);
    if (kv::text::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

void add_extensions(std::string_view list, std::vector<std::string>& out) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = list.find(',', pos);
    std::string_view item = list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    while (!item.empty() && item.front() == '.') item.remove_prefix(1);
    if (!item.empty()) out.push_back(kv::text::ascii_lower(item));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
}

}  // namespace

FileQuery parse_file_query(std::string_view query) {
  FileQuery q;
  const std::string text = kv::text::nfc(query);
  for (std::string_view tok : split_white_space(text)) {
    if (tok.starts_with("ext:")) {
      add_extensions(tok.substr(4), q.extensions);
    } else if (tok.starts_with("in:")) {
      if (tok.size() > 3) q.in_folder = kv::text::to_lower(tok.substr(3));
    } else if (tok == "dir:" || tok == "type:dir") {
      q.dirs_only = true;
    } else if (tok == "file:" || tok == "type:file") {
      q.files_only = true;
    } else if (tok.starts_with('-')) {
      if (tok.size() > 1) q.excluded_terms.push_back(kv::text::to_lower(tok.substr(1)));
    } else {
      q.terms.emplace_back(tok);
    }
  }
  return q;
}

}  // namespace kv::file_index
