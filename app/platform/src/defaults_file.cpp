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

namespace {

// Whether QSettings may read the file: it would wait forever on a FIFO and
// read a file of any size whole. The size is known without reading. Zero
// when it may (or is not there), else the errno that tells why not.
int refusedForSettings(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  const int fd = openRegularFile(path);
  if (fd < 0) return errno;
  struct stat opened {};
  const bool fits = ::fstat(fd, &opened) == 0 && static_cast<std::size_t>(opened.st_size) <= kMaxDefaultsFileBytes;
  ::close(fd);
  return fits ? 0 : EFBIG;
}

}  // namespace

std::unique_ptr<DefaultsFile> openDefaultsFile(const QString& filePath) {
  // What is not a regular file (a dangling link, a folder, a FIFO) or is too
  // large is left alone and the settings live in memory for this run.
  const std::string path = filePath.toStdString();
  const int err = refusedForSettings(path);
  if (err == EISDIR || err == EINVAL || err == ENOENT || err == ELOOP || err == EFBIG) {
    reportSetAsideFile(Logger("com.tessarin.app", "settings"), path, err, kMaxDefaultsFileBytes);
    auto memory = std::make_unique<MemoryDefaultsFile>();
    memory->setAsideFile = SetAsideDefaults{path, err};
    return memory;
  }
  return std::make_unique<QSettingsDefaultsFile>(filePath);
}

std::unique_ptr<DefaultsFile> openExistingDefaultsFile(const QString& filePath) {
  QFileInfo info(filePath);
  if (!info.isFile() || !info.isReadable()) return nullptr;
  const std::string path = filePath.toStdString();
  if (const int err = refusedForSettings(path); err != 0) {
    reportSetAsideFile(Logger("com.tessarin.app", "settings"), path, err, kMaxDefaultsFileBytes);
    return nullptr;
  }
  return std::make_unique<QSettingsDefaultsFile>(filePath);
}

}  // namespace tessarin::platform
