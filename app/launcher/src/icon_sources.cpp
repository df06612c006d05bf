// The desktop's icons. The freedesktop icon theme is searched by our own
// small index rather than through QIcon, whose theme loader is not safe to
// use from several threads at once.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/paths.h"
#include "tessarin/base/app_info.h"
#include "tessarin/views/controls.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// Symbol names of the engine's hits to freedesktop icon names: whole names
// first, then by their first component.
const std::map<std::string, std::vector<std::string>>& symbolNames() {
  static const std::map<std::string, std::vector<std::string>> m{
      {"doc.on.clipboard", {"edit-paste"}},
      {"doc.text.magnifyingglass", {"edit-find", "system-search"}},
      {"equal.square.fill", {"accessories-calculator"}},
      {"text.badge.plus", {"accessories-text-editor", "text-x-generic"}},
      {"folder.badge.gearshape", {"folder-saved-search", "folder"}},
      {"moon.zzz.fill", {"system-suspend", "weather-clear-night"}},
      {"arrow.clockwise.circle.fill", {"system-reboot", "view-refresh"}},
      {"person.badge.key.fill", {"system-log-out", "avatar-default"}},
      {"eye.slash.fill", {"view-conceal", "view-hidden"}},
      {"macwindow.badge.plus", {"window-new"}},
  };
  return m;
}

const std::map<std::string, std::vector<std::string>>& symbolPrefixes() {
  static const std::map<std::string, std::vector<std::string>> m{
      {"lock", {"system-lock-screen", "changes-prevent"}},
      {"moon", {"system-suspend"}},
      {"power", {"system-shutdown"}},
      {"restart", {"system-reboot"}},
      {"trash", {"user-trash"}},
      {"globe", {"web-browser", "applications-internet"}},
      {"safari", {"web-browser"}},
      {"bookmark", {"user-bookmarks", "bookmark-new"}},
      {"folder", {"folder"}},
      {"doc", {"text-x-generic"}},
      {"gearshape", {"preferences-system"}},
      {"gear", {"preferences-system"}},
      {"macwindow", {"preferences-system-windows", "window-new"}},
      {"rectangle", {"preferences-system-windows", "view-restore"}},
      {"speaker", {"audio-volume-high"}},
      {"battery", {"battery", "battery-full"}},
      {"display", {"video-display"}},
      {"computermouse", {"input-mouse"}},
      {"keyboard", {"input-keyboard"}},
      {"internaldrive", {"drive-harddisk"}},
      {"externaldrive", {"drive-removable-media", "drive-harddisk"}},
      {"eraser", {"edit-clear"}},
      {"paintbrush", {"applications-graphics"}},
      {"person", {"system-users", "avatar-default"}},
      {"hand", {"security-high", "dialog-warning"}},
      {"pin", {"view-pin"}},
      {"bolt", {"system-run"}},
      {"antenna", {"network-wireless"}},
      {"arrow", {"view-refresh"}},
      {"circle", {"preferences-desktop-theme"}},
      {"magnifyingglass", {"system-search", "edit-find"}},
      {"terminal", {"utilities-terminal"}},
      {"clock", {"preferences-system-time"}},
      {"calendar", {"x-office-calendar"}},
      {"app", {"application-x-executable"}},
      {"square", {"applications-other"}},
  };
  return m;
}

// ---- the icon theme index

class ThemeIndex {
 public:
  ThemeIndex(std::vector<std::string> bases, std::vector<std::string> themes)
      : bases_(std::move(bases)), themes_(std::move(themes)) {}

