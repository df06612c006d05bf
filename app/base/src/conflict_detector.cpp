#include "tessarin/base/conflict_detector.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <fstream>
#include <set>

#include "tessarin/platform/workspace.h"

namespace tessarin {

namespace {

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string data;
  data.resize(64 * 1024);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Programs that run scripts: the script names the process.
bool isInterpreter(const std::string& name) {
  for (const char* i : {"python", "perl", "ruby", "node", "sh", "bash", "dash", "lua", "gjs"})
    if (name.rfind(i, 0) == 0) return true;
  return false;
}

}  // namespace

const char* conflictCategoryName(ConflictCategory c) {
  switch (c) {
    case ConflictCategory::mouseScroll: return "mouseScroll";
    case ConflictCategory::windowTiling: return "windowTiling";
    case ConflictCategory::windowSwitcher: return "windowSwitcher";
  }
  return "";
}

ConflictDetector::ConflictDetector(std::vector<KnownConflictTool> table, ProgramLister running)
    : table_(std::move(table)), running_(std::move(running)) {}

const std::vector<KnownConflictTool>& ConflictDetector::linuxTable() {
  using C = ConflictCategory;
  // Names as the processes call themselves (for scripts, the script's name);
  // window managers that tile by their own keys count as tilers.
  static const std::vector<KnownConflictTool> table = {
      {"IMWheel", {"imwheel"}, {"imwheel"}, C::mouseScroll},
      {"Solaar", {"solaar"}, {"solaar"}, C::mouseScroll},
      {"Input Remapper", {"input-remapper", "inputremapper"}, {"input-remapper-service", "input-remapper-gtk"},
       C::mouseScroll},
      {"logiops", {"logiops"}, {"logid"}, C::mouseScroll},
      {"QuickTile", {"quicktile"}, {"quicktile"}, C::windowTiling},
      {"X-Tile", {"x-tile"}, {"x-tile"}, C::windowTiling},
      {"i3", {}, {"i3"}, C::windowTiling},
      {"bspwm", {}, {"bspwm"}, C::windowTiling},
      {"xmonad", {}, {"xmonad", "xmonad-x86_64-linux"}, C::windowTiling},
      {"herbstluftwm", {}, {"herbstluftwm"}, C::windowTiling},
      {"awesome", {}, {"awesome"}, C::windowTiling},
      {"Qtile", {}, {"qtile"}, C::windowTiling},
      {"alttab", {"alttab"}, {"alttab"}, C::windowSwitcher},
      {"Skippy-XD", {"skippy-xd"}, {"skippy-xd"}, C::windowSwitcher},
  };
  return table;
}

std::vector<DetectedConflictApp> ConflictDetector::match(const std::vector<RunningProgram>& programs,
                                                         std::optional<ConflictCategory> filter) const {
  std::vector<DetectedConflictApp> found;
  std::set<std::string> reported;
  for (const auto& program : programs) {
    const std::string id = lower(program.appId);
    const std::string name = lower(program.name);
    for (const auto& tool : table_) {
      if (filter && tool.category != *filter) continue;
      bool hit = false;
      if (!id.empty())
        for (const auto& f : tool.idFragments)
          if (!f.empty() && id.find(f) != std::string::npos) hit = true;
      if (!hit && !name.empty())
        for (const auto& n : tool.exactLowerNames)
          if (name == n) hit = true;
      if (!hit) continue;
      const std::string key = std::string(conflictCategoryName(tool.category)) + ":" + tool.displayName;
      if (!reported.insert(key).second) continue;
      found.push_back({tool.displayName, program.appId, tool.category});
    }
  }
  return found;
}

std::vector<DetectedConflictApp> ConflictDetector::detectRunning(std::optional<ConflictCategory> filter) const {
  return match(running_ ? running_() : std::vector<RunningProgram>{}, filter);
}

std::string joinNames(const std::vector<std::string>& names, bool english) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += english ? ", " : "、";
    out += n;
  }
  return out;
}

std::optional<std::string> ConflictDetector::warningText(ConflictCategory category, bool english) const {
  const auto found = detectRunning(category);
  if (found.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.displayName);
  const std::string n = joinNames(names, english);
  switch (category) {
    case ConflictCategory::mouseScroll:
      return english ? "Detected " + n + " running. Enabling scroll adjustments alongside it may double-apply scrolling."
                     : "检测到正在运行 " + n + "，同时开启平滑/反转滚动可能产生双重叠加，建议先退出其一。";
    case ConflictCategory::windowTiling:
      return english ? "Detected " + n + " running. Window tiling hotkeys or edge snapping may conflict."
                     : "检测到正在运行 " + n + "，部分分屏快捷键或拖拽贴边可能发生竞争。";
    case ConflictCategory::windowSwitcher:
      return english ? "Detected " + n +
                           " running. Listening to Alt+Tab/Super+Tab simultaneously may cause switcher conflicts."
                     : "检测到正在运行 " + n + "，若两者同时监听 Alt+Tab/Super+Tab 可能导致切窗冲突。";
  }
  return std::nullopt;
}

std::vector<std::string> userProcessNames(const std::string& procRoot, uid_t uid, pid_t self) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](std::string n) {
    while (!n.empty() && (n.back() == '\n' || n.back() == '\0')) n.pop_back();
    if (!n.empty() && seen.insert(n).second) names.push_back(std::move(n));
  };
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return names;
  std::vector<std::string> pids;
  while (dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    if (n == std::to_string(self)) continue;
    pids.push_back(n);
  }
  ::closedir(dir);
  for (const auto& pid : pids) {
    const std::string base = procRoot + "/" + pid;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
    add(readSmallFile(base + "/comm"));
    // The command line's words are NUL-separated.
    const std::string cmdline = readSmallFile(base + "/cmdline");
    std::vector<std::string> argv;
    std::size_t start = 0;
    while (start < cmdline.size() && argv.size() < 2) {
      const auto end = cmdline.find('\0', start);
      argv.push_back(cmdline.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!argv.empty()) {
      const std::string program = baseName(argv[0]);
      add(program);
      if (argv.size() > 1 && isInterpreter(program) && !argv[1].empty() && argv[1][0] != '-') add(baseName(argv[1]));
    }
  }
  return names;
}

std::vector<RunningProgram> runningPrograms(const platform::Workspace& workspace) {
  std::vector<RunningProgram> programs;
  if (workspace.isAvailable())
    for (const auto& app : workspace.runningApplications())
      if (!app.terminated) programs.push_back({app.appId, app.name});
  for (auto& name : userProcessNames("/proc", ::getuid(), ::getpid())) programs.push_back({"", std::move(name)});
  return programs;
}

}  // namespace tessarin
