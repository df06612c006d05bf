#pragma once
// The settings window's data actions: the exports (clipboard text, settings
// backup), the restore of a backup, and the two resets. The About page and
// the General page's Backup & Restore card call them; each asks its own
// questions through the host and reports by toast or alert.
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

class PrefPageHost;

// ---- actions (main thread; nothing happens without an engine) ----

// Save dialog, then the engine's clipboard text written atomically (0600).
void exportClipboardText(PrefPageHost& host);
// Save dialog, then the engine's backup JSON written atomically (0600).
void exportBackup(PrefPageHost& host);
// Open dialog, confirmation, then restoreBackupFrom.
void importBackup(PrefPageHost& host);
// Reads the file and hands it to the engine; on success the restored
// settings take effect everywhere. False when nothing changed.
bool restoreBackupFrom(PrefPageHost& host, const std::string& path);
// Confirmation, then the engine forgets the learned ranking.
void resetSearchHistory(PrefPageHost& host);
// Confirmation, then the engine's default settings take effect everywhere;
// a refusal shows the engine's message.
void resetAllSettings(PrefPageHost& host);

// ---- parts of the above, without widgets ----

// What a restore left out, for the user: index folders the root rule
// refuses, snippets past 64 KB, and aliases and web shortcuts the entry rule
// refuses. Each list names its first few (long names cut) and counts the
// rest, so the alert fits a screen however much was left out. Empty when
// nothing was left out.
struct ImportLeftOut {
  std::vector<std::string> roots, snippets, aliases, bangs;
};
QString importLeftOutText(const ImportLeftOut& leftOut, bool english);
// How many entries of each list are named before the rest are counted.
inline constexpr std::size_t kLeftOutNamed = 5;

// The message of an engine or binding error as the user reads it.
std::string describeEngineError(const std::exception& e);

// Writes `bytes` to `path` through a temporary file in the same folder,
// renamed over the target (mode 0600). None on success, else why it failed
// (the target is then untouched and no temporary file is left).
std::optional<QString> writeExportFile(const std::string& path, std::string_view bytes, bool english);

// Reads a backup file whole (UTF-8 text); none with `why` set when it cannot.
std::optional<std::string> readBackupFile(const std::string& path, bool english, QString* why);

struct QuickPrefix {
  QString key;
  QString description;
};
// The ten prefixes that switch the launcher's search scope, in display order.
std::vector<QuickPrefix> quickSearchPrefixes(bool english);

}  // namespace tessarin