  // The best file of an icon name for a pixel size; empty when none.
  std::string find(const std::string& name, int px) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    std::lock_guard lock(mutex_);
    for (const auto& theme : chain()) {
      auto& idx = indexOf(theme);
      auto it = idx.find(name);
      if (it == idx.end()) continue;
      // Smallest size not below px; else the largest; scalable counts as huge.
      const Entry* best = nullptr;
      for (const auto& e : it->second) {
        if (!best) { best = &e; continue; }
        const bool eOk = e.size >= px, bOk = best->size >= px;
        if (eOk != bOk ? eOk : (eOk ? e.size < best->size : e.size > best->size)) best = &e;
      }
      if (best) return best->path;
    }
    for (const auto& base : bases_) {
      for (const char* ext : {".png", ".svg", ".xpm"}) {
        fs::path p = fs::path(base) / (name + ext);
        std::error_code ec;
        if (base.ends_with("pixmaps") && fs::is_regular_file(p, ec)) return p.string();
      }
    }
    return {};
  }

 private:
  struct Entry {
    int size;
    std::string path;
  };
  using Index = std::unordered_map<std::string, std::vector<Entry>>;

  const std::vector<std::string>& chain() {
    if (!chain_.empty()) return chain_;
    std::set<std::string> seen;
    std::vector<std::string> todo = themes_;
    for (std::size_t i = 0; i < todo.size() && i < 16; ++i) {
      const std::string t = todo[i];
      if (t.empty() || !seen.insert(t).second) continue;
      chain_.push_back(t);
      for (const auto& base : bases_) {
        const QString file = QString::fromStdString(base + "/" + t + "/index.theme");
        if (!QFileInfo(file).isFile()) continue;  // QSettings would wait on a FIFO
        QSettings ini(file, QSettings::IniFormat);
        for (const QString& parent : ini.value("Icon Theme/Inherits").toStringList())
          todo.push_back(parent.trimmed().toStdString());
        break;
      }
    }
    if (!seen.count("hicolor")) chain_.push_back("hicolor");
    return chain_;
  }

  static int sizeOf(const std::string& part) {
    if (part == "scalable") return 4096;
    if (part == "symbolic") return 4095;
    std::string digits = part.substr(0, part.find('x'));
    if (auto at = digits.find('@'); at != std::string::npos) digits = digits.substr(0, at);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits.substr(0, 5));
  }

  Index& indexOf(const std::string& theme) {
    auto it = indexes_.find(theme);
    if (it != indexes_.end()) return it->second;
    Index& idx = indexes_[theme];
    for (const auto& base : bases_) {
      const fs::path root = fs::path(base) / theme;
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      // <theme>/<size>/<context>/<name> and <theme>/<context>/<size>/<name>.
      for (fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec), end;
           !ec && walk != end; walk.increment(ec)) {
        if (walk.depth() > 2) {
          walk.disable_recursion_pending();
          continue;
        }
        if (walk.depth() != 2 || !walk->is_regular_file(ec)) continue;
        const fs::path& p = walk->path();
        const std::string ext = p.extension().string();
        if (ext != ".png" && ext != ".svg" && ext != ".xpm") continue;
        const fs::path rel = p.lexically_relative(root);
        auto part = rel.begin();
        int size = sizeOf(part->string());
        if (size < 0) size = sizeOf((++part)->string());
        if (size < 0) continue;
        idx[p.stem().string()].push_back({size, p.string()});
      }
    }
    return idx;
  }

  std::mutex mutex_;
  std::vector<std::string> bases_;
  std::vector<std::string> themes_;
  std::vector<std::string> chain_;
  std::unordered_map<std::string, Index> indexes_;
};

// A reader over the file only when it is a regular file: a FIFO among the
// icons or the files shown would hold the reader forever.
struct ImageFile {
  QFile file;
  QImageReader reader;
  explicit ImageFile(const std::string& path) {
    const int fd = platform::openRegularFile(path);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      return;
    }
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && path.find('/', dot) == std::string::npos)
      reader.setFormat(QByteArray::fromStdString(path.substr(dot + 1)).toLower());
    reader.setDevice(&file);
  }
};

QImage loadImageFile(const std::string& path, int px) {
  ImageFile image(path);
  QImageReader& reader = image.reader;
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > px || size.height() > px || path.ends_with(".svg")))
    reader.setScaledSize(size.scaled(px, px, Qt::KeepAspectRatio));
  QImage img = reader.read();
  if (img.isNull()) return img;
  if (img.width() > px || img.height() > px) img = img.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return img;
}

// ---- drawn stand-ins where the theme has nothing

enum class Drawn { Document, Folder, Application };

QImage drawn(Drawn kind, int px) {
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double u = px / 28.0;
  QColor ink(120, 128, 140);
  p.setPen(QPen(ink, 1.5 * u));
  switch (kind) {
    case Drawn::Document: {
      QPainterPath path;
      path.moveTo(7 * u, 3 * u);
      path.lineTo(17 * u, 3 * u);
      path.lineTo(22 * u, 8 * u);
      path.lineTo(22 * u, 25 * u);
      path.lineTo(7 * u, 25 * u);
      path.closeSubpath();
      p.setBrush(QColor(245, 246, 248));
      p.drawPath(path);
      break;
    }
    case Drawn::Folder:
      p.setBrush(QColor(110, 160, 230));
      p.drawRoundedRect(QRectF(3 * u, 8 * u, 22 * u, 15 * u), 2 * u, 2 * u);
      p.drawRoundedRect(QRectF(3 * u, 5 * u, 9 * u, 5 * u), 1.5 * u, 1.5 * u);
      break;
    case Drawn::Application:
      p.setBrush(QColor(150, 160, 175));
      p.drawRoundedRect(QRectF(4 * u, 4 * u, 20 * u, 20 * u), 5 * u, 5 * u);
      break;
  }
  return img;
}

class DesktopIconSource final : public IconSource {
 public:
  DesktopIconSource(std::vector<std::string> ownPaths, QImage ownIcon)
      : paths_(platform::systemDesktopPaths()),
        index_(bases(), themes()),
        ownPaths_(std::move(ownPaths)),
        ownIcon_(std::move(ownIcon)) {}

