#include "tessarin/platform/icons.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace tessarin::platform {
namespace {

class QtIconProvider final : public IconProvider {
 public:
  QIcon themed(const std::string& name, const QIcon& fallback) const override {
    return QIcon::fromTheme(QString::fromStdString(name), fallback);
  }
  QIcon forPath(const std::string& path) const override {
    return provider_.icon(QFileInfo(QString::fromStdString(path)));
  }

 private:
  QFileIconProvider provider_;
};

}  // namespace

std::unique_ptr<IconProvider> makeQtIconProvider() { return std::make_unique<QtIconProvider>(); }

}  // namespace tessarin::platform
