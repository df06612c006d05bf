#include "tessarin/platform/settings_store.h"

#include <QFileInfo>
#include <QSettings>

namespace tessarin::platform {
namespace {

class QSettingsStore final : public SettingsStore {
 public:
  explicit QSettingsStore(const QString& path) : settings_(path, QSettings::IniFormat) {}
  bool contains(const QString& key) const override { return settings_.contains(key); }
  QVariant value(const QString& key) const override { return settings_.value(key); }
  void setValue(const QString& key, const QVariant& v) override { settings_.setValue(key, v); }
  void remove(const QString& key) override { settings_.remove(key); }
  bool sync() override {
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }

 private:
  QSettings settings_;
};

}  // namespace

QString defaultsFilePath(const QString& configHome, const QString& domain) {
  return configHome + "/" + domain + "/defaults.conf";
}

std::unique_ptr<SettingsStore> openSettingsStore(const QString& filePath) {
  return std::make_unique<QSettingsStore>(filePath);
}

std::unique_ptr<SettingsStore> openExistingSettingsStore(const QString& filePath) {
  QFileInfo info(filePath);
  if (!info.isFile() || !info.isReadable()) return nullptr;
  auto store = std::make_unique<QSettingsStore>(filePath);
  return store;
}

}  // namespace tessarin::platform
