#pragma once
// What the front end knows of the engine's file index, kept by the shell from
// the engine's index status reports and read by the launcher (banner,
// diagnostics) and the status menu (index items).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvane_input_rules.h"
#include "tessarin/values.h"

namespace tessarin {

enum class IndexMenuPhase { preparing, scanning, rebuilding, ready, degraded };

struct IndexState {
  std::uint32_t indexedFileCount = 0;
  bool isIndexScanning = false;
  IndexMenuPhase phase = IndexMenuPhase::preparing;
  // Whether the indexed folders were last known readable (index reports, and
  // the engine's answer at start-up and on every showing of the panel).
  bool foldersReadable = true;
  // Folders past the system's limit of watched folders: their changes show
  // only after the index's periodic rescan.
  std::uint32_t unwatchedFolders = 0;
  bool operator==(const IndexState&) const = default;
};

// The state after one index status report.
IndexState applyIndexStatus(IndexState state, const IndexStatus& status);
// The state after the answer on whether the folders can be read: losing
// access while ready limits the index, gaining it while limited makes it ready.
IndexState withFoldersReadable(IndexState state, bool granted);

// Why the index cannot read one of its folders.
enum class FolderProblemKind { missing, notFolder, notReadable, refused };

struct FolderProblem {
  std::string path;  // as written in the settings; spelled as listed (folderSpelling) when from listedFolders
  FolderProblemKind kind = FolderProblemKind::missing;
  // refused: the root rule's verdict, which says why.
  kelvane_rules::RootVerdict verdict = kelvane_rules::RootVerdict::usable;
  bool operator==(const FolderProblem&) const = default;
};

// A folder of the settings spelled as the engine reads it: trimmed, "~" and
// "~/…" under `home`, "." and ".." resolved, no "/" at the end, then the home
// folder shortened to "~" again. What the root rule cannot read as a path
// (relative, not text) is only trimmed.
std::string folderSpelling(const std::string& written, const std::string& home);

// One row of the folders the user sees.
struct ListedFolder {
  std::string path;                    // folderSpelling
  std::optional<RefusedRoot> leftOut;  // the engine left it out of the settings file, and why
};
// The folders of the settings as the user listed them: the roots in use,
// then those the engine left out when it read the settings file; a folder
// written several ways ("~/Docs", "~/Docs/", " ~/Docs ") is one row, where
// it was first listed.
std::vector<ListedFolder> listedFolders(const UserPreferences& prefs, const std::string& home);
// Takes the folder of that row out of the settings in every spelling they
// hold it; false for a row past the list.
bool removeListedFolder(UserPreferences& prefs, const std::string& home, std::size_t row);
// What is wrong with each listed folder: those of the roots in use as below,
// then each root the engine left out, for the reason it gave (refused, or
// not a folder), so that one left out at start shows as one refused since.
std::vector<FolderProblem> folderProblems(const UserPreferences& prefs, const std::string& home);
// One root the engine left out, as a problem.
FolderProblem leftOutFolderProblem(const RefusedRoot& root, const std::string& home);

// The folders of `roots` that do not exist, are not folders, that this user
// cannot list, or that the root rule refuses, in their order: the index
// skips them, so access counts as not granted while any is there. Each is
// read as the engine reads it ("~" and "~/…" under `home`).
std::vector<FolderProblem> folderProblems(const std::vector<std::string>& roots, const std::string& home);
// The same folders, by path alone.
std::vector<std::string> unreadableFolders(const std::vector<std::string>& roots, const std::string& home);
// `path` with the home folder shortened to "~" at a component boundary.
std::string homeShortened(const std::string& path, const std::string& home);
// "~/Projects does not exist; /srv/a cannot be read with your permissions".
std::string folderProblemsText(const std::vector<FolderProblem>& problems, const std::string& home, bool english);
// The line of a banner: "Not indexed: ~/Projects does not exist"; with no
// folder named, what `granted` (the engine's own answer) says.
std::string folderAccessSummary(const std::vector<FolderProblem>& problems, bool granted, const std::string& home,
                                bool english);
// What the user can do about them: create or remove a missing folder, check
// the permissions of one that cannot be read.
std::string folderProblemsAdvice(const std::vector<FolderProblem>& problems, bool english);
// The message on the folders: a lead sentence that says how many are
// skipped and names each with its problem, then what the user can do, then
// (where that does not say it) where they are listed, one sentence each.
// With `named` below the count, only the first `named` are named and the
// first sentence counts the others and says where they are listed; with
// none named it only counts them.
std::string folderProblemsNotice(const std::vector<FolderProblem>& problems, const std::string& home, bool english,
                                 std::size_t named = std::size_t(-1));
// The short mark of a folder's row: "Missing", "Not a folder", "No access",
// "Refused".
std::string folderProblemBadge(FolderProblemKind kind, bool english);
// What the index covers: "Tessarin indexes your home folder (~) on this
// computer…", naming the folders when they are others.
// Folders in `skipped` are left out of it (the guide names them apart).
std::string indexedFoldersSentence(const std::vector<std::string>& roots, const std::string& home, bool english,
                                   const std::vector<FolderProblem>& skipped = {});

}  // namespace tessarin
