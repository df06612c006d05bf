#pragma once
// XDG desktop entries: the installed applications of a Linux desktop. The
// desktop-file id stands for a bundle identifier. The Exec line becomes an
// argument list here; nothing of it ever goes through a shell.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

struct DesktopEntry {
  std::string path;
  std::string type;  // "Application", "Link", ...
  std::string name;
  std::string exec;
  std::string tryExec;
  std::string icon;
  std::string workingDir;  // the Path key
  std::string startupWmClass;
  std::string url;  // Link entries
  bool terminal = false;
  bool hidden = false;
  bool noDisplay = false;
  // Name[...] that best fits the messages locale given to the parser; empty
  // when the entry has none for it.
  std::string localizedName;
  std::vector<std::string> categories;
  std::vector<std::string> onlyShowIn;
  std::vector<std::string> notShowIn;
};

// The [Desktop Entry] group of a file's text; none without that group.
// String escapes (\s \n \t \r \\) are undone in the values. The names are
// made valid UTF-8 and cut to kMaxDisplayNameChars; Exec, TryExec, Path and
// Icon stay the bytes they are, to be run as written. `messagesLocale`
// ("de_AT.UTF-8@euro", "zh_CN", "C", empty) chooses `localizedName`.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string_view messagesLocale = {});
// How far below an applications folder entries are read and watched: the
// folder, its folders and theirs (kde/konsole.desktop, wine/Programs/x.desktop).
inline constexpr int kApplicationsFolderDepth = 2;
// How many folders below one applications folder are read or watched at most:
// the first by name (byte order), so the same ones every time.
inline constexpr std::size_t kMaxApplicationsSubfolders = 1000;
// How many names of one folder are read at most, the first by name.
inline constexpr std::size_t kMaxApplicationsFolderNames = 20000;

// Desktop entries are small regular files; a larger file is not one.
inline constexpr std::size_t kMaxDesktopEntryBytes = 1 << 20;
// The file's entry; none when it is not a desktop entry (errno 0) or cannot
// be read (errno as readWholeFile sets it).
std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::string_view messagesLocale = {});

// The locale that picks translated values: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale(const EnvLookup& env);
// How well a key's locale ("de", "sr@latin", "pt_BR") fits `messagesLocale`:
// 1 (lang_COUNTRY@MODIFIER) to 4 (lang); 0 when it does not fit.
int localeMatchRank(std::string_view keyLocale, std::string_view messagesLocale);

// The desktops named by XDG_CURRENT_DESKTOP, in order.
std::vector<std::string> currentDesktops(const EnvLookup& env);
// Whether OnlyShowIn / NotShowIn let the entry show on these desktops.
bool shownOnDesktops(const DesktopEntry& entry, const std::vector<std::string>& desktops);
// Whether a TryExec value names an installed program: an absolute path that
// is executable, or a name found in the folders of `searchPath` (PATH's form).
bool tryExecFound(const std::string& tryExec, const std::string& searchPath);

// The "applications" folders in lookup order: the user's first.
std::vector<std::string> applicationDirs(const DesktopPaths& paths);
// The desktop-file id of a file below one of `dirs` ("org.example.App" for
// <dir>/org.example.App.desktop, "kde-foo" for <dir>/kde/foo.desktop);
// empty when the file lies outside them.
std::string desktopFileId(const std::string& path, const std::vector<std::string>& dirs);
// The file of a desktop-file id, searched in `dirs`; empty when none.
std::string findDesktopFile(const std::string& id, const std::vector<std::string>& dirs);

struct ExecContext {
  std::vector<std::string> files;  // absolute paths for %f / %F
  std::vector<std::string> urls;   // for %u / %U
  std::string name;                // %c
  std::string icon;                // %i
  std::string desktopFile;         // %k
};

// The argument list of an Exec value: quoting and escapes as the desktop
// entry rules have them, field codes expanded (%f %F %u %U %i %c %k %%; the
// deprecated %d %D %n %N %v %m dropped). None for an empty line, unbalanced
// quotes or an unknown field code.
std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecContext& context);

}  // namespace tessarin::platform
