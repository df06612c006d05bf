// Source rescans: when the scanners run and how their lists reach the
// engine. Every list replaces what the engine held of its kind, and of two
// scans of one kind the newer list wins: an older one that finishes later
// is dropped.
//
// Completions capture no part of the shell: only the engine accessor, the
// dispatcher (which outlives every module), the scanner itself (a scanner
// joins its queue before it goes, so it outlives the completions it runs)
// and the shared counters below.
#include <memory>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/folder_watch.h"
#include "tessarin/services/scanners.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

// Pause after the last change in the applications folders before the
// rescan: an installation writes many entries at once.
constexpr platform::Millis kApplicationsSettleMs = 300;

// Numbers the scans of one kind; a list is handed over unless a newer one
// already was.
class Latest {
 public:
  std::uint64_t next() { return ++requested_; }
  bool accept(std::uint64_t scan) {
    if (scan < published_) return false;
    published_ = scan;
    return true;
  }

 private:
  std::uint64_t requested_ = 0, published_ = 0;
};

struct Counters {
  Latest apps, browsers, workspaces;
};

class DesktopSources final : public SourcesPart {
 public:
  explicit DesktopSources(SourcesDeps deps) : d_(std::move(deps)) {}
  ~DesktopSources() override {
    if (d_.applicationsWatch) d_.applicationsWatch->stop();
  }

  void rescanSources() override {
    watchApplications();
    scanApps();
    d_.apps.scanShortcuts([engine = d_.engine](std::vector<CommandRecord> list) {
      if (auto e = engine.get()) e->syncCommands(list);
    });
    // Bookmarks only; open tabs are read when the browser scope is entered.
    d_.browsers.scan(d_.foldersReadable(), browsersDone(nullptr));
    d_.workspaces.scan(workspacesDone(nullptr));
  }

  void workspaceAppsChanged() override { scanApps(); }

  void refreshBrowserEntries(std::function<void()> synced) override {
    BrowserScanner& scanner = d_.browsers;
    auto done = browsersDone(std::move(synced));
    // Bookmarks first, then the open tabs added to them.
    scanner.scan(d_.foldersReadable(), [&scanner, done](std::vector<BrowserEntryRecord> bookmarks) {
      scanner.scanOpenTabs(std::move(bookmarks), done);
    });
  }

  void refreshWorkspaces(std::function<void()> synced) override {
    d_.workspaces.scan(workspacesDone(std::move(synced)));
  }

 private:
  void scanApps() {
    d_.apps.scanApps([engine = d_.engine, counters = counters_, scan = counters_->apps.next()](
                         std::vector<AppRecord> list) {
      if (!counters->apps.accept(scan)) return;
      if (auto e = engine.get()) e->syncApps(list);
    });
  }

  std::function<void(std::vector<BrowserEntryRecord>)> browsersDone(std::function<void()> synced) {
    return [engine = d_.engine, main = &d_.dispatcher, counters = counters_, scan = counters_->browsers.next(),
            synced](std::vector<BrowserEntryRecord> list) {
      if (!counters->browsers.accept(scan)) return;
      if (auto e = engine.get()) e->syncBrowserEntries(list);
      if (synced) main->post(synced);
    };
  }

  std::function<void(std::vector<WorkspaceRecord>)> workspacesDone(std::function<void()> synced) {
    return [engine = d_.engine, main = &d_.dispatcher, counters = counters_, scan = counters_->workspaces.next(),
            synced](std::vector<WorkspaceRecord> list) {
      if (!counters->workspaces.accept(scan)) return;
      if (auto e = engine.get()) e->syncWorkspaces(list);
      if (synced) main->post(synced);
    };
  }

  void watchApplications() {
    if (watching_ || !d_.applicationsWatch || d_.applicationDirs.empty()) return;
    watching_ = true;
    settle_ = d_.dispatcher.createTimer();
    // Entries below have ids too (kde/konsole.desktop): the watch reaches as
    // deep as the scan reads.
    d_.applicationsWatch->watch(d_.applicationDirs, platform::kApplicationsFolderDepth,
                                platform::kMaxApplicationsSubfolders, lifetime_.guard([this] {
      settle_->start(kApplicationsSettleMs, false, lifetime_.guard([this] { scanApps(); }));
    }));
  }

  SourcesDeps d_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
  bool watching_ = false;
  std::unique_ptr<platform::Timer> settle_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<SourcesPart> makeDesktopSources(SourcesDeps deps) {
  return std::make_unique<DesktopSources>(std::move(deps));
}

}  // namespace tessarin