  QImage fileIcon(const std::string& path, int px) override {
    if (!ownIcon_.isNull() && !path.empty() && std::find(ownPaths_.begin(), ownPaths_.end(), path) != ownPaths_.end())
      return ownIcon_.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (path.ends_with(".desktop")) {
      auto entry = platform::readDesktopEntry(path);
      if (entry && !entry->icon.empty()) {
        QImage img = entry->icon.front() == '/' ? loadImageFile(entry->icon, px) : themed({entry->icon}, px);
        if (!img.isNull()) return img;
      }
      return appIcon(px);
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<std::string> names{"folder"};
      if (fs::path(path).lexically_normal() == fs::path(paths_.home).lexically_normal())
        names.insert(names.begin(), "user-home");
      QImage img = themed(names, px);
      return img.isNull() ? drawn(Drawn::Folder, px) : img;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    return mimeIcon(mime, px);
  }

  QImage thumbnail(const std::string& path, int maxPixels) override {
    ImageFile image(path);
    QImageReader& reader = image.reader;
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return img;
    if (img.width() > maxPixels || img.height() > maxPixels)
      img = img.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
  }

  QImage typeIcon(const std::string& ext, int px) override {
    if (ext == "app") return appIcon(px);
    QMimeDatabase db;
    QMimeType mime = ext.empty() ? db.mimeTypeForName("application/octet-stream")
                                 : db.mimeTypeForFile(QString::fromStdString("x." + ext), QMimeDatabase::MatchExtension);
    return mimeIcon(mime, px);
  }

  QImage symbol(const std::string& name, int px) override {
    std::vector<std::string> names;
    if (auto it = symbolNames().find(name); it != symbolNames().end()) names = it->second;
    const std::string head = name.substr(0, name.find('.'));
    if (auto it = symbolPrefixes().find(head); it != symbolPrefixes().end())
      names.insert(names.end(), it->second.begin(), it->second.end());
    QImage img = themed(names, px);
    if (!img.isNull()) return img;
    // The views' own glyph; the "command" glyph for a name without one.
    img = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintSymbol(p, QString::fromStdString(name), QRectF(0, 0, px, px), QColor(120, 128, 140));
    return img;
  }

 private:
  std::vector<std::string> bases() const {
    std::vector<std::string> out;
    if (!paths_.dataHome.empty()) out.push_back(paths_.dataHome + "/icons");
    if (!paths_.home.empty()) out.push_back(paths_.home + "/.icons");
    for (const auto& d : paths_.dataDirs) out.push_back(d + "/icons");
    out.push_back("/usr/share/pixmaps");
    return out;
  }

  static std::vector<std::string> themes() {
    std::vector<std::string> out;
    const std::string current = QIcon::themeName().toStdString();
    if (!current.empty()) out.push_back(current);
    const std::string fallback = QIcon::fallbackThemeName().toStdString();
    if (!fallback.empty()) out.push_back(fallback);
    out.push_back("Adwaita");
    return out;
  }

  QImage themed(const std::vector<std::string>& names, int px) {
    for (const auto& n : names) {
      const std::string file = index_.find(n, px);
      if (file.empty()) continue;
      QImage img = loadImageFile(file, px);
      if (!img.isNull()) return img;
    }
    return {};
  }

  QImage appIcon(int px) {
    QImage img = themed({"application-x-executable", "applications-other"}, px);
    return img.isNull() ? drawn(Drawn::Application, px) : img;
  }

  QImage mimeIcon(const QMimeType& mime, int px) {
    std::vector<std::string> names;
    if (mime.isValid()) {
      names.push_back(mime.iconName().toStdString());
      names.push_back(mime.genericIconName().toStdString());
    }
    names.push_back("text-x-generic");
    names.push_back("application-x-generic");
    QImage img = themed(names, px);
    return img.isNull() ? drawn(Drawn::Document, px) : img;
  }

  platform::DesktopPaths paths_;
  ThemeIndex index_;
  std::vector<std::string> ownPaths_;
  QImage ownIcon_;
};

}  // namespace

std::unique_ptr<IconSource> makeDesktopIconSource(std::vector<std::string> ownPaths, QImage ownIcon) {
  return std::make_unique<DesktopIconSource>(std::move(ownPaths), std::move(ownIcon));
}

std::unique_ptr<IconSource> makeDesktopIconSourceWithOwnIcon(const std::string& ownEntry) {
  std::vector<std::string> own{QCoreApplication::applicationFilePath().toStdString()};
  if (!ownEntry.empty()) own.push_back(ownEntry);
  // Drawn here: icons are loaded on workers, where a QIcon may not be used.
  QImage icon = AppInfo::shared().appIcon().pixmap(QSize(256, 256)).toImage();
  return makeDesktopIconSource(std::move(own), std::move(icon));
}

}  // namespace tessarin
