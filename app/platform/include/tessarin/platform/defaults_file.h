#pragma once
// The user-defaults file: small interface details kept outside the engine's
// settings (saved panel positions, dock mode). Backed by QSettings in INI
// format.
#include <QString>
#include <QVariant>
#include <map>
#include <memory>

namespace tessarin::platform {

class DefaultsFile {
 public:
  virtual ~DefaultsFile() = default;
  virtual bool contains(const QString& key) const = 0;
  virtual QVariant value(const QString& key) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
  // Writes pending changes; false when the store could not be written.
  virtual bool sync() = 0;
};

// The defaults domain of an application id: <configHome>/<domain>/defaults.conf.
QString defaultsFilePath(const QString& configHome, const QString& domain);

// Opens (and creates on first write) the store at filePath.
std::unique_ptr<DefaultsFile> openDefaultsFile(const QString& filePath);
// Opens an existing, readable store; nullptr when there is none.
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
  bool failSync = false;

 private:
  std::map<QString, QVariant> values_;
};

}  // namespace tessarin::platform
