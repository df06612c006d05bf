#include "tessarin/platform/trash.h"
#include "tessarin/platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace tessarin::platform {
namespace {

using Fd = UniqueFd;

int openFolderAt(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> out;
  const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return out;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// Removes `name` inside `parent`: links and files are unlinked, folders are
// emptied through their own descriptor first. Returns the failures.
std::size_t removeAt(int parent, const std::string& name, int depth = 0) {
  if (::unlinkat(parent, name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno == ENOENT ? 0 : 1;
  if (depth > 256) return 1;
  const Fd dir(openFolderAt(parent, name.c_str()));
  if (dir.get() < 0) return 1;
  struct stat st {};
  // A folder of ours left without write or search rights (a read-only
  // download) still goes: it gets them back first.
  if (::fstat(dir.get(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
    ::fchmod(dir.get(), st.st_mode | S_IRWXU);
  std::size_t failed = 0;
  for (const auto& child : namesIn(dir.get())) failed += removeAt(dir.get(), child, depth + 1);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ++failed;
  return failed;
}

bool isOwnRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Mount points of local file systems, from the kernel's table.
std::vector<std::string> localMountPoints() {
  static const std::set<std::string> kSkipped{
      "proc",  "sysfs", "devpts", "devtmpfs", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs", "securityfs",
      "pstore", "bpf",  "autofs", "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "efivarfs",
      // Network file systems may hang; their trash is theirs to empty.
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs", "ceph", "glusterfs", "davfs"};
  std::vector<std::string> out;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type) || kSkipped.count(type)) continue;
    // Spaces and other bytes are written as octal escapes.
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        const std::string oct = point.substr(i + 1, 3);
        if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
          decoded += static_cast<char>(std::stoi(oct, nullptr, 8));
          i += 3;
          continue;
        }
      }
      decoded += point[i];
    }
    out.push_back(decoded);
  }
  return out;
}

}  // namespace

std::vector<std::string> userTrashFolders(const DesktopPaths& paths) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (isOwnRealFolder(p) && seen.insert(p).second) out.push_back(p);
  };
  if (!paths.dataHome.empty()) add(paths.dataHome + "/Trash");
  const std::string uid = std::to_string(::getuid());
  for (const auto& top : localMountPoints()) {
    const std::string base = top == "/" ? "" : top;
    struct stat st {};
    const std::string shared = base + "/.Trash";
    // A shared trash counts only as a real folder with the sticky bit.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) add(shared + "/" + uid);
    add(base + "/.Trash-" + uid);
  }
  return out;
}

TrashEmptyResult emptyTrashFolders(const std::vector<std::string>& trashFolders) {
  TrashEmptyResult result;
  for (const auto& folder : trashFolders) {
    const Fd trash(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (trash.get() < 0) continue;
    struct stat st {};
    if (::fstat(trash.get(), &st) != 0 || st.st_uid != ::getuid()) continue;
    if (const Fd files(openFolderAt(trash.get(), "files")); files.get() >= 0) {
      for (const auto& name : namesIn(files.get())) {
        const std::size_t failed = removeAt(files.get(), name);
        result.failed += failed;
        if (failed == 0) ++result.removed;
      }
    }
    if (const Fd info(openFolderAt(trash.get(), "info")); info.get() >= 0) {
      for (const auto& name : namesIn(info.get()))
        if (name.ends_with(".trashinfo")) result.failed += removeAt(info.get(), name);
    }
    if (::unlinkat(trash.get(), "directorysizes", 0) != 0 && errno != ENOENT && errno != EISDIR) ++result.failed;
  }
  return result;
}

}  // namespace tessarin::platform
