#include "tessarin/platform/desktop_apps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tessarin/platform/desktop_entry.h"

namespace tessarin::platform {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::shared_ptr<const DesktopAppIndex::Table> readTable(const std::vector<std::string>& dirs) {
  auto t = std::make_shared<DesktopAppIndex::Table>();
  std::error_code ec;
  // Later folders never override earlier ones: the user's entries win.
  for (const auto& dir : dirs) {
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it.depth() > 1) continue;
      const std::string path = it->path().string();
      if (!path.ends_with(".desktop")) continue;
      const std::string id = desktopFileId(path, dirs);
      if (id.empty() || t->byId.count(lower(id))) continue;
      auto e = readDesktopEntry(path);
      if (!e || e->type != "Application" || e->hidden) continue;
      DesktopApp app{id, e->name, path, e->categories};
      t->byId.emplace(lower(id), app);
      if (!e->startupWmClass.empty()) t->byWmClass.emplace(lower(e->startupWmClass), app);
      const auto dot = id.rfind('.');
      if (dot != std::string::npos) t->byLastPart.emplace(lower(id.substr(dot + 1)), app);
    }
    ec.clear();
  }
  return t;
}

}  // namespace

const DesktopApp* DesktopAppIndex::Table::find(const std::string& instance, const std::string& klass) const {
  for (const auto& key : {lower(klass), lower(instance)}) {
    if (key.empty()) continue;
    if (auto it = byWmClass.find(key); it != byWmClass.end()) return &it->second;
    if (auto it = byId.find(key); it != byId.end()) return &it->second;
    if (auto it = byLastPart.find(key); it != byLastPart.end()) return &it->second;
  }
  return nullptr;
}

const DesktopApp* DesktopAppIndex::Table::findProgram(const std::string& program) const {
  const std::string key = lower(program);
  if (key.empty()) return nullptr;
  if (auto it = byId.find(key); it != byId.end()) return &it->second;
  if (auto it = byLastPart.find(key); it != byLastPart.end()) return &it->second;
  return nullptr;
}

DesktopAppIndex::DesktopAppIndex(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

std::vector<std::int64_t> DesktopAppIndex::folderStamps() const {
  std::vector<std::int64_t> out;
  for (const auto& d : dirs_) {
    struct stat st {};
    out.push_back(::stat(d.c_str(), &st) == 0
                      ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec
                      : -1);
  }
  return out;
}

std::shared_ptr<const DesktopAppIndex::Table> DesktopAppIndex::table() {
  // Installing or removing an entry changes its folder's time stamp.
  auto stamps = folderStamps();
  std::lock_guard lock(mutex_);
  if (!table_ || stamps != stamps_) {
    table_ = readTable(dirs_);
    stamps_ = std::move(stamps);
  }
  return table_;
}

std::optional<DesktopApp> DesktopAppIndex::forWindowClass(const std::string& instance, const std::string& klass) {
  auto t = table();
  if (const DesktopApp* a = t->find(instance, klass)) return *a;
  return std::nullopt;
}

std::optional<DesktopApp> DesktopAppIndex::forProgram(const std::string& program) {
  auto t = table();
  if (const DesktopApp* a = t->findProgram(program)) return *a;
  return std::nullopt;
}

void DesktopAppIndex::invalidate() {
  std::lock_guard lock(mutex_);
  table_.reset();
}

}  // namespace tessarin::platform
