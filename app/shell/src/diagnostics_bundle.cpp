// The diagnostics bundle: its texts, and the zip archive written in-process
// to a temporary file beside the destination.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tessarin/platform/files.h"
#include "tessarin/platform/screens.h"
#include "tessarin/shell/diagnostics.h"
#include "tessarin/views/style.h"

namespace tessarin {
namespace {

constexpr const char* kBundleFolder = "Tessarin-Diagnostics";
// Reports our handler writes are a few KiB; anything far larger is not one.
constexpr std::size_t kMaxCrashReportBytes = 4u << 20;

double roundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return roundHalfAway(v * f) / f;
}

std::string errnoText(int err) { return std::strerror(err); }

bool isNameByte(unsigned char c) {
  return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '+' || c == '@' || c >= 0x80;
}

std::string isoSeconds(std::int64_t unixMs) {
  std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
  if (unixMs < 0 && unixMs % 1000) --secs;
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char out[32];
  std::strftime(out, sizeof(out), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

bool validUtf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  (void)decoded;
  return !decoder.hasError();
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= cap) {
    std::string data;
    char buf[16384];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (data.size() > cap) {
        ok = false;
        break;
      }
    }
    if (ok) out = std::move(data);
  }
  ::close(fd);
  return out;
}

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// One archive written to an open file.
class ZipWriter {
 public:
  explicit ZipWriter(int fd) : a_(archive_write_new()) {
    // One byte in the last block: no padding after the zip's directory.
    if (!a_ || archive_write_set_format_zip(a_) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK || archive_write_open_fd(a_, fd) != ARCHIVE_OK)
      fail();
    now_ = std::time(nullptr);
  }
  ~ZipWriter() {
    if (a_) archive_write_free(a_);
  }
  void folder(const std::string& name) { add(name, AE_IFDIR, 0755, {}); }
  void file(const std::string& name, const std::string& data) { add(name, AE_IFREG, 0644, data); }
  // Ends the archive; false with the reason when anything failed.
  bool close() {
    if (ok_ && archive_write_close(a_) != ARCHIVE_OK) fail();
    return ok_;
  }
  const std::string& error() const { return error_; }

 private:
  void add(const std::string& name, int type, int perm, const std::string& data) {
    if (!ok_) return;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, static_cast<unsigned>(type));
    archive_entry_set_perm(e, static_cast<mode_t>(perm));
    archive_entry_set_mtime(e, now_, 0);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    if (archive_write_header(a_, e) != ARCHIVE_OK) {
      fail();
    } else if (!data.empty()) {
      const la_ssize_t n = archive_write_data(a_, data.data(), data.size());
      if (n < 0 || static_cast<std::size_t>(n) != data.size()) fail();
    }
    archive_entry_free(e);
  }
  void fail() {
    if (!ok_) return;
    ok_ = false;
    const char* why = a_ ? archive_error_string(a_) : nullptr;
    error_ = why ? why : (a_ && archive_errno(a_) ? errnoText(archive_errno(a_)) : "archive error");
  }

  archive* a_;
  std::time_t now_ = 0;
  bool ok_ = true;
  std::string error_;
};

}  // namespace

std::vector<std::string> hotkeySlotNames(const std::map<GlobalHotkeySlot, bool>& conflicts) {
  std::vector<std::string> names;
  for (const auto& [slot, conflicted] : conflicts)
    if (conflicted) names.emplace_back(globalHotkeySlotLogName(slot));
  std::sort(names.begin(), names.end());
  return names;
}

std::string osVersionString(std::string_view osRelease, std::string_view sysname, std::string_view release,
                            std::string_view machine) {
  std::string name;
  std::istringstream in{std::string(osRelease)};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    name = line.substr(12);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
  }
  std::string kernel(sysname);
  for (std::string_view part : {release, machine}) {
    if (part.empty()) continue;
    if (!kernel.empty()) kernel += ' ';
    kernel += part;
  }
  if (name.empty()) return kernel;
  return kernel.empty() ? name : name + "; " + kernel;
}

