#pragma once
// The scanners that collect what only the desktop knows: installed
// applications, bookmarks and open tabs, editors' recent projects. Each scans
// off the main thread and hands the complete list to its completion; the
// shell passes it on to the engine. Scanners never call the engine.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

class AppScanner {
 public:
  virtual ~AppScanner() = default;
  // Completions run on the main thread.
  virtual void scanApps(std::function<void(std::vector<AppRecord>)> completion) = 0;
  virtual void scanShortcuts(std::function<void(std::vector<CommandRecord>)> completion) = 0;
};

class BrowserScanner {
 public:
  virtual ~BrowserScanner() = default;
  // Completions run on the main thread.
  virtual void scan(bool includeSafari, std::function<void(std::vector<BrowserEntryRecord>)> completion) = 0;
  virtual void scanOpenTabs(std::vector<BrowserEntryRecord> bookmarks,
                            std::function<void(std::vector<BrowserEntryRecord>)> completion) = 0;
  // The desktop-file id of the browser that held `url` open at the last tab
  // scan; none when no browser did. Any thread.
  virtual std::optional<std::string> tabOwner(const std::string& url) const {
    (void)url;
    return std::nullopt;
  }
};

class WorkspaceScanner {
 public:
  virtual ~WorkspaceScanner() = default;
  // The completion runs on the main thread.
  virtual void scan(std::function<void(std::vector<WorkspaceRecord>)> completion) = 0;
};

// Stand-ins that find nothing and never call their completions.
class NullAppScanner final : public AppScanner {
 public:
  void scanApps(std::function<void(std::vector<AppRecord>)>) override {}
  void scanShortcuts(std::function<void(std::vector<CommandRecord>)>) override {}
};
class NullBrowserScanner final : public BrowserScanner {
 public:
  void scan(bool, std::function<void(std::vector<BrowserEntryRecord>)>) override {}
  void scanOpenTabs(std::vector<BrowserEntryRecord>, std::function<void(std::vector<BrowserEntryRecord>)>) override {}
};
class NullWorkspaceScanner final : public WorkspaceScanner {
 public:
  void scan(std::function<void(std::vector<WorkspaceRecord>)>) override {}
};

}  // namespace tessarin
