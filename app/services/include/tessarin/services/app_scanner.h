#pragma once
// The installed applications: XDG desktop entries in the applications
// folders, the user's folder first. The desktop-file id is the application's
// bundle id and the first entry with an id claims it, so a user's entry (also
// a Hidden one) hides a system entry of the same id.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/services/scanners.h"
#include "tessarin/values.h"

namespace tessarin::services {

struct AppScanOptions {
  std::vector<std::string> applicationDirs;  // in lookup order
  std::string messagesLocale;                // picks Name[...]
  std::vector<std::string> desktops;         // XDG_CURRENT_DESKTOP
  std::string searchPath;                    // PATH, for TryExec
};

AppScanOptions appScanOptions(const platform::DesktopPaths& paths, const platform::EnvLookup& env);

// The walk: roots in order, each folder in listing order, depth first, down
// to folders of folders of a root. Entries that are not applications, are
// Hidden or NoDisplay, are not shown on these desktops or whose TryExec
// program is missing are left out, but still claim their id.
std::vector<AppRecord> scanDesktopApplications(const AppScanOptions& options,
                                               const std::set<std::string>& runningIds);

// Scans on a queue of its own; completions run on the main thread, each
// exactly once. Requests that arrive while another waits to start share its
// result (bursts of launches cost one scan).
class DesktopAppScanner final : public AppScanner {
 public:
  DesktopAppScanner(platform::MainDispatcher& main, platform::Workspace& workspace, AppScanOptions options);
  ~DesktopAppScanner() override;

  void scanApps(std::function<void(std::vector<AppRecord>)> completion) override;
  // No Shortcuts exist on this desktop: an empty list, on the main thread.
  void scanShortcuts(std::function<void(std::vector<CommandRecord>)> completion) override;
  // Blocks until no scan is queued or running (tests, benchmarks).
  void waitIdle() { queue_.waitForDone(); }

 private:
  using Completion = std::function<void(std::vector<AppRecord>)>;
  struct Pending {
    std::set<std::string> running;
    std::shared_ptr<std::vector<Completion>> completions;
    std::function<void(std::vector<AppRecord>)> deliver;  // made on the main thread
  };
  void runPending();

  platform::MainDispatcher& main_;
  platform::Workspace& workspace_;
  const AppScanOptions options_;
  std::mutex mutex_;
  std::shared_ptr<Pending> pending_;
  platform::WorkQueue queue_{"com.tessarin.app-scanner"};
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::services
