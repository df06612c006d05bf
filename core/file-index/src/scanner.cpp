#include "kv/file_index/scanner.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kv/text.h"
#include "kelvane_input_rules.h"
#include "posix_util.h"
#include "scan_internal.h"

namespace kv::file_index {

namespace {

constexpr std::size_t kScratchMin = 65535;
constexpr std::size_t kScratchSize = 131072;
constexpr std::uint32_t kSfDataless = 0x40000000u;

std::uint32_t clamp_time(std::int64_t secs) {
  if (secs < 0) return 0;
  if (secs > static_cast<std::int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<std::uint32_t>(secs);
}

// Undoes the octal escapes (\040 and the like) of /proc/self/mountinfo.
std::string unescape_mount_field(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

struct MountLine {
  std::uint64_t id = 0;
  std::string mount_point;
  std::string fstype;
};

std::vector<MountLine> parse_mountinfo(std::string_view text) {
  std::vector<MountLine> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    std::vector<std::string_view> f;
    std::size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && line[p] == ' ') ++p;
      if (p >= line.size()) break;
      std::size_t e = line.find(' ', p);
      if (e == std::string_view::npos) e = line.size();
      f.push_back(line.substr(p, e - p));
      p = e;
    }
    if (f.size() < 7) continue;
    std::size_t sep = 6;
    while (sep < f.size() && f[sep] != "-") ++sep;
    if (sep + 1 >= f.size()) continue;
    MountLine m;
    m.id = std::strtoull(std::string(f[0]).c_str(), nullptr, 10);
    m.mount_point = unescape_mount_field(f[4]);
    m.fstype = std::string(f[sep + 1]);
    out.push_back(std::move(m));
  }
  return out;
}

std::string read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::uint64_t now_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool statfs_read_only(const std::string& path) {
  struct statfs sf {};
  return ::statfs(path.c_str(), &sf) == 0 && (sf.f_flags & ST_RDONLY) != 0;
}

}  // namespace

bool is_build_output_name(std::string_view name) {
  using kv::text::ascii_iequals;
  return ascii_iequals(name, "dist") || ascii_iequals(name, "target") || ascii_iequals(name, "build");
}

// ---------------------------------------------------------------------------
// Foreign mounts

bool ForeignMounts::is_foreign_fs_type(std::string_view t) {
  if (t == "fuse" || t == "fuseblk" || t.starts_with("fuse.")) return true;
  for (std::string_view n : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p",
                             "lustre", "davfs", "sshfs", "autofs", "coda", "gpfs", "beegfs", "orangefs"})
    if (t == n) return true;
  return false;
}

ForeignMounts ForeignMounts::from_mountinfo(std::string_view text) {
  ForeignMounts out;
  for (MountLine& m : parse_mountinfo(text))
    if (is_foreign_fs_type(m.fstype)) out.add(std::move(m.mount_point));
  return out;
}

ForeignMounts ForeignMounts::current() { return from_mountinfo(read_text_file("/proc/self/mountinfo")); }

void ForeignMounts::add(std::string mount_point) {
  mount_point = detail::strip_trailing_slashes(std::move(mount_point));
  if (mount_point.empty()) return;  // the root file system itself is never "below a root"
  const std::size_t slash = mount_point.rfind('/');
  parents_.insert(slash == 0 ? std::string("/") : mount_point.substr(0, slash));
  points_.insert(std::move(mount_point));
}

bool ForeignMounts::contains(std::string_view path) const {
  if (points_.empty()) return false;
  return points_.contains(std::string(path));
}

