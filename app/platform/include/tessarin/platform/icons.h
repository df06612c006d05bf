#pragma once
// Icons from the freedesktop icon theme and for files.
#include <QIcon>
#include <memory>
#include <string>

namespace tessarin::platform {

class IconProvider {
 public:
  virtual ~IconProvider() = default;
  // Theme icon by freedesktop name; `fallback` when the theme has none.
  virtual QIcon themed(const std::string& name, const QIcon& fallback = {}) const = 0;
  // The icon the desktop shows for a file or folder.
  virtual QIcon forPath(const std::string& path) const = 0;
};

std::unique_ptr<IconProvider> makeQtIconProvider();  // needs a QGuiApplication


}  // namespace tessarin::platform