std::vector<ScreenFacts> screenFacts(const std::vector<platform::ScreenInfo>& screens) {
  double primaryHeight = 0;
  for (const auto& s : screens)
    if (s.primary) primaryHeight = s.frame.height();
  if (primaryHeight == 0 && !screens.empty()) primaryHeight = screens.front().frame.height();
  auto text = [&](const QRect& r) {
    const QRectF f = platform::toBottomLeft(QRectF(r), primaryHeight);
    auto cut = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
    return cut(f.x()) + "," + cut(f.y()) + " " + cut(f.width()) + "x" + cut(f.height());
  };
  std::vector<ScreenFacts> out;
  for (const auto& s : screens)
    out.push_back(ScreenFacts{text(s.frame), text(s.visibleFrame), static_cast<int>(s.refreshRate), s.scale});
  return out;
}

EnvironmentFacts systemEnvironmentFacts() {
  EnvironmentFacts f;
  f.exportedAtUnix = static_cast<std::int64_t>(std::time(nullptr));
  f.locale = QLocale::system().name().toStdString();
  std::string osRelease;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = readSmallFile(path, 64 * 1024)) {
      osRelease = *text;
      break;
    }
  }
  struct utsname u {};
  if (::uname(&u) == 0) f.osVersion = osVersionString(osRelease, u.sysname, u.release, u.machine);
  else f.osVersion = osVersionString(osRelease, "", "", "");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  f.desktop = desktop && *desktop ? desktop : "unknown";
  if (session && *session) f.desktop += std::string(" (") + session + ")";
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) f.physicalMemoryBytes = static_cast<std::uint64_t>(pages) * pageSize;
  f.processorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return f;
}

