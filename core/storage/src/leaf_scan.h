// Reading table rows straight off the leaf pages of a damaged database file,
// for tables whose root or interior pages no longer lead to their rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kv::storage::leaf_scan {

// One column value of a record.
struct Value {
  enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
  std::int64_t i = 0;
  double r = 0;
  std::string bytes;  // text or blob
};

struct Row {
  std::int64_t rowid = 0;
  std::vector<Value> values;  // as stored: fewer than the table has when columns were added later
};

// A database file's pages as far as they can be read.
class File {
 public:
  // Reads the file (at most `max_bytes`); nullopt when it cannot be read.
  static std::optional<File> read(const std::string& path, std::size_t max_bytes);
  // A file's bytes already in memory; nullopt when too short for a page.
  static std::optional<File> from_bytes(std::string bytes);

  std::uint32_t page_count() const;
  // The pages a b-tree reaches from `root` (as far as its pages are sound);
  // `damaged` is set when a page on the way could not be followed.
  std::set<std::uint32_t> tree_pages(std::uint32_t root, bool& damaged) const;
  // Every page that looks like a table leaf.
  std::vector<std::uint32_t> table_leaves() const;
  // The rows of one table leaf page whose cells decode; `faults` counts
  // cells that did not.
  std::vector<Row> rows(std::uint32_t page, std::uint64_t& faults) const;

 private:
  const unsigned char* page(std::uint32_t n) const;
  std::size_t header_at(std::uint32_t n) const { return n == 1 ? 100 : 0; }
  std::optional<std::string> payload(const unsigned char* p, std::size_t at, std::uint64_t size) const;

  std::string bytes_;
  std::uint32_t page_size_ = 4096;
  std::uint32_t usable_ = 4096;
};

// Decodes a record (header and values); nullopt when it is malformed.
std::optional<std::vector<Value>> decode_record(const std::string& payload);

}  // namespace kv::storage::leaf_scan
