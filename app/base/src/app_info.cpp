#include "tessarin/base/app_info.h"

#include <QGuiApplication>
#include <QPixmap>

#include "tessarin/platform/crash_reports.h"

#ifndef KV_APP_VERSION
#define KV_APP_VERSION ""
#endif
#ifndef KV_APP_BUILD
#define KV_APP_BUILD ""
#endif

namespace tessarin {

AppInfo::AppInfo(std::map<std::string, std::string> entries, QString iconPath)
    : entries_(std::move(entries)), iconPath_(std::move(iconPath)) {}

AppInfo& AppInfo::shared() {
  static AppInfo info(
      {{"CFBundleShortVersionString", KV_APP_VERSION}, {"CFBundleVersion", KV_APP_BUILD}},
      QStringLiteral(":/tessarin/AppIcon.svg"));
  return info;
}

QIcon AppInfo::appIcon() {
  if (cached_) return *cached_;
  if (!iconPath_.isEmpty()) {
    QPixmap probe(iconPath_);
    if (!probe.isNull()) {
      cached_ = QIcon(iconPath_);
      return *cached_;
    }
  }
  return QGuiApplication::windowIcon();
}

std::string AppInfo::shortVersion() const {
  auto it = entries_.find("CFBundleShortVersionString");
  return it != entries_.end() && !it->second.empty() ? it->second : "1.3.0";
}

std::string AppInfo::buildNumber() const {
  auto it = entries_.find("CFBundleVersion");
  return it != entries_.end() && !it->second.empty() ? it->second : "130";
}

platform::Logger makeLogger(const std::string& category) { return platform::Logger("com.tessarin.app", category); }

const platform::Logger& uiLogger() {
  static const platform::Logger l = makeLogger("ui");
  return l;
}

const platform::Logger& updatesLogger() {
  static const platform::Logger l = makeLogger("updates");
  return l;
}

std::string stateFolder(const std::string& stateHome) { return stateHome + "/com.tessarin.app"; }

std::string crashReportsFolder(const std::string& stateHome) { return stateFolder(stateHome) + "/crash"; }

std::string installLogFile(const std::string& stateHome) {
  std::string path = stateFolder(stateHome) + "/tessarin.log";
  platform::setDefaultLogSink(std::make_shared<platform::FileLogSink>(path, 1 << 20, kRecentLogRecords));
  return path;
}

bool installCrashReports(const std::string& stateHome) {
  const AppInfo& info = AppInfo::shared();
  return platform::installCrashHandler(crashReportsFolder(stateHome),
                                       "Version: " + info.shortVersion() + " (" + info.buildNumber() + ")");
}

}  // namespace tessarin