std::string environmentJSON(const DiagnosticRuntimeSnapshot& s, const EnvironmentFacts& f) {
  using nlohmann::json;
  // nlohmann's objects keep their keys sorted, at every level.
  json running = json::array();
  for (const auto& c : f.runningConflicts) running.push_back({{"category", c.category}, {"name", c.name}});
  json screens = json::array();
  for (std::size_t i = 0; i < f.screens.size(); ++i) {
    const auto& sc = f.screens[i];
    screens.push_back({{"frame", sc.frame},
                       {"index", i},
                       {"max_fps", sc.maxFps},
                       {"scale", sc.scale},
                       {"visible_frame", sc.visibleFrame}});
  }
  json doc = {
      {"app_name", "Tessarin"},
      {"build", s.build},
      {"bundle_id", "com.tessarin.app"},
      {"conflicts",
       {{"running_third_party_apps", running},
        {"scope_hotkeys", s.hotkeyConflicts},
        {"tiling_hotkeys", s.tilingConflicts}}},
      {"desktop", f.desktop},
      {"event_taps",
       {{"mouse_scroll_tap", s.mouseScrollTapInstalled},
        {"snippet_auto_expand_tap", s.snippetAutoExpandActive},
        {"tiling_drag_tap", s.tilingDragTapActive},
        {"tiling_hotkeys_active", s.tilingHotkeysActive},
        {"window_switcher_tap", s.windowSwitcherTapInstalled}}},
      {"exported_at_unix", f.exportedAtUnix},
      {"locale", f.locale},
      {"metrics",
       {{"apps", s.appCount},
        {"index_mapped", s.indexMapped},
        {"indexed_files", s.indexedFileCount},
        {"phys_footprint_mb", roundTo(s.physFootprintMB, 2)},
        {"resident_size_mb", roundTo(s.residentSizeMB, 2)}}},
      {"os_version", f.osVersion},
      {"permissions", {{"accessibility", s.hasAccessibility}, {"full_disk_access", s.foldersReadable}}},
      {"physical_memory_gb", roundTo(static_cast<double>(f.physicalMemoryBytes) / (1ull << 30), 1)},
      {"processor_count", f.processorCount},
      {"screens", screens},
      {"version", s.version},
  };
  // Invalid UTF-8 (a strange locale name) becomes U+FFFD rather than an error.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string maskHomeFolder(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(home, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t end = hit + home.size();
    const bool startsPath = hit == 0 || !(isNameByte(static_cast<unsigned char>(text[hit - 1])) || text[hit - 1] == '/');
    const bool endsName = end == text.size() || text[end] == '/' || !isNameByte(static_cast<unsigned char>(text[end]));
    if (startsPath && endsName) {
      out.append(text.substr(pos, hit - pos));
      out += '~';
    } else {
      out.append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string recentLogText(const std::vector<platform::LogRecord>& records, std::int64_t nowMs) {
  const std::int64_t from = nowMs - kRecentLogWindowMinutes * 60 * 1000;
  std::string out;
  std::size_t lines = 0;
  for (const auto& r : records) {
    if (lines == kRecentLogMaxLines) break;
    if (r.unixMs < from || (r.subsystem != "com.tessarin.app" && r.subsystem != "com.kelvane.app")) continue;
    out += "[" + isoSeconds(r.unixMs) + "] [" + r.category + "] " + r.message + "\n";
    ++lines;
  }
  if (lines == 0)
    out = "(No recent Tessarin log entries in the last " + std::to_string(kRecentLogWindowMinutes) + " minutes)\n";
  return out;
}

std::vector<std::string> newestCrashReports(const std::string& folder, std::size_t max) {
  struct Report {
    std::string path;
    std::int64_t mtimeNs;
  };
  std::vector<Report> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    const bool ours = name.starts_with("Tessarin") || name.starts_with("Kelvane");
    if (!ours || !(name.ends_with(".crash") || name.ends_with(".ips"))) continue;
    struct stat st {};
    // Only regular files: a planted link cannot pull another file in.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({folder + "/" + e->d_name,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  ::closedir(dir);
  std::stable_sort(found.begin(), found.end(), [](const Report& a, const Report& b) { return a.mtimeNs > b.mtimeNs; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < found.size() && i < max; ++i) out.push_back(found[i].path);
  return out;
}

std::string diagnosticsFileName(const QDateTime& localTime) {
  return "Tessarin-Diagnostics-" +
         QLocale::c().toString(localTime.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + ".zip";
}

std::optional<std::string> writeDiagnosticsBundle(const BundleInputs& in, const std::string& destination) {
  namespace fs = std::filesystem;
  const std::string folder = std::string(kBundleFolder) + "/";

  // What goes in, read before anything is written.
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("environment.json", environmentJSON(in.snapshot, in.environment));
  if (auto config = readSmallFile(in.dataDirectory + "/config.toml", 1u << 20); config && validUtf8(*config))
    files.emplace_back("config_sanitized.toml", maskHomeFolder(*config, in.homeFolder));
  const std::string logText = in.logs ? recentLogText(in.logs->recent(kRecentLogMaxLines), in.nowMs)
                                      : "(Could not read the log: no log is kept)\n";
  files.emplace_back("recent_logs.txt", maskHomeFolder(logText, in.homeFolder));
  std::vector<std::pair<std::string, std::string>> reports;
  for (const auto& path : newestCrashReports(in.crashFolder)) {
    if (auto data = readSmallFile(path, kMaxCrashReportBytes)) reports.emplace_back(baseName(path), std::move(*data));
  }

  // The archive goes to a new file beside the destination first.
  const fs::path dest(destination);
  const fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  bool started = false;
  std::string zipError;
  const bool written = platform::writeFileAtomic(
      destination,
      [&](int fd) {
        started = true;
        ZipWriter zip(fd);
        zip.folder(folder);
        for (const auto& [name, data] : files) zip.file(folder + name, data);
        if (!reports.empty()) {
          zip.folder(folder + "crash_reports/");
          for (const auto& [name, data] : reports) zip.file(folder + "crash_reports/" + name, data);
        }
        if (zip.close()) return true;
        zipError = zip.error();
        return false;
      },
      0600);
  if (written) return std::nullopt;
  const std::string why = errnoText(errno);
  if (!started) return "Could not write the diagnostic archive in " + dir.string() + " (" + why + ")";
  return "Could not write the diagnostic archive (" + (zipError.empty() ? why : zipError) + ")";
}

DiagnosticsExporter::DiagnosticsExporter(platform::MainDispatcher& dispatcher)
    : dispatcher_(dispatcher), queue_("com.tessarin.diagnostics") {}

DiagnosticsExporter::~DiagnosticsExporter() {
  lifetime_.end();
  queue_.waitForDone();
}

void DiagnosticsExporter::exportInBackground(BundleInputs inputs, std::string destination,
                                             std::function<void(const DiagnosticsExportResult&)> completion) {
  auto done = lifetime_.onMain(dispatcher_, [completion = std::move(completion)](DiagnosticsExportResult r) {
    if (completion) completion(r);
  });
  queue_.run([inputs = std::move(inputs), destination = std::move(destination), done]() mutable {
    DiagnosticsExportResult r;
    if (auto error = writeDiagnosticsBundle(inputs, destination)) {
      r.error = *error;
    } else {
      r.ok = true;
      r.path = destination;
    }
    done(std::move(r));
  });
}

void DiagnosticsExporter::waitForDone() { queue_.waitForDone(); }

}  // namespace tessarin
