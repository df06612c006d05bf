#include "tessarin/platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tessarin::platform {
namespace {

std::optional<std::string> absoluteValue(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return v;
}

std::vector<std::string> splitDirs(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    if (!part.empty() && part[0] == '/') out.push_back(part);
    start = end + 1;
  }
  return out;
}

std::string passwordHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

}  // namespace

DesktopPaths resolveDesktopPaths(const EnvLookup& env, const std::string& fallbackHome) {
  DesktopPaths p;
  auto home = env("HOME");
  p.home = (home && !home->empty()) ? *home : fallbackHome;
  while (p.home.size() > 1 && p.home.back() == '/') p.home.pop_back();
  p.dataHome = absoluteValue(env, "XDG_DATA_HOME").value_or(p.home + "/.local/share");
  p.configHome = absoluteValue(env, "XDG_CONFIG_HOME").value_or(p.home + "/.config");
  p.stateHome = absoluteValue(env, "XDG_STATE_HOME").value_or(p.home + "/.local/state");
  p.cacheHome = absoluteValue(env, "XDG_CACHE_HOME").value_or(p.home + "/.cache");
  auto dataDirs = env("XDG_DATA_DIRS");
  p.dataDirs = splitDirs(dataDirs && !dataDirs->empty() ? *dataDirs : std::string("/usr/local/share:/usr/share"));
  if (p.dataDirs.empty()) p.dataDirs = {"/usr/local/share", "/usr/share"};
  p.runtimeDir = absoluteValue(env, "XDG_RUNTIME_DIR").value_or("");
  return p;
}

EnvLookup processEnv() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

DesktopPaths systemDesktopPaths() { return resolveDesktopPaths(processEnv(), passwordHome()); }

bool ensurePrivateDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700) {
    if (::chmod(path.c_str(), 0700) != 0) return false;
  }
  return true;
}

std::string privateRuntimeDir(const DesktopPaths& paths) {
  if (!paths.runtimeDir.empty()) {
    struct stat st{};
    // The session's own runtime folder: use it when it is ours and private.
    if (::lstat(paths.runtimeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0) {
      std::string dir = paths.runtimeDir + "/tessarin";
      if (ensurePrivateDirectory(dir)) return dir;
    }
  }
  std::string fallback = "/tmp/tessarin-" + std::to_string(::getuid());
  if (ensurePrivateDirectory(fallback)) return fallback;
  return {};
}

std::string tildePath(std::string_view path, std::string_view home) {
  // "/home/ann/" and "/home/ann" name the same folder; "/" alone would turn
  // every absolute path into "~...".
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/" || !path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return "~" + std::string(rest);
}

}  // namespace tessarin::platform
