// Source rescans: when the scanners run and how their lists reach the
// engine. Every list replaces what the engine held of its kind.
//
// Completions capture no part of the shell: only the engine accessor, the
// dispatcher (which outlives every module) and the scanner itself (a scanner
// joins its queue before it goes, so it outlives the completions it runs).
#include "tessarin/platform/dispatch.h"
#include "tessarin/services/scanners.h"
#include "tessarin/shell/controller_parts.h"

namespace tessarin {
namespace {

class DesktopSources final : public SourcesPart {
 public:
  explicit DesktopSources(SourcesDeps deps) : d_(std::move(deps)) {}

  void rescanSources() override {
    scanApps();
    d_.apps.scanShortcuts([engine = d_.engine](std::vector<CommandRecord> list) {
      if (auto e = engine.get()) e->syncCommands(list);
    });
    // Bookmarks only; open tabs are read when the browser scope is entered.
    d_.browsers.scan(d_.hasFullDiskAccess(), [engine = d_.engine](std::vector<BrowserEntryRecord> list) {
      if (auto e = engine.get()) e->syncBrowserEntries(list);
    });
    d_.workspaces.scan([engine = d_.engine](std::vector<WorkspaceRecord> list) {
      if (auto e = engine.get()) e->syncWorkspaces(list);
    });
  }

  void workspaceAppsChanged() override { scanApps(); }

  void refreshBrowserEntries(std::function<void()> synced) override {
    BrowserScanner& scanner = d_.browsers;
    auto done = [engine = d_.engine, main = &d_.dispatcher, synced](std::vector<BrowserEntryRecord> list) {
      // On the scanner's queue: the engine takes the list at once; the
      // follow-up reads the panel's state, so it runs on the main thread.
      if (auto e = engine.get()) e->syncBrowserEntries(list);
      if (synced) main->post(synced);
    };
    // Bookmarks first, then the open tabs added to them.
    scanner.scan(d_.hasFullDiskAccess(), [&scanner, done](std::vector<BrowserEntryRecord> bookmarks) {
      scanner.scanOpenTabs(std::move(bookmarks), done);
    });
  }

  void refreshWorkspaces(std::function<void()> synced) override {
    d_.workspaces.scan([engine = d_.engine, main = &d_.dispatcher, synced](std::vector<WorkspaceRecord> list) {
      if (auto e = engine.get()) e->syncWorkspaces(list);
      if (synced) main->post(synced);
    });
  }

 private:
  void scanApps() {
    d_.apps.scanApps([engine = d_.engine](std::vector<AppRecord> list) {
      if (auto e = engine.get()) e->syncApps(list);
    });
  }

  SourcesDeps d_;
};

}  // namespace

std::unique_ptr<SourcesPart> makeDesktopSources(SourcesDeps deps) {
  return std::make_unique<DesktopSources>(std::move(deps));
}

}  // namespace tessarin