bool ForeignMounts::has_child_of(std::string_view folder) const {
  if (parents_.empty()) return false;
  std::string f(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return parents_.contains(f);
}

// ---------------------------------------------------------------------------
// Listing

NormalizedName normalize_basename(std::string_view name, std::uint32_t file_flags) {
  return {shown_name(name), (file_flags & kSfDataless) != 0};
}

namespace detail {

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

void list_dir(const std::string& dir_path, std::vector<char>& scratch, const ForeignMounts* mounts, Listing& out,
              ListTimes times) {
  out.clear();
  if (dir_path.find('\0') != std::string::npos) return;
  Fd fd(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (times == ListTimes::kNotFolders) {
    // The folder's own time: from the open folder, or, when it cannot be
    // listed, by its path as its parent's listing would have asked.
    struct statx stx;
    const bool have = fd ? ::statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MTIME, &stx) == 0
                         : ::statx(AT_FDCWD, dir_path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                                   STATX_MTIME, &stx) == 0;
    if (have && (stx.stx_mask & STATX_MTIME)) {
      out.folder_mtime = clamp_time(stx.stx_mtime.tv_sec);
      out.have_folder_mtime = true;
    }
  }
  if (!fd) return;
  if (scratch.size() <= kScratchMin) scratch.resize(kScratchSize, '\0');
  const bool check_mounts = mounts != nullptr && mounts->has_child_of(dir_path);
  std::string child;

  while (true) {
    const long n = ::syscall(SYS_getdents64, fd.get(), scratch.data(), scratch.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // keep what was gathered
    }
    if (n == 0) break;
    const std::size_t total = static_cast<std::size_t>(n);
    std::size_t pos = 0;
    while (pos + 19 <= total) {
      std::uint16_t reclen = 0;
      std::memcpy(&reclen, scratch.data() + pos + 16, 2);
      if (reclen < 20 || pos + reclen > total) break;
      const unsigned char d_type = static_cast<unsigned char>(scratch[pos + 18]);
      const char* name_ptr = scratch.data() + pos + 19;
      const std::string_view name(name_ptr, ::strnlen(name_ptr, reclen - 19));
      pos += reclen;
      if (name.empty() || name == "." || name == "..") continue;

      Listing::Item e;
      if (check_mounts && (d_type == DT_DIR || d_type == DT_UNKNOWN) && mounts->contains(child = join_path(dir_path, name))) {
        e.is_dir = true;
        e.is_foreign_mount = true;
      } else if (d_type != DT_UNKNOWN &&
                 (times == ListTimes::kNone || (times == ListTimes::kNotFolders && d_type == DT_DIR))) {
        e.is_dir = d_type == DT_DIR;
        e.is_symlink = d_type == DT_LNK;
        e.mtime_left_out = times == ListTimes::kNotFolders;
      } else {
        // Left uninitialised: the kernel fills what stx_mask says.
        struct statx stx;
        const unsigned mask = d_type == DT_UNKNOWN ? STATX_TYPE | STATX_MTIME : STATX_MTIME;
        // The name is terminated in the listing buffer, which lives until the next getdents64.
        const bool have =
            ::statx(fd.get(), name_ptr, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &stx) == 0;
        if (have && (stx.stx_mask & STATX_TYPE)) {
          e.is_dir = S_ISDIR(stx.stx_mode);
          e.is_symlink = S_ISLNK(stx.stx_mode);
        } else if (d_type != DT_UNKNOWN) {
          e.is_dir = d_type == DT_DIR;
          e.is_symlink = d_type == DT_LNK;
        } else {
          continue;  // neither the listing nor the file system says what it is
        }
        if (have && (stx.stx_mask & STATX_MTIME)) e.mtime = clamp_time(stx.stx_mtime.tv_sec);
      }
      e.name_at = static_cast<std::uint32_t>(out.names.size());
      e.name_len = static_cast<std::uint32_t>(name.size());
      out.names.append(name);
      out.items.push_back(e);
    }
  }
}

std::optional<std::uint32_t> mtime_of(const std::string& path) {
  struct statx stx;
  if (path.find('\0') != std::string::npos ||
      ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MTIME, &stx) != 0 ||
      !(stx.stx_mask & STATX_MTIME))
    return std::nullopt;
  return clamp_time(stx.stx_mtime.tv_sec);
}

}  // namespace detail

std::vector<DirEntryInfo> read_dir_entries_bulk(const std::string& dir_path, std::vector<char>& scratch,
                                                const ForeignMounts* mounts) {
  detail::Listing listing;
  detail::list_dir(dir_path, scratch, mounts, listing);
  std::vector<DirEntryInfo> out;
  out.reserve(listing.items.size());
  for (const detail::Listing::Item& i : listing.items) {
    DirEntryInfo e;
    e.raw_name.assign(listing.name(i));
    e.mtime = i.mtime;
    e.is_dir = i.is_dir;
    e.is_symlink = i.is_symlink;
    e.is_foreign_mount = i.is_foreign_mount;
    NormalizedName nn = normalize_basename(e.raw_name, 0);
    e.name = std::move(nn.name);
    e.is_dataless = nn.is_dataless;
    out.push_back(std::move(e));
  }
  return out;
}

// ---------------------------------------------------------------------------
// System and volume facts

std::array<std::uint64_t, 2> os_hash_of(std::optional<std::string_view> build) {
  const std::string_view text = build ? *build : std::string_view("macos-unknown");
  const XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  return {h.low64, h.high64};
}

std::array<std::uint64_t, 2> current_static_os_hash() {
  struct utsname u {};
  if (::uname(&u) != 0) return os_hash_of(std::nullopt);
  std::string build = std::string(u.release) + " " + u.version;
  if (build.size() > 127) build.resize(127);
  if (build.empty()) return os_hash_of(std::nullopt);
  build.push_back('\0');  // the terminating zero is part of the hashed bytes
  return os_hash_of(build);
}

std::optional<std::string> mount_point_for_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &stx) != 0) return std::nullopt;
  const std::vector<MountLine> mounts = parse_mountinfo(read_text_file("/proc/self/mountinfo"));
  std::optional<std::string> found;
  if (stx.stx_mask & STATX_MNT_ID) {
    for (const MountLine& m : mounts)
      if (m.id == stx.stx_mnt_id) found = m.mount_point;
  }
  if (!found) {
    // Longest mount point that is a whole-component prefix of the real path.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    const std::string rp(real);
    std::free(real);
    std::size_t best = 0;
    for (const MountLine& m : mounts) {
      const std::string& mp = m.mount_point;
      const bool prefix = mp == "/" || rp == mp || (rp.starts_with(mp) && rp.size() > mp.size() && rp[mp.size()] == '/');
      if (prefix && mp.size() >= best) {
        best = mp.size();
        found = mp;
      }
    }
  }
  if (!found || !kv::text::is_valid_utf8(*found)) return std::nullopt;
  return found;
}

