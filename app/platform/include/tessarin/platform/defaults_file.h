#pragma once
// The user-defaults file: small interface details kept outside the engine's
// settings (saved panel positions, dock mode). Backed by QSettings in INI
// format.
#include <QString>
#include <QVariant>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessarin::platform {

// The largest defaults file read: QSettings reads it whole, on the main
// thread, before the first window.
inline constexpr std::size_t kMaxDefaultsFileBytes = std::size_t{1} << 20;

// A defaults file left alone at opening: where it is and why (the errno of
// openRegularFile, or EFBIG for one over kMaxDefaultsFileBytes).
struct SetAsideDefaults {
  std::string path;
  int err = 0;
};

class DefaultsFile {
 public:
  virtual ~DefaultsFile() = default;
  virtual bool contains(const QString& key) const = 0;
  virtual QVariant value(const QString& key) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
  // Writes pending changes; false when the store could not be written.
  virtual bool sync() = 0;
  // Set when the file on disk was left alone and the values live in memory
  // for this run.
  virtual std::optional<SetAsideDefaults> setAside() const { return std::nullopt; }
};

// The defaults domain of an application id: <configHome>/<domain>/defaults.conf.
QString defaultsFilePath(const QString& configHome, const QString& domain);

// Opens (and creates on first write) the store at filePath. What is not a
// regular file, or is over kMaxDefaultsFileBytes, is never read: it is
// logged, left alone, and the values live in memory for this run.
std::unique_ptr<DefaultsFile> openDefaultsFile(const QString& filePath);
// Opens an existing, readable store of at most kMaxDefaultsFileBytes;
// nullptr when there is none (a larger one is logged).
std::unique_ptr<DefaultsFile> openExistingDefaultsFile(const QString& filePath);

class MemoryDefaultsFile final : public DefaultsFile {
 public:
  bool contains(const QString& key) const override { return values_.count(key) != 0; }
  QVariant value(const QString& key) const override {
    auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
  }
  void setValue(const QString& key, const QVariant& v) override { values_[key] = v; }
  void remove(const QString& key) override { values_.erase(key); }
  bool sync() override { return !failSync; }
  std::optional<SetAsideDefaults> setAside() const override { return setAsideFile; }
  bool failSync = false;
  std::optional<SetAsideDefaults> setAsideFile;

 private:
  std::map<QString, QVariant> values_;
};

}  // namespace tessarin::platform
