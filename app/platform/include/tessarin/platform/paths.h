#pragma once
// The user's folders, after the XDG base-directory rules.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

struct DesktopPaths {
  std::string home;
  std::string dataHome;    // XDG_DATA_HOME or ~/.local/share
  std::string configHome;  // XDG_CONFIG_HOME or ~/.config
  std::string stateHome;   // XDG_STATE_HOME or ~/.local/state
  std::string cacheHome;   // XDG_CACHE_HOME or ~/.cache
  std::vector<std::string> dataDirs;  // XDG_DATA_DIRS or /usr/local/share:/usr/share
  // XDG_RUNTIME_DIR when set and absolute; empty otherwise (see privateRuntimeDir).
  std::string runtimeDir;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Pure: resolves the folders from an environment; relative XDG values are
// ignored as the XDG rules demand. `home` is used when HOME is unset.
DesktopPaths resolveDesktopPaths(const EnvLookup& env, const std::string& fallbackHome);

// The process environment; HOME falls back to the password database.
DesktopPaths systemDesktopPaths();
EnvLookup processEnv();

// Makes sure `path` is a real folder (not a symbolic link) owned by this user
// with mode 0700, creating it (and missing parents) when absent. Returns false
// when the folder cannot be made safe; a folder of another user is never used.
bool ensurePrivateDirectory(const std::string& path);

// The user's private runtime folder for sockets and locks: XDG_RUNTIME_DIR
// when it is safe, else /tmp/tessarin-<uid>, both checked by
// ensurePrivateDirectory. Empty when neither can be made safe.
std::string privateRuntimeDir(const DesktopPaths& paths);

// `path` with the home folder shown as "~", only where the home folder ends at
// a path-component boundary ("/home/meg" does not shorten "/home/megan"); an
// empty home or "/" shortens nothing.
std::string tildePath(std::string_view path, std::string_view home);

}  // namespace tessarin::platform
