#pragma once
// The File Search page's decisions and texts, apart from its widgets: which
// chosen folder joins the indexed folders, and what the index count says.
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// What lies at a chosen path, as the file system answered.
enum class PathKind { folder, missing, notFolder };

enum class FolderAddDecision {
  add,            // append it and save
  alreadyListed,  // nothing happens
  notAbsolute,    // refused: only absolute paths can be indexed
  missing,        // refused with a message: nothing is there
  notFolder,      // refused with a message: a file, a device, ...
};

// "/home/u/docs/" and "/home/u/./docs" are "/home/u/docs"; "/" stays "/".
// Lexical only: symbolic links are kept as the user chose them.
std::string normalizedFolderPath(std::string_view path);

// `chosen` as normalizedFolderPath gives it; listed entries are compared in
// their normalised form too.
FolderAddDecision decideFolderAdd(const std::vector<std::string>& roots, const std::string& chosen, PathKind kind);

// What a path is, following symbolic links.
PathKind pathKindOf(const std::string& path);

// The number of indexed entries with the locale's grouping: "12,345 indexed"
// / "已索引 12,345 项".
QString indexedCountText(std::uint64_t count, bool english, const QLocale& locale);

// The message of a refused folder, empty for add and alreadyListed.
QString folderRefusalText(FolderAddDecision d, const std::string& path, bool english);

// Why an exclusion rule cannot be used: full-text search hands the rules to
// its searcher as globs, and one it cannot parse stops every search.
enum class RuleProblemKind { unclosedClass, invalidRange, unclosedGroup, nestedGroup, danglingEscape };

struct RuleProblem {
  int line = 0;  // 1-based
  QString text;  // the line as typed, trimmed
  RuleProblemKind kind = RuleProblemKind::unclosedClass;
  friend bool operator==(const RuleProblem&, const RuleProblem&) = default;
};

// The first rule of the rules text (one per line, "#" comments, "!" to
// keep, a trailing "/" for folders) that is not a well-formed glob.
std::optional<RuleProblem> firstRuleProblem(const QString& rulesText);
// "Line 3 is not understood: “[tmp” — a “[” is never closed."
QString ruleProblemText(const RuleProblem& problem, bool english);

}  // namespace tessarin