std::vector<std::string> default_root_set(std::string_view home) {
  std::vector<std::string> out;
  if (!home.empty()) out.emplace_back(home);
  return out;
}

std::array<std::uint8_t, 16> volume_uuid_for(const std::string& path) {
  std::array<std::uint8_t, 16> out{};
  struct statfs sf {};
  if (::statfs(path.c_str(), &sf) != 0) return out;
  static_assert(sizeof sf.f_fsid <= 16);
  std::memcpy(out.data(), &sf.f_fsid, sizeof sf.f_fsid);
  return out;
}

IndexCheckpoints capture_dynamic_checkpoints(const std::vector<std::string>& scan_paths) {
  IndexCheckpoints cp;
  std::vector<dev_t> seen_devices;
  std::vector<std::array<std::uint8_t, 16>> seen_uuids;
  const std::array<std::uint8_t, 16> zero{};
  for (const std::string& p : scan_paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    if (statfs_read_only(p)) continue;
    const auto uuid = volume_uuid_for(p);
    const bool has_uuid = uuid != zero;
    if (std::find(seen_devices.begin(), seen_devices.end(), st.st_dev) != seen_devices.end()) continue;
    if (has_uuid && std::find(seen_uuids.begin(), seen_uuids.end(), uuid) != seen_uuids.end()) continue;
    seen_devices.push_back(st.st_dev);
    if (has_uuid) seen_uuids.push_back(uuid);
    if (cp.count < kMaxCheckpoints) {
      // No event history exists here; the scan's start time marks the point
      // the index is current from.
      cp.slots[cp.count] = {uuid, now_ms()};
      ++cp.count;
    }
  }
  return cp;
}

bool path_is_case_insensitive(const std::string& path) {
  struct statfs sf {};
  if (::statfs(path.c_str(), &sf) == 0) {
    switch (static_cast<unsigned long>(sf.f_type)) {
      case MSDOS_SUPER_MAGIC:
      case 0x2011BAB0UL:  // exfat
      case 0x5346544EUL:  // ntfs, ntfs3
      case 0xFF534D42UL:  // cifs
      case 0xFE534D42UL:  // smb2
      case SMB_SUPER_MAGIC:
        return true;
      default: break;
    }
  }
  detail::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  int attrs = 0;
  constexpr int kCasefold = 0x40000000;  // FS_CASEFOLD_FL
  return ::ioctl(fd.get(), FS_IOC_GETFLAGS, &attrs) == 0 && (attrs & kCasefold) != 0;
}

// ---------------------------------------------------------------------------
// Roots

namespace detail {

std::vector<KeptRoot> resolve_roots(const std::vector<std::string>& roots) {
  std::vector<KeptRoot> cands;
  for (const std::string& root : roots) {
    if (root.empty() || root.find('\0') != std::string::npos) continue;
    // Checked again as it is read: a root that was not there when it was
    // saved may have become a link into a system area since.
    if (kelvane_rules::check_index_root(root, {}).verdict != kelvane_rules::RootVerdict::usable) continue;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    struct stat lst {};
    const bool is_link = ::lstat(root.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    std::string resolved = root;
    if (char* real = ::realpath(root.c_str(), nullptr)) {
      resolved = real;
      std::free(real);
    }
    KeptRoot k;
    k.scan_path = is_link ? resolved : root;
    k.system_path = resolved;
    // Stored names must name what is on disk; a path that is not UTF-8 cannot be stored.
    if (!kv::text::is_valid_utf8(k.scan_path) || !kv::text::is_valid_utf8(resolved)) continue;
    k.display = strip_trailing_slashes(k.scan_path);
    k.canonical = strip_trailing_slashes(resolved);
    if (k.canonical.empty() || k.canonical.starts_with("/System/Volumes")) continue;
    cands.push_back(std::move(k));
  }
  std::stable_sort(cands.begin(), cands.end(), [](const KeptRoot& a, const KeptRoot& b) {
    return a.canonical.size() != b.canonical.size() ? a.canonical.size() < b.canonical.size()
                                                    : a.canonical < b.canonical;
  });
  std::vector<KeptRoot> kept;
  for (KeptRoot& c : cands) {
    bool nested = false;
    for (const KeptRoot& k : kept) {
      if (c.canonical == k.canonical ||
          (c.canonical.size() > k.canonical.size() && c.canonical.starts_with(k.canonical) &&
           c.canonical[k.canonical.size()] == '/')) {
        nested = true;
        break;
      }
    }
    if (!nested) kept.push_back(std::move(c));
  }
  return kept;
}

}  // namespace detail

}  // namespace kv::file_index
