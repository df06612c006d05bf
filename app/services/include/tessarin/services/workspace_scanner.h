#pragma once
// Recent projects of code editors: the VS Code family's state database (else
// its storage.json), Zed's workspaces table and every JetBrains product's
// recentProjects.xml. An editor counts as installed when it has a desktop
// entry; that entry opens its projects.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/paths.h"
#include "tessarin/services/app_scanner.h"
#include "tessarin/services/scanners.h"
#include "tessarin/values.h"

namespace tessarin::services {

// What the scanner needs to know of an installed editor.
struct EditorApp {
  std::string ideName;
  std::string bundleId;  // desktop-file id, or the derived JetBrains id
  std::string appPath;   // its desktop entry
};

// Reading recent-project stores. `now` is whole seconds since 1970; paths are
// tested for existence and their modification time read from the disk.
// The VS Code family keeps a JSON list of entries; those with a "file://"
// folder or workspace that still exists become records.
std::vector<WorkspaceRecord> parseVSCodeEntries(std::string_view entriesJson, const EditorApp& editor,
                                                std::int64_t now);
// The value of "history.recentlyOpenedPathsList" in a state.vscdb (read
// through a private copy); none when the database or the key is missing.
std::optional<std::string> readVSCodeStateValue(const std::string& stateDbPath, const std::string& copiesFolder);
// Records of one support folder: the state database when it has the key,
// else User/globalStorage/storage.json.
std::vector<WorkspaceRecord> readVSCodeRecent(const std::string& supportFolder, const EditorApp& editor,
                                              std::int64_t now, const std::string& copiesFolder);
// Zed's "paths" column values (a JSON array of folders, else one per line).
std::vector<std::string> zedWorkspacePaths(std::string_view value);
std::vector<WorkspaceRecord> readZedWorkspaces(const std::string& dbPath, const EditorApp& editor, std::int64_t now,
                                               const std::string& copiesFolder);
// The project paths of a recentProjects.xml in file order (first 40 keys),
// with "$USER_HOME$" replaced and XML escapes undone.
std::vector<std::string> jetBrainsRecentPaths(std::string_view xml, const std::string& home);
// The file-URI path of a "file://" address ("file:///a%20b" -> "/a b");
// none for other schemes or hosts.
std::optional<std::string> filePathOfUri(std::string_view uri);
// Newest first; equal times by name without regard to case.
void sortWorkspaces(std::vector<WorkspaceRecord>& list);

struct WorkspaceScanOptions {
  platform::DesktopPaths paths;
  AppScanOptions apps;   // how installed editors are found
  std::string copiesFolder;  // for database copies; empty: <cache>/tessarin/database-copies
  // Where earlier versions left their copies (the shared temporary folder):
  // this user's old copies there go at start. Empty: nothing there is looked at.
  std::string earlierCopiesFolder;
};
// What the program scans with: the editors found as `appScanOptions` finds
// applications, copies under <cache>/tessarin/database-copies, and earlier
// versions' copies looked for in the temporary folder ($TMPDIR, else /tmp).
WorkspaceScanOptions workspaceScanOptions(const platform::DesktopPaths& paths, const platform::EnvLookup& env);

std::vector<WorkspaceRecord> collectWorkspaces(const WorkspaceScanOptions& options, std::int64_t now);

// Scans on a queue of its own; the completion runs on the main thread.
class EditorWorkspaceScanner final : public WorkspaceScanner {
 public:
  EditorWorkspaceScanner(platform::MainDispatcher& main, WorkspaceScanOptions options);
  ~EditorWorkspaceScanner() override;
  void scan(std::function<void(std::vector<WorkspaceRecord>)> completion) override;
  void waitIdle() { queue_.waitForDone(); }

 private:
  platform::MainDispatcher& main_;
  const WorkspaceScanOptions options_;
  platform::WorkQueue queue_{"com.tessarin.workspace-scanner"};
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::services
