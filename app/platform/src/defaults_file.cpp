#include "tessarin/platform/defaults_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSettings>
#include <cerrno>

#include "tessarin/platform/files.h"
#include "tessarin/platform/logging.h"

namespace tessarin::platform {
namespace {

class QSettingsDefaultsFile final : public DefaultsFile {
 public:
  explicit QSettingsDefaultsFile(const QString& path) : settings_(path, QSettings::IniFormat) {}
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

std::unique_ptr<DefaultsFile> openDefaultsFile(const QString& filePath) {
  // QSettings would wait forever on a FIFO there: what is not a regular file
  // (a dangling link, a folder) is left alone and the settings live in
  // memory for this run.
  const std::string path = filePath.toStdString();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    const int fd = openRegularFile(path);
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (fd < 0 && (err == EISDIR || err == EINVAL || err == ENOENT || err == ELOOP)) {
      reportSetAsideFile(Logger("com.tessarin.app", "settings"), path, err, 0);
      return std::make_unique<MemoryDefaultsFile>();
    }
  }
  return std::make_unique<QSettingsDefaultsFile>(filePath);
}

std::unique_ptr<DefaultsFile> openExistingDefaultsFile(const QString& filePath) {
  QFileInfo info(filePath);
  if (!info.isFile() || !info.isReadable()) return nullptr;
  auto store = std::make_unique<QSettingsDefaultsFile>(filePath);
  return store;
}

}  // namespace tessarin::platform
