#include "tessarin/base/index_state.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessarin {

namespace {

// A scan or rebuild that ended: without access the index is limited.
void finished(IndexState& s, std::uint32_t count, bool access, std::uint32_t unwatched) {
  s.isIndexScanning = false;
  s.indexedFileCount = count;
  s.foldersReadable = access;
  s.phase = access ? IndexMenuPhase::ready : IndexMenuPhase::degraded;
  s.unwatchedFolders = unwatched;
}

}  // namespace

IndexState applyIndexStatus(IndexState s, const IndexStatus& status) {
  switch (status.caseOf()) {
    case IndexStatus::Case::scanning:
      s.isIndexScanning = true;
      s.phase = IndexMenuPhase::scanning;
      break;
    case IndexStatus::Case::rebuilding:
      s.isIndexScanning = true;
      s.phase = IndexMenuPhase::rebuilding;
      break;
    case IndexStatus::Case::ready: {
      const auto* r = status.getIf<IndexStatus::Ready>();
      finished(s, r->indexedCount, r->hasFda, 0);
      break;
    }
    case IndexStatus::Case::permissionDegraded:
      finished(s, status.getIf<IndexStatus::PermissionDegraded>()->indexedCount, false, 0);
      break;
    case IndexStatus::Case::watchLimited: {
      const auto* r = status.getIf<IndexStatus::WatchLimited>();
      finished(s, r->indexedCount, r->hasFda, r->unwatchedFolders);
      break;
    }
  }
  return s;
}

IndexState withFoldersReadable(IndexState s, bool granted) {
  if (granted == s.foldersReadable) return s;
  s.foldersReadable = granted;
  if (!granted && s.phase == IndexMenuPhase::ready) s.phase = IndexMenuPhase::degraded;
  else if (granted && s.phase == IndexMenuPhase::degraded) s.phase = IndexMenuPhase::ready;
  return s;
}

std::vector<FolderProblem> folderProblems(const std::vector<std::string>& roots, const std::string& home) {
  using kelvane_rules::RootVerdict;
  std::vector<FolderProblem> out;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    // Read as the engine reads it: the same expansion, the same refusals.
    const kelvane_rules::RootCheck check = kelvane_rules::check_index_root(root, home);
    if (check.verdict == RootVerdict::not_folder) {
      out.push_back({root, FolderProblemKind::notFolder});
      continue;
    }
    if (!check.kept()) {
      out.push_back({root, FolderProblemKind::refused, check.verdict});
      continue;
    }
    const char* path = check.path.c_str();
    struct stat st {};
    if (::stat(path, &st) != 0) {
      // A folder inside one this user cannot enter is as good as unreadable.
      out.push_back({root, errno == EACCES ? FolderProblemKind::notReadable : FolderProblemKind::missing});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.push_back({root, FolderProblemKind::notFolder});
      continue;
    }
    bool readable = ::access(path, R_OK | X_OK) == 0;
    if (readable) {
      DIR* d = ::opendir(path);
      readable = d != nullptr;
      if (d) ::closedir(d);
    }
    if (!readable) out.push_back({root, FolderProblemKind::notReadable});
  }
  return out;
}

std::string folderSpelling(const std::string& written, const std::string& home) {
  const kelvane_rules::RootCheck check = kelvane_rules::check_index_root(written, home);
  if (check.path.empty()) {
    const std::string_view t = kelvane_rules::trimmed(written);
    return t.empty() ? written : std::string(t);
  }
  return homeShortened(check.path, home);
}

std::vector<ListedFolder> listedFolders(const UserPreferences& prefs, const std::string& home) {
  std::vector<ListedFolder> out;
  auto add = [&](const std::string& written, std::optional<RefusedRoot> leftOut) {
    std::string path = folderSpelling(written, home);
    for (const ListedFolder& f : out)
      if (f.path == path) return;
    if (leftOut) leftOut->root = path;
    out.push_back({std::move(path), std::move(leftOut)});
  };
  for (const auto& r : prefs.rootSet) add(r, std::nullopt);
  for (const auto& r : prefs.refusedRoots) add(r.root, r);
  return out;
}

bool removeListedFolder(UserPreferences& prefs, const std::string& home, std::size_t row) {
  const std::vector<ListedFolder> listed = listedFolders(prefs, home);
  if (row >= listed.size()) return false;
  const std::string& path = listed[row].path;
  std::erase_if(prefs.rootSet, [&](const std::string& r) { return folderSpelling(r, home) == path; });
  std::erase_if(prefs.refusedRoots, [&](const RefusedRoot& r) { return folderSpelling(r.root, home) == path; });
  return true;
}

