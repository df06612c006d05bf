#pragma once
// The diagnostics bundle for a problem report: the program's state at the
// moment it is asked for (the snapshot and the environment facts, both read
// on the main thread), and the zip archive made of them on a worker. The
// bundle holds the settings file, the program's own recent log lines and
// its newest crash reports; never clipboard content, query or snippet text
// or window titles.
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/services/hotkey_manager.h"

namespace tessarin {

namespace platform {
struct ScreenInfo;
}

struct DiagnosticRuntimeSnapshot {
  std::string version;
  std::string build;
  bool foldersReadable = false;   // a fresh answer of the engine
  bool hasAccessibility = false;  // input access: an X11 session with XTest and XInput2
  bool windowSwitcherTapInstalled = false;
  bool tilingHotkeysActive = false;
  bool tilingDragTapActive = false;
  bool mouseScrollTapInstalled = false;
  bool snippetAutoExpandActive = false;
  std::vector<std::string> hotkeyConflicts;  // slot short names, sorted
  std::vector<std::string> tilingConflicts;  // command ids, sorted
  std::uint32_t indexedFileCount = 0;
  bool indexMapped = false;
  std::uint32_t appCount = 0;
  double physFootprintMB = 0;
  double residentSizeMB = 0;
};

// The slots whose last registration conflicted, as their short names
// ("main", "clipboard", "file", ...) in ascending order.
std::vector<std::string> hotkeySlotNames(const std::map<GlobalHotkeySlot, bool>& conflicts);

struct ScreenFacts {
  std::string frame;         // "x,y wxh" in whole points, origin bottom-left of the primary screen
  std::string visibleFrame;  // the same without panels and docks
  int maxFps = 0;
  double scale = 1;
};
struct ConflictFact {
  std::string category;  // "mouseScroll", "windowTiling" or "windowSwitcher"
  std::string name;
};

// Facts of the machine and the desktop.
struct EnvironmentFacts {
  std::int64_t exportedAtUnix = 0;
  std::string locale;     // the system's locale, not the program's language
  std::string osVersion;  // os-release's name and the kernel
  std::string desktop;    // XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE
  std::uint64_t physicalMemoryBytes = 0;
  int processorCount = 0;
  std::vector<ScreenFacts> screens;
  std::vector<ConflictFact> runningConflicts;
};

// "PRETTY_NAME; Linux 6.1.0-18-amd64 x86_64" from the text of os-release and uname.
std::string osVersionString(std::string_view osRelease, std::string_view sysname, std::string_view release,
                            std::string_view machine);
// The screens as the bundle writes them, in the given order.
std::vector<ScreenFacts> screenFacts(const std::vector<platform::ScreenInfo>& screens);
// Everything but the screens and the conflicts from this machine (any thread).
EnvironmentFacts systemEnvironmentFacts();

// environment.json: pretty-printed, the keys of every object in ascending order.
std::string environmentJSON(const DiagnosticRuntimeSnapshot& snapshot, const EnvironmentFacts& facts);

// Replaces the home folder by "~" where it stands as a whole path: not inside
// a longer name or path ("/home/meg", "/srv/home/me" stay). A home of "/" or
// "" masks nothing.
std::string maskHomeFolder(std::string_view text, std::string_view home);

inline constexpr std::int64_t kRecentLogWindowMinutes = 30;
inline constexpr std::size_t kRecentLogMaxLines = 1500;
// recent_logs.txt: the program's records of the last 30 minutes before
// nowMs, one "[2026-03-01T08:15:42Z] [category] message" line each.
std::string recentLogText(const std::vector<platform::LogRecord>& records, std::int64_t nowMs);

// The newest crash reports of the folder (names beginning with "Tessarin"
// or "Kelvane" and ending with ".crash" or ".ips"), regular files only,
// newest first; at most `max`.
std::vector<std::string> newestCrashReports(const std::string& folder, std::size_t max = 5);

// "Tessarin-Diagnostics-20260301-081542.zip" for a local time: Western
// digits, Gregorian calendar, 24-hour clock, whatever the user's locale.
std::string diagnosticsFileName(const QDateTime& localTime);

// What one export reads.
struct BundleInputs {
  DiagnosticRuntimeSnapshot snapshot;
  EnvironmentFacts environment;
  std::string dataDirectory;  // config.toml is read here
  std::string crashFolder;
  std::string homeFolder;
  std::shared_ptr<const platform::LogSink> logs;  // the records of this process; none: no log is kept
  std::int64_t nowMs = 0;                         // the window of recent log lines ends here
};

// Writes the archive to a new file beside `destination` and renames it over
// the destination only when complete, so a failed export leaves an existing
// file as it was. Returns the error's description, or nothing on success.
std::optional<std::string> writeDiagnosticsBundle(const BundleInputs& inputs, const std::string& destination);

struct DiagnosticsExportResult {
  bool ok = false;
  std::string path;   // the archive (on success)
  std::string error;  // its description (on failure)
};

// Runs exports on its own worker, joined when it goes; each completion runs
// on the main thread, and only while the exporter lives.
class DiagnosticsExporter {
 public:
  explicit DiagnosticsExporter(platform::MainDispatcher& dispatcher);
  ~DiagnosticsExporter();
  DiagnosticsExporter(const DiagnosticsExporter&) = delete;
  DiagnosticsExporter& operator=(const DiagnosticsExporter&) = delete;

  void exportInBackground(BundleInputs inputs, std::string destination,
                          std::function<void(const DiagnosticsExportResult&)> completion);
  // Waits for every export queued so far (tests).
  void waitForDone();

 private:
  platform::MainDispatcher& dispatcher_;
  platform::WorkQueue queue_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
