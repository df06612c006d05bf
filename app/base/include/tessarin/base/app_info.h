#pragma once
// The application's icon, version texts and the front end's two loggers.
#include <QIcon>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/logging.h"

namespace tessarin {

class AppInfo {
 public:
  // entries: "CFBundleShortVersionString" and "CFBundleVersion" when known;
  // iconPath: where the icon file lies.
  AppInfo(std::map<std::string, std::string> entries, QString iconPath);
  static AppInfo& shared();

  // The icon file once loaded; the application's current icon (not cached)
  // when the file cannot be loaded, so a later call tries again.
  QIcon appIcon();
  std::string shortVersion() const;  // "1.3.0" when unknown
  std::string buildNumber() const;   // "130" when unknown

 private:
  std::map<std::string, std::string> entries_;
  QString iconPath_;
  std::optional<QIcon> cached_;
};

// A logger of the subsystem "com.tessarin.app" with the given category.
platform::Logger makeLogger(const std::string& category);
const platform::Logger& uiLogger();
const platform::Logger& updatesLogger();

// The program's state folder, <stateHome>/com.tessarin.app: the log file
// and the crash reports ("crash") live there.
std::string stateFolder(const std::string& stateHome);
std::string crashReportsFolder(const std::string& stateHome);

// Records of this process kept in memory for the diagnostics bundle.
inline constexpr std::size_t kRecentLogRecords = 1500;

// Sends every logger's records to <stateFolder>/tessarin.log (and keeps the
// recent ones in memory).
std::string installLogFile(const std::string& stateHome);
// A fatal signal leaves a report in crashReportsFolder.
bool installCrashReports(const std::string& stateHome);

}  // namespace tessarin
