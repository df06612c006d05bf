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

// "/home/u/docs/" and "/home/u/./docs" are "/home/u/docs"; "/" stays "/".
// Lexical only: symbolic links are kept as the user chose them.
std::string normalizedFolderPath(std::string_view path);

// What happens to a folder the user chose.
struct FolderAdd {
  enum class Kind { add, alreadyListed, refused };
  Kind kind = Kind::refused;
  std::string path;  // add: what joins the list, normalised
  QString refusal;   // refused: why, as the engine would say it
};

// The engine's one root rule decides (kelvane_input_rules.h): relative
// paths, "/", the system areas and links into them are refused; a folder
// not there yet (media not mounted) joins. A folder listed already, in any
// spelling normalizedFolderPath folds, changes nothing.
FolderAdd decideFolderAdd(const std::vector<std::string>& roots, const std::string& chosen, const std::string& home,
                          bool english);

// The number of indexed entries with the locale's grouping: "12,345 indexed"
// / "已索引 12,345 项".
QString indexedCountText(std::uint64_t count, bool english, const QLocale& locale);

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

// Above the rules editor when the rules shown are not the ignore file's:
// why it was not read and that saving moves it aside; or, once a save has,
// where it went. Empty when the file was read. `cause` and `copyPath` are
// the engine's ignoreCause and ignoreCopyPath.
QString ignoreFileNote(const std::string& cause, const std::string& copyPath, bool english);

}  // namespace tessarin
