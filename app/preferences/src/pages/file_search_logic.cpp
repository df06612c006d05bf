#include "tessarin/preferences/file_search_logic.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace tessarin {

std::string normalizedFolderPath(std::string_view path) {
  if (path.empty()) return {};
  std::string s = std::filesystem::path(std::string(path)).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

FolderAddDecision decideFolderAdd(const std::vector<std::string>& roots, const std::string& chosen, PathKind kind) {
  if (chosen.empty() || chosen.front() != '/') return FolderAddDecision::notAbsolute;
  const bool listed = std::any_of(roots.begin(), roots.end(),
                                  [&](const std::string& r) { return normalizedFolderPath(r) == chosen; });
  if (listed) return FolderAddDecision::alreadyListed;
  switch (kind) {
    case PathKind::folder: return FolderAddDecision::add;
    case PathKind::missing: return FolderAddDecision::missing;
    case PathKind::notFolder: return FolderAddDecision::notFolder;
  }
  return FolderAddDecision::notFolder;
}

PathKind pathKindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
  return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::notFolder;
}

QString fullDiskAccessText(bool granted, bool english) {
  if (granted) return english ? QStringLiteral("Full Disk Access enabled") : QStringLiteral("已开启完全磁盘访问权限");
  return english ? QStringLiteral("Full Disk Access needed for Desktop, Documents, and Downloads")
                 : QStringLiteral("未开启完全磁盘访问权限 · 桌面、文稿与下载目录暂未索引");
}

QString indexedCountText(std::uint64_t count, bool english, const QLocale& locale) {
  QLocale grouped = locale;
  grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
  QString n = grouped.toString(static_cast<qulonglong>(count));
  if (n.isEmpty()) n = QString::number(static_cast<qulonglong>(count));
  return english ? n + QStringLiteral(" indexed") : QStringLiteral("已索引 ") + n + QStringLiteral(" 项");
}

QString folderRefusalText(FolderAddDecision d, const std::string& path, bool english) {
  const QString p = QString::fromStdString(path);
  switch (d) {
    case FolderAddDecision::notAbsolute:
      return english ? QStringLiteral("“%1” is not an absolute path.").arg(p) : QStringLiteral("“%1” 不是绝对路径。").arg(p);
    case FolderAddDecision::missing:
      return english ? QStringLiteral("“%1” does not exist.").arg(p) : QStringLiteral("“%1” 不存在。").arg(p);
    case FolderAddDecision::notFolder:
      return english ? QStringLiteral("“%1” is not a folder.").arg(p) : QStringLiteral("“%1” 不是文件夹。").arg(p);
    case FolderAddDecision::add:
    case FolderAddDecision::alreadyListed: break;
  }
  return {};
}

}  // namespace tessarin
