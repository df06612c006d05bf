// The full scan of the index roots, and the folder listing the rest of the
// index reuses.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"

namespace kv::file_index {

struct DirEntryInfo {
  std::string raw_name;  // as the file system returned it
  std::string name;      // what is stored and what the ignore rules see (shown_name of raw_name)
  std::uint32_t mtime = 0;
  bool is_dir = false;
  bool is_symlink = false;
  bool is_dataless = false;
  // A network or FUSE mount point: never examined, never entered.
  bool is_foreign_mount = false;
  bool operator==(const DirEntryInfo&) const = default;
};

// Mount points of network and FUSE file systems. Touching one whose server or
// daemon is gone can hang, so the scan neither stats nor enters them.
class ForeignMounts {
 public:
  // From the text of /proc/self/mountinfo.
  static ForeignMounts from_mountinfo(std::string_view text);
  static ForeignMounts current();
  static bool is_foreign_fs_type(std::string_view fstype);

  void add(std::string mount_point);
  bool contains(std::string_view path) const;
  // Whether some foreign mount point lies directly inside this folder.
  bool has_child_of(std::string_view folder) const;
  bool empty() const { return points_.empty(); }

 private:
  std::unordered_set<std::string> points_;
  std::unordered_set<std::string> parents_;
};

// Lists a folder with getdents64 into `scratch` and statx (no link following)
// for each entry's type and time. Unreadable folders give an empty list. With `mounts`, foreign mount points
// among the entries are reported without being examined.
std::vector<DirEntryInfo> read_dir_entries_bulk(const std::string& dir_path, std::vector<char>& scratch,
                                                const ForeignMounts* mounts = nullptr);

struct NormalizedName {
  std::string name;
  bool is_dataless = false;
};
// Names are kept as they are on disk, so every stored path exists, except
// those that are not valid UTF-8: shown_name of them is stored, and their
// bytes beside it. Linux has no dataless flag (SF_DATALESS, bit 0x40000000,
// is honoured when given).
NormalizedName normalize_basename(std::string_view name, std::uint32_t file_flags);

// XXH3-128 of the system build string (uname), low and high halves.
std::array<std::uint64_t, 2> current_static_os_hash();
// Of a given build string; nothing stands for a failed query.
std::array<std::uint64_t, 2> os_hash_of(std::optional<std::string_view> build);

std::optional<std::string> mount_point_for_path(const std::string& path);
std::vector<std::string> default_root_set(std::string_view home);
IndexCheckpoints capture_dynamic_checkpoints(const std::vector<std::string>& scan_paths);

// 16-byte volume id from statfs f_fsid; all zero when the file system has none.
std::array<std::uint8_t, 16> volume_uuid_for(const std::string& path);
// Case-insensitive volumes: vfat, exfat, ntfs, cifs/smb, or a case-folded folder.
bool path_is_case_insensitive(const std::string& path);

struct ScanOptions {
  // Foreign mounts to avoid; nothing = read /proc/self/mountinfo at scan start.
  const ForeignMounts* foreign_mounts = nullptr;
  // Called with each folder's index path (with the names' on-disk bytes, so
  // that it can be watched) just before the folder is listed,
  // from the scan's threads: where the watcher adds its watch, so that
  // nothing created meanwhile goes unseen. `parent` is what the call for the
  // folder's parent returned, or kRootFolder for a root.
  std::function<int(const std::string& path, int parent)> on_folder;
  static constexpr int kRootFolder = -2;
  // Listing threads; 0 = one per processor, at most 8. The calling thread is one of them.
  unsigned threads = 0;
  // The checkpoints to store; nothing = the volumes' state at scan start.
  std::optional<IndexCheckpoints> checkpoints;
  // Once set, no further folder is listed and the scan ends (ScanStopped,
  // or IoError::stopped from scan_to_index_file), as does its write.
  const StopFlag* stop = nullptr;
};

// What build_full_index throws when its ScanOptions::stop was set.
struct ScanStopped : std::runtime_error {
  ScanStopped() : std::runtime_error("scan stopped") {}
};

inline constexpr int kMaxScanDepth = 48;

// Folders whose contents count as build output: "dist", "target", "build" in any case.
bool is_build_output_name(std::string_view name);

// Walks the roots and returns the columns of a new index. Never fails:
// unreadable roots and folders contribute nothing (a stop is not a failure:
// ScanStopped). Folders are listed on several threads; the entries keep the
// order of a depth-first walk.
IndexData build_full_index(const std::vector<std::string>& roots, const IgnoreRules& rules, bool has_fda,
                           std::string_view home, const ScanOptions& options = {});

// The same scan written straight to the index file at `path` (as
// write_index_file would write build_full_index's result, byte for byte),
// without holding the columns in memory. Fails only where the write fails,
// or when stopped.
Result<IndexHeader> scan_to_index_file(const std::filesystem::path& path, const std::vector<std::string>& roots,
                                       const IgnoreRules& rules, bool has_fda, std::string_view home,
                                       const ScanOptions& options = {});

}  // namespace kv::file_index
