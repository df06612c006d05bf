#include "tessarin/services/app_scanner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

#include "scan_util.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::services {
namespace {

constexpr std::string_view kSuffix = ".desktop";

struct Walk {
  const AppScanOptions& options;
  const std::set<std::string>& running;
  std::unordered_set<std::string> claimed;
  std::vector<AppRecord> out;

  void entry(const std::string& path, std::string id) {
    // The entry is launched by its file: a name the engine cannot hold (not
    // UTF-8) cannot be listed.
    const platform::Logger log("com.tessarin.app", "apps");
    if (!platform::isValidUtf8(path)) {
      log.infoOnce(path, "Skipped a desktop entry whose file name is not UTF-8: " + platform::validUtf8(path));
      return;
    }
    auto e = platform::readDesktopEntry(path, options.messagesLocale);
    if (!e) {
      platform::reportSetAsideFile(log, path, errno, platform::kMaxDesktopEntryBytes);
      return;
    }
    if (!claimed.insert(id).second) return;
    if (e->type != "Application" || e->hidden || e->noDisplay || e->name.empty()) return;
    if (!platform::shownOnDesktops(*e, options.desktops)) return;
    if (!e->tryExec.empty() && !platform::tryExecFound(e->tryExec, options.searchPath)) return;
    const bool isRunning = running.count(id) > 0;
    std::string localized = e->localizedName.empty() ? e->name : std::move(e->localizedName);
    out.emplace_back(std::move(id), path, std::move(localized), std::move(e->name), isRunning);
  }

  // Folders below the current applications folder still to be read, and
  // whether one was left out for want of them.
  std::size_t subfolders = 0;
  bool cut = false;

  // Names in byte order: past the caps, the same folders are left out
  // every time, and the window table leaves out the same ones.
  void folder(const std::string& dir, const std::string& idPrefix, int depth) {
    for (const auto& [name, isFolder] : platform::sortedFolderNames(dir, platform::kMaxApplicationsFolderNames)) {
      const std::string path = dir + "/" + name;
      if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
        // Already claimed ids are skipped before the file is read.
        std::string id = idPrefix + name.substr(0, name.size() - kSuffix.size());
        if (!claimed.count(id)) entry(path, std::move(id));
        continue;
      }
      // Linked folders are not walked.
      if (depth >= platform::kApplicationsFolderDepth || !isFolder) continue;
      if (subfolders == 0) {
        cut = true;
        continue;
      }
      --subfolders;
      folder(path, idPrefix + name + "-", depth + 1);
    }
  }
};

}  // namespace

AppScanOptions appScanOptions(const platform::DesktopPaths& paths, const platform::EnvLookup& env) {
  AppScanOptions o;
  o.applicationDirs = platform::applicationDirs(paths);
  o.messagesLocale = platform::messagesLocale(env);
  o.desktops = platform::currentDesktops(env);
  o.searchPath = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  return o;
}

std::vector<AppRecord> scanDesktopApplications(const AppScanOptions& options,
                                               const std::set<std::string>& runningIds) {
  Walk w{options, runningIds, {}, {}, 0, false};
  for (const auto& root : options.applicationDirs) {
    w.subfolders = platform::kMaxApplicationsSubfolders;
    w.cut = false;
    w.folder(root, "", 0);
    if (w.cut)
      platform::Logger("com.tessarin.app", "apps")
          .infoOnce("scan cut " + root,
                    "Listing applications from only the first " + std::to_string(platform::kMaxApplicationsSubfolders) +
                        " folders below " + platform::validUtf8(root) +
                        " (in name order); entries in the folders after them are left out");
  }
  return std::move(w.out);
}

DesktopAppScanner::DesktopAppScanner(platform::MainDispatcher& main, platform::Workspace& workspace,
                                     AppScanOptions options)
    : main_(main), workspace_(workspace), options_(std::move(options)) {}

DesktopAppScanner::~DesktopAppScanner() { lifetime_.end(); }

void DesktopAppScanner::scanApps(std::function<void(std::vector<AppRecord>)> completion) {
  // The running marks are those of the moment of the request.
  std::set<std::string> running;
  for (const auto& app : workspace_.runningApplications())
    if (!app.appId.empty() && !app.terminated) running.insert(app.appId);
  std::lock_guard lock(mutex_);
  if (pending_) {
    pending_->running = std::move(running);
    pending_->completions->push_back(std::move(completion));
    return;
  }
  pending_ = std::make_shared<Pending>();
  pending_->running = std::move(running);
  pending_->completions = std::make_shared<std::vector<Completion>>();
  pending_->completions->push_back(std::move(completion));
  pending_->deliver = lifetime_.onMain(main_, [completions = pending_->completions](std::vector<AppRecord> list) {
    for (auto& c : *completions)
      if (c) c(list);
  });
  queue_.run([this] { runPending(); });
}

void DesktopAppScanner::runPending() {
  detail::enterBackgroundPriority();
  std::shared_ptr<Pending> job;
  {
    std::lock_guard lock(mutex_);
    job = std::move(pending_);
  }
  if (job) job->deliver(scanDesktopApplications(options_, job->running));
}

void DesktopAppScanner::scanShortcuts(std::function<void(std::vector<CommandRecord>)> completion) {
  main_.post(lifetime_.guard([completion = std::move(completion)] {
    if (completion) completion({});
  }));
}

}  // namespace tessarin::services
