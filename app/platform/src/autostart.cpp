#include "tessarin/platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/files.h"

namespace tessarin::platform {
namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// Characters that make an Exec argument need quotes.
bool isReserved(char c) {
  return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// The string escapes every value of a desktop entry has, applied last.
std::string escapeValue(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

bool makeFolders(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string desktopExecArgument(std::string_view arg) {
  bool quote = arg.empty();
  for (char c : arg) quote = quote || isReserved(c);
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return escapeValue(out);
}

std::string autostartEntryText(const std::string& executable) {
  const bool throughEnv = executable.find('%') != std::string::npos;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tessarin\n"
         "Comment=Keyboard launcher, started at login\n"
         "Exec=" +
         std::string(throughEnv ? "env " : "") + desktopExecArgument(executable) + " " + kLoginItemArgument +
         "\n"
         "Icon=com.tessarin.app\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool runsAsLoginItem(const std::vector<std::string>& argv, const std::string& executable) {
  if (argv == std::vector<std::string>{executable, kLoginItemArgument}) return true;
  // env takes a first argument holding "=" for a variable.
  return executable.find('=') == std::string::npos &&
         argv == std::vector<std::string>{"env", executable, kLoginItemArgument};
}

AutostartLoginItem::AutostartLoginItem(std::string configHome, std::string executable, std::string desktopId)
    : configHome_(std::move(configHome)), executable_(std::move(executable)), desktopId_(std::move(desktopId)) {}

std::string AutostartLoginItem::entryPath() const {
  return configHome_ + "/autostart/" + desktopId_ + ".desktop";
}

bool AutostartLoginItem::isEnabled() const {
  if (configHome_.empty()) return false;
  const auto text = readWholeFile(entryPath(), kMaxEntryBytes);
  if (!text) return false;
  const auto entry = parseDesktopEntry(*text);
  return entry && !entry->hidden;
}

bool AutostartLoginItem::setEnabled(bool on, std::string* error) {
  if (configHome_.empty() || executable_.empty()) {
    if (error) *error = "no configuration folder or program path";
    return false;
  }
  const std::string path = entryPath();
  if (on) {
    if (!makeFolders(configHome_ + "/autostart", error)) return false;
    if (!writeFileAtomic(path, autostartEntryText(executable_), 0644)) {
      if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    // The session reads the entry by the desktop-entry rules; one that would
    // not run exactly this program is no login item, so it is not kept.
    const auto text = readWholeFile(path, kMaxEntryBytes);
    const auto entry = text ? parseDesktopEntry(*text) : std::nullopt;
    const auto argv = entry ? expandExec(entry->exec, {}) : std::nullopt;
    if (!argv || !runsAsLoginItem(*argv, executable_)) {
      ::unlink(path.c_str());
      if (error) *error = "the entry written to " + path + " does not run " + executable_;
      return false;
    }
    return true;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    if (error) *error = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tessarin::platform
