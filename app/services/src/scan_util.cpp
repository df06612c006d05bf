#include "scan_util.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

#include "tessarin/platform/files.h"

namespace tessarin::services::detail {

std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool regularFileOrSaid(const std::string& path, const platform::Logger& log) {
  const int fd = platform::openRegularFile(path);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  platform::reportSetAsideFile(log, path, errno, 0);
  return false;
}

std::optional<std::string> readSourceFile(const std::string& path, std::size_t maxBytes,
                                          const platform::Logger& log) {
  auto bytes = platform::readWholeFile(path, maxBytes);
  if (!bytes) platform::reportSetAsideFile(log, path, errno, maxBytes);
  return bytes;
}

std::optional<std::int64_t> modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

void enterBackgroundPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, 10);
  // ioprio_set(IOPRIO_WHO_PROCESS, tid, IOPRIO_CLASS_IDLE << 13)
  ::syscall(SYS_ioprio_set, 1, static_cast<int>(tid), 3 << 13);
}

std::string trimmedText(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toStdString();
}

}  // namespace tessarin::services::detail
