#pragma once
// Other running tools that act on the same input as some of our features:
// scroll rewriting, window tiling and the window switcher. Both would act on
// the same events (scrolling applied twice, competing shortcuts), so the
// menus, the preferences and the diagnostics name them.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

namespace platform {
class Workspace;
}

enum class ConflictCategory { mouseScroll, windowTiling, windowSwitcher };
// "mouseScroll", "windowTiling", "windowSwitcher".
const char* conflictCategoryName(ConflictCategory c);

struct KnownConflictTool {
  std::string displayName;
  std::vector<std::string> idFragments;      // lower case; found inside an application id
  std::vector<std::string> exactLowerNames;  // lower case; equal to a program's name
  ConflictCategory category;
};

struct DetectedConflictApp {
  std::string displayName;  // the tool's name from the table
  std::string appId;        // the running program's id as it reported it (may be empty)
  ConflictCategory category;
  bool operator==(const DetectedConflictApp&) const = default;
};

// One running program: its application id (a desktop-file id; empty when it
// has none) and its name.
struct RunningProgram {
  std::string appId;
  std::string name;
  bool operator==(const RunningProgram&) const = default;
};

class ConflictDetector {
 public:
  using ProgramLister = std::function<std::vector<RunningProgram>()>;
  // `table` in order of preference; `running` lists what runs now.
  ConflictDetector(std::vector<KnownConflictTool> table, ProgramLister running);

  // The tools of this desktop, in table order.
  static const std::vector<KnownConflictTool>& linuxTable();

  // Each tool at most once, by the first program that matches it; in the
  // order of the programs, then of the table. No filter: every category.
  std::vector<DetectedConflictApp> match(const std::vector<RunningProgram>& programs,
                                         std::optional<ConflictCategory> filter) const;
  std::vector<DetectedConflictApp> detectRunning(std::optional<ConflictCategory> filter) const;
  // The warning naming the running tools of one category; none when none runs.
  std::optional<std::string> warningText(ConflictCategory category, bool english) const;

 private:
  std::vector<KnownConflictTool> table_;
  ProgramLister running_;
};

// The running programs as the detector sees them: the workspace's
// applications (id and name), then the names of this user's processes, since
// the helper tools often run without a window.
std::vector<RunningProgram> runningPrograms(const platform::Workspace& workspace);

// The names of the processes of user `uid` under `procRoot` (other than
// `self`): each one's command name and the file name of the program it runs
// (for a script, the script's), without repeats.
std::vector<std::string> userProcessNames(const std::string& procRoot, uid_t uid, pid_t self);

// The names joined as a list: ", " in English, "、" in Chinese.
std::string joinNames(const std::vector<std::string>& names, bool english);

}  // namespace tessarin
