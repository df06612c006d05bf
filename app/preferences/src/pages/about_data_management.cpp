#include <QByteArrayView>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <functional>

#include "tessarin/binding_error.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/key_names.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/preferences/page_host.h"
#include "tessarin/views/floating_toast.h"

namespace tessarin {
namespace {

// Backups hold settings and text lists; anything far larger is not one.
constexpr std::size_t kMaxBackupBytes = 64u << 20;

void toast(PrefPageHost& host, const QString& text) {
  host.deps().toast.show(text.toStdString(), "checkmark.circle.fill", 1.4);
}

QString fileNameOf(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// Why a file operation failed, in the user's language.
QString reasonText(int err, bool english) {
  if (!english) {
    switch (err) {
      case EACCES:
      case EPERM: return QStringLiteral("没有访问权限");
      case ENOSPC: return QStringLiteral("磁盘空间不足");
      case EDQUOT: return QStringLiteral("超出磁盘配额");
      case EROFS: return QStringLiteral("磁盘为只读");
      case ENOENT: return QStringLiteral("文件或文件夹不存在");
      case EISDIR: return QStringLiteral("这是一个文件夹");
      case EFBIG: return QStringLiteral("文件过大");
      case ENAMETOOLONG: return QStringLiteral("文件名过长");
      default: break;
    }
  }
  if (err == EFBIG) return QStringLiteral("The file is too large");
  return QString::fromLocal8Bit(std::strerror(err));
}

// Replaces the settings everywhere with `p`, as after a restore or a reset;
// applying them registers the main key (a taken one leaves the old key working).
void takeSettings(PrefPageHost& host, const UserPreferences& p, const QString& doneText) {
  host.replacePrefs(p);
  host.reloadAll();
  toast(host, doneText);
}

}  // namespace

QString importLeftOutText(const ImportLeftOut& leftOut, bool english) {
  const QLocale numbers(english ? QLocale::English : QLocale::Chinese,
                        english ? QLocale::UnitedStates : QLocale::China);
  auto named = [&](const std::vector<std::string>& items) {
    QStringList list;
    for (std::size_t i = 0; i < items.size() && i < kLeftOutNamed; ++i) {
      QString name = QString::fromStdString(items[i]);
      if (name.size() > 80) {  // a path can be 4 KB
        const qsizetype keep = name.at(78).isHighSurrogate() ? 78 : 79;
        name = name.left(keep) + QChar(0x2026);
      }
      list << name;
    }
    QString out = list.join(english ? QStringLiteral(", ") : QStringLiteral("、"));
    if (items.size() > kLeftOutNamed) {
      const QString more = numbers.toString(static_cast<qulonglong>(items.size() - kLeftOutNamed));
      out += english ? QStringLiteral(" … and %1 more").arg(more) : QStringLiteral(" … 等另外 %1 项").arg(more);
    }
    return out;
  };
  QStringList parts;
  if (!leftOut.roots.empty())
    parts << (english ? QStringLiteral("Index folders left out (relative paths, not folders, the whole disk or "
                                       "system areas): %1.")
                      : QStringLiteral("以下索引目录未导入（相对路径、不是文件夹、整个磁盘或系统区域）：%1。"))
                 .arg(named(leftOut.roots));
  if (!leftOut.snippets.empty())
    parts << (english ? QStringLiteral("Snippets left out (larger than 64 KB): %1.")
                      : QStringLiteral("以下片段未导入（超过 64 KB）：%1。"))
                 .arg(named(leftOut.snippets));
  if (!leftOut.aliases.empty())
    parts << (english ? QStringLiteral("Aliases left out (empty, too long or without a target): %1.")
                      : QStringLiteral("以下别名未导入（为空、过长或缺少目标）：%1。"))
                 .arg(named(leftOut.aliases));
  if (!leftOut.bangs.empty())
    parts << (english ? QStringLiteral("Web shortcuts left out (a trigger that is empty, too long or holds spaces, or "
                                       "an invalid URL template): %1.")
                      : QStringLiteral("以下网页快捷搜索未导入（指令为空、过长或含空格，或搜索链接无效）：%1。"))
                 .arg(named(leftOut.bangs));
  return parts.join(QLatin1Char('\n'));
}

std::string describeEngineError(const std::exception& e) {
  if (auto* f = dynamic_cast<const FfiEngineError*>(&e)) return f->msg();
  if (auto* b = dynamic_cast<const BindingError*>(&e)) return b->description();
  return e.what();
}

std::optional<QString> writeExportFile(const std::string& path, std::string_view bytes, bool english) {
  if (platform::writeFileAtomic(path, bytes, 0600)) return std::nullopt;
  const QString why = reasonText(errno, english);
  const QString name = fileNameOf(path);
  return english ? QStringLiteral("Cannot write “%1”: %2").arg(name, why)
                 : QStringLiteral("无法写入「%1」：%2").arg(name, why);
}

std::optional<std::string> readBackupFile(const std::string& path, bool english, QString* why) {
  const QString name = fileNameOf(path);
  auto bytes = platform::readWholeFile(path, kMaxBackupBytes);
  if (!bytes) {
    const QString reason = reasonText(errno, english);
    if (why) *why = english ? QStringLiteral("Cannot read “%1”: %2").arg(name, reason)
                            : QStringLiteral("无法读取「%1」：%2").arg(name, reason);
    return std::nullopt;
  }
  QStringDecoder utf8(QStringDecoder::Utf8);
  // Decoding is what finds a bad byte.
  const QString decoded = utf8.decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
  if (utf8.hasError()) {
    if (why) *why = english ? QStringLiteral("“%1” is not UTF-8 text.").arg(name)
                            : QStringLiteral("「%1」不是 UTF-8 文本。").arg(name);
    return std::nullopt;
  }
  return bytes;
}

std::vector<QuickPrefix> quickSearchPrefixes(bool english) {
  struct Row {
    const char* keyEn;
    const char* keyZh;
    const char* en;
    const char* zh;
  };
  static const Row rows[] = {
      {"Space", "空格", "Search local files", "检索本地文件"},
      {">", ">", "System & window commands", "系统与窗口命令"},
      {"w ", "w ", "Search open windows", "搜索已打开窗口"},
      {"cb ", "cb ", "Clipboard history", "剪贴板历史"},
      {"b ", "b ", "Browser bookmarks & tabs", "浏览器书签与标签页"},
      {"p ", "p ", "Recent IDE projects", "IDE 最近项目"},
      {"rg ", "rg ", "Full-text file search", "本地全文内容检索"},
      {"sn  / ;", "sn  / ;", "Text snippets", "文本片段"},
      {"!g ", "!g ", "Web search shortcuts", "网页快捷搜索"},
      {"/  / ~", "/  / ~", "Browse folder paths", "目录路径浏览"},
  };
  std::vector<QuickPrefix> out;
  for (const Row& r : rows)
    out.push_back({QString::fromUtf8(english ? r.keyEn : r.keyZh), QString::fromUtf8(english ? r.en : r.zh)});
  return out;
}

namespace {

// Asks where to save, takes the text from the engine and writes it there;
// `fail` reports an engine or write failure. The path written, or none.
std::optional<std::string> exportEngineText(PrefPageHost& host, const QString& title, const QString& suggestedName,
                                            const QString& filter,
                                            const std::function<std::string(SearchEngineProtocol&)>& take,
                                            const std::function<void(const QString&)>& fail) {
  if (!host.engine()) return std::nullopt;
  const auto path = host.deps().dialogs->chooseSaveFile(host.window(), title, suggestedName, filter);
  if (!path || path->empty()) return std::nullopt;
  auto engine = host.engine();
  if (!engine) return std::nullopt;
  std::string text;
  try {
    text = take(*engine);
  } catch (const std::exception& e) {
    fail(QString::fromStdString(describeEngineError(e)));
    return std::nullopt;
  }
  if (auto failure = writeExportFile(*path, text, host.english())) {
    fail(*failure);
    return std::nullopt;
  }
  return path;
}

}  // namespace

void exportClipboardText(PrefPageHost& host) {
  const auto path = exportEngineText(
      host, host.pick("Export Clipboard", "导出剪贴板"), QStringLiteral("Tessarin-Clipboard.txt"),
      host.pick("Text files (*.txt)", "文本文件 (*.txt)"),
      [](SearchEngineProtocol& e) { return e.exportClipboardPlainText(); },
      [&host](const QString& why) { toast(host, why); });
  if (path) toast(host, host.pick("Exported to ", "已导出至 ") + fileNameOf(*path));
}

void exportBackup(PrefPageHost& host) {
  const auto path = exportEngineText(
      host, host.pick("Export", "导出"), QStringLiteral("Tessarin-Backup.json"),
      host.pick("JSON files (*.json)", "JSON 文件 (*.json)"), [](SearchEngineProtocol& e) { return e.exportBackupJson(); },
      [&host](const QString& why) { host.showInfoAlert(host.pick("Export Failed", "导出失败"), why); });
  if (path) toast(host, host.pick("Backup exported", "已导出配置备份"));
}

void importBackup(PrefPageHost& host) {
  if (!host.engine()) return;
  const auto path = host.deps().dialogs->chooseOpenFile(host.window(), host.pick("Import", "导入"),
                                                        host.pick("JSON files (*.json)", "JSON 文件 (*.json)"));
  if (!path || path->empty()) return;
  host.confirmThen(host.pick("Restore From Backup?", "从备份恢复配置？"),
                   host.pick("Replaces current settings, exclusion rules, aliases, snippets, and web shortcuts.",
                             "将覆盖当前偏好设置、排除规则、别名、文本片段与网页快捷搜索。"),
                   host.guard([&host, file = *path] { restoreBackupFrom(host, file); }));
}

bool restoreBackupFrom(PrefPageHost& host, const std::string& path) {
  auto engine = host.engine();
  if (!engine) return false;
  const QString failedTitle = host.pick("Import Failed", "导入失败");
  QString why;
  const auto json = readBackupFile(path, host.english(), &why);
  if (!json) {
    host.showInfoAlert(failedTitle, why);
    return false;
  }
  std::optional<BackupImportResult> restored;
  try {
    restored = engine->importBackupJson(*json);
  } catch (const std::exception& e) {
    host.showInfoAlert(failedTitle, QString::fromStdString(describeEngineError(e)));
    return false;
  }
  takeSettings(host, restored->prefs, host.pick("Settings restored", "配置已恢复"));
  const QString leftOut = importLeftOutText(
      {restored->refusedRoots, restored->refusedSnippets, restored->refusedAliases, restored->refusedBangs},
      host.english());
  if (!leftOut.isEmpty()) host.showInfoAlert(host.pick("Some Items Were Not Restored", "部分内容未恢复"), leftOut);
  return true;
}

void resetSearchHistory(PrefPageHost& host) {
  if (!host.engine()) return;
  host.confirmThen(host.pick("Reset Search History?", "清空搜索排序记录？"),
                   host.pick("Clears learned search ranking. Custom aliases will be kept.",
                             "将清除搜索频率与偏好记忆，您的自定义别名不受影响。"),
                   host.guard([&host] {
                     auto engine = host.engine();
                     if (!engine) return;
                     engine->resetLearningData();
                     toast(host, host.pick("Search history cleared", "已清空搜索排序记录"));
                   }));
}

void resetAllSettings(PrefPageHost& host) {
  if (!host.engine()) return;
  const QString fallback = QString::fromStdString(linuxHotkeyDisplayString(49, 0x0800));
  host.confirmThen(
      host.pick("Reset All Settings?", "恢复默认设置？"),
      host.english()
          ? QStringLiteral("Shortcuts will reset to %1 and preferences will return to defaults.").arg(fallback)
          : QStringLiteral("快捷键将恢复为 %1，索引目录与偏好设置将还原为默认值。").arg(fallback),
      host.guard([&host] {
        auto engine = host.engine();
        if (!engine) return;
        std::optional<UserPreferences> defaults;
        try {
          defaults = engine->resetDefaultConfig();
        } catch (const std::exception& e) {
          host.showInfoAlert(host.pick("Reset Failed", "恢复默认设置失败"),
                             QString::fromStdString(describeEngineError(e)));
          return;
        }
        takeSettings(host, *defaults, host.pick("Settings reset to defaults", "已恢复默认设置"));
      }));
}

}  // namespace tessarin
