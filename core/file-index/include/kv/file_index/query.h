// The File-scope query language: free words, "-" exclusions and the filter
// tokens "ext:", "in:", "dir:", "file:", "type:dir" and "type:file".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::file_index {

struct FileQuery {
  std::vector<std::string> terms;           // as typed (NFC)
  std::vector<std::string> excluded_terms;  // lower-cased
  std::vector<std::string> extensions;      // no leading dots, ASCII lower-cased
  std::optional<std::string> in_folder;     // lower-cased; the last "in:" wins
  bool dirs_only = false;
  bool files_only = false;
  bool operator==(const FileQuery&) const = default;
};

// Total: any text, the empty one included, gives a record.
FileQuery parse_file_query(std::string_view query);

}  // namespace kv::file_index
