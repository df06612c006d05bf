// Pieces of the scanner that the full scan, the watcher and the incremental
// update share inside the file index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/file_index/scanner.h"

namespace kv::file_index::detail {

// Which modification times a listing asks the kernel for.
enum class ListTimes {
  kNone,       // none: entries whose type the listing gives are not examined
  kAll,        // every entry's
  kNotFolders  // all but those of folders the listing marks as such; the
               // folder's own time is given instead (folder_mtime), so a scan
               // that lists each folder learns its time when it opens it
};

// One folder listing with the names kept together in one buffer.
struct Listing {
  struct Item {
    std::uint32_t name_at = 0;
    std::uint32_t name_len = 0;
    std::uint32_t mtime = 0;
    bool is_dir = false;
    bool is_symlink = false;
    bool is_foreign_mount = false;  // never examined, never entered
    bool mtime_left_out = false;    // a folder under ListTimes::kNotFolders
  };
  std::string names;
  std::vector<Item> items;
  std::uint32_t folder_mtime = 0;  // under ListTimes::kNotFolders
  bool have_folder_mtime = false;

  std::string_view name(const Item& i) const { return std::string_view(names).substr(i.name_at, i.name_len); }
  void clear() {
    names.clear();
    items.clear();
    folder_mtime = 0;
    have_folder_mtime = false;
  }
};

// What read_dir_entries_bulk lists, into `out` (cleared first).
void list_dir(const std::string& dir_path, std::vector<char>& scratch, const ForeignMounts* mounts, Listing& out,
              ListTimes times = ListTimes::kAll);

// The modification time of one path, not following a final link; nullopt
// when it cannot be examined.
std::optional<std::uint32_t> mtime_of(const std::string& path);

// A root the full scan keeps.
struct KeptRoot {
  std::string system_path;  // what is opened: the real path
  std::string scan_path;    // the resolved path of a link, else the root as given
  std::string display;      // stored as the root entry's name and path
  std::string canonical;
};

// Existing roots resolved; roots inside another root, "/" and the system
// volumes left out; in the order of the scan.
std::vector<KeptRoot> resolve_roots(const std::vector<std::string>& roots);

std::string strip_trailing_slashes(std::string s);

}  // namespace kv::file_index::detail