FolderProblem leftOutFolderProblem(const RefusedRoot& root, const std::string& home) {
  using kelvane_rules::RootVerdict;
  // The engine's verdict when it read the file; the rule's own for a name
  // this side does not know.
  const RootVerdict verdict =
      kelvane_rules::root_verdict_named(root.reason).value_or(kelvane_rules::check_index_root(root.root, home).verdict);
  if (verdict == RootVerdict::not_folder) return {root.root, FolderProblemKind::notFolder};
  return {root.root, FolderProblemKind::refused, verdict};
}

std::vector<FolderProblem> folderProblems(const UserPreferences& prefs, const std::string& home) {
  std::vector<FolderProblem> out;
  for (const ListedFolder& f : listedFolders(prefs, home)) {
    if (f.leftOut) {
      out.push_back(leftOutFolderProblem(*f.leftOut, home));
      continue;
    }
    for (FolderProblem& p : folderProblems(std::vector<std::string>{f.path}, home)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> unreadableFolders(const std::vector<std::string>& roots, const std::string& home) {
  std::vector<std::string> out;
  for (auto& p : folderProblems(roots, home)) out.push_back(std::move(p.path));
  return out;
}

std::string homeShortened(const std::string& path, const std::string& home) {
  if (!home.empty() && home != "/" && (path == home || path.starts_with(home + "/")))
    return "~" + path.substr(home.size());
  return path;
}

std::string folderProblemsText(const std::vector<FolderProblem>& problems, const std::string& home, bool english) {
  std::string out;
  for (const auto& p : problems) {
    if (!out.empty()) out += english ? "; " : "；";
    const std::string shown = homeShortened(p.path, home);
    switch (p.kind) {
      case FolderProblemKind::missing: out += english ? shown + " does not exist" : shown + " 不存在"; break;
      case FolderProblemKind::notFolder: out += english ? shown + " is not a folder" : shown + " 不是文件夹"; break;
      case FolderProblemKind::notReadable:
        out += english ? shown + " cannot be read with your permissions" : "您的权限无法读取 " + shown;
        break;
      case FolderProblemKind::refused: {
        // The rule's own sentence, without its full stop: it is one item of a
        // list whose items a ";" parts, so a ";" of its own becomes a dash.
        std::string why = kelvane_rules::root_refusal_text({p.verdict, {}}, shown, english);
        for (const std::string_view stop : {".", "。"})
          if (why.ends_with(stop)) why.resize(why.size() - stop.size());
        for (const std::string_view semi : {"; ", "；"})
          for (auto at = why.find(semi); at != std::string::npos; at = why.find(semi, at))
            why.replace(at, semi.size(), english ? " — " : "——");
        out += (english ? "Refused: " : "已拒绝：") + why;
        break;
      }
    }
  }
  return out;
}

std::string folderAccessSummary(const std::vector<FolderProblem>& problems, bool granted, const std::string& home,
                                bool english) {
  if (!problems.empty()) return (english ? "Not indexed: " : "未索引：") + folderProblemsText(problems, home, english);
  if (!granted) return english ? "Some folders cannot be read and are skipped" : "部分文件夹无法读取，已跳过";
  return english ? "All indexed folders are readable" : "所有索引文件夹均可读取";
}

std::string folderProblemsAdvice(const std::vector<FolderProblem>& problems, bool english) {
  int gone = 0, denied = 0, refused = 0;
  for (const auto& p : problems)
    ++(p.kind == FolderProblemKind::notReadable ? denied : p.kind == FolderProblemKind::refused ? refused : gone);
  std::string out;
  if (gone && denied)
    out = english ? std::string("Create or remove the missing ") + (gone > 1 ? "folders" : "folder") +
                        " in Settings → File Search, and check " +
                        (denied > 1 ? "the others' permissions" : "the other's permissions")
                  : "请创建缺失的文件夹或在「设置 → 文件搜索」中移除，并检查其他文件夹的权限";
  else if (gone > 1)
    out = english ? "Create them, or remove them in Settings → File Search"
                  : "请创建这些文件夹，或在「设置 → 文件搜索」中移除";
  else if (gone)
    out = english ? "Create it, or remove it in Settings → File Search" : "请创建该文件夹，或在「设置 → 文件搜索」中移除";
  else if (denied > 1)
    out = english ? "Check the folders' owners and permissions" : "请检查这些文件夹的所有者与权限";
  else if (denied)
    out = english ? "Check the folder's owner and permissions" : "请检查文件夹的所有者与权限";
  if (!refused) return out;
  // A refused folder can only be taken out of the list.
  if (out.empty())
    return english ? std::string("Remove ") + (refused > 1 ? "them" : "it") + " in Settings → File Search"
                   : std::string("请在「设置 → 文件搜索」中移除") + (refused > 1 ? "这些文件夹" : "该文件夹");
  const std::string what = refused > 1 ? "folders" : "folder";
  if (gone) return out + (english ? "; remove the refused " + what + " there too" : "；被拒绝的文件夹也请在其中移除");
  return out + (english ? "; remove the refused " + what + " in Settings → File Search"
                        : "；并在「设置 → 文件搜索」中移除被拒绝的文件夹");
}

std::string folderProblemsNotice(const std::vector<FolderProblem>& problems, const std::string& home, bool english,
                                 std::size_t named) {
  if (problems.empty()) return {};
  const std::string n = std::to_string(problems.size());
  const std::string settings = english ? "Settings → File Search" : "「设置 → 文件搜索」";
  const std::string advice = folderProblemsAdvice(problems, english);
  const std::string stop = english ? "." : "。";
  auto afterLead = [&](std::string out) {
    if (!advice.empty()) out += (english ? " " : "") + advice + stop;
    return out;
  };
  if (named == 0)
    return afterLead(english ? (problems.size() == 1 ? std::string("An indexed folder is skipped")
                                                     : n + " indexed folders are skipped") +
                                   "; see " + settings + "."
                             : "有 " + n + " 个索引文件夹被跳过，详见" + settings + "。");
  // The folders are named in the first sentence: a toast too short for the
  // whole text drops the later sentences, the pointer to Settings first.
  // Those the first sentence cannot hold are counted there, and where the
  // rest are listed is said in the same sentence.
  const std::string lead = english ? (problems.size() == 1 ? std::string("An indexed folder is skipped: ")
                                                           : n + " indexed folders are skipped: ")
                                   : "有 " + n + " 个索引文件夹被跳过：";
  if (named < problems.size()) {
    const std::vector<FolderProblem> shown(problems.begin(), problems.begin() + std::ptrdiff_t(named));
    const std::string more = std::to_string(problems.size() - named);
    return afterLead(lead + folderProblemsText(shown, home, english) +
                     (english ? "; and " + more + " more, listed in " + settings + "."
                              : "；另有 " + more + " 个，详见" + settings + "。"));
  }
  std::string out = afterLead(lead + folderProblemsText(problems, home, english) + stop);
  if (advice.find(settings) == std::string::npos)
    out += english ? " See " + settings + "." : "详见" + settings + "。";
  return out;
}

std::string folderProblemBadge(FolderProblemKind kind, bool english) {
  switch (kind) {
    case FolderProblemKind::missing: return english ? "Missing" : "不存在";
    case FolderProblemKind::notFolder: return english ? "Not a folder" : "不是文件夹";
    case FolderProblemKind::notReadable: return english ? "No access" : "无权读取";
    case FolderProblemKind::refused: return english ? "Refused" : "已拒绝";
  }
  return {};
}

std::string indexedFoldersSentence(const std::vector<std::string>& roots, const std::string& home, bool english,
                                   const std::vector<FolderProblem>& skipped) {
  const std::string tail = english ? " The index never leaves this computer." : "所有索引仅保留在本机。";
  if (roots.empty())
    return english ? "No folders are indexed yet; add them in Settings → File Search." + tail
                   : "尚未索引任何文件夹，可在「设置 → 文件搜索」中添加。" + tail;
  // Only the folders that are read: the skipped ones are named apart.
  std::vector<std::string> read;
  for (const auto& r : roots) {
    bool skip = false;
    for (const auto& p : skipped) skip = skip || p.path == r;
    if (!skip && !r.empty()) read.push_back(r);
  }
  if (read.empty())
    return english ? "None of the folders in Settings → File Search can be indexed now." + tail
                   : "「设置 → 文件搜索」中的文件夹目前都无法索引。" + tail;
  if (read.size() == 1 && !home.empty() && kelvane_rules::check_index_root(read.front(), home).path == home)
    return english ? "Tessarin indexes the files in your home folder (~) locally." + tail
                   : "Tessarin 在本机索引主文件夹（~）中的文件。" + tail;
  std::string names;
  for (const auto& r : read) {
    if (!names.empty()) names += english ? ", " : "、";
    names += homeShortened(r, home);
  }
  return english ? "Tessarin indexes the files in " + names + " locally." + tail
                 : "Tessarin 在本机索引 " + names + " 中的文件。" + tail;
}

}  // namespace tessarin
