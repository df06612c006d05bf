#include "tessarin/platform/desktop_apps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <functional>

#include "tessarin/platform/desktop_entry.h"

namespace tessarin::platform {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Bounds of one read: a folder with more names than any real applications
// folder holds is read only this far.
constexpr std::size_t kMaxNamesPerFolder = 20000;

struct FolderEntry {
  std::string name;
  bool isFolder;
};

// The names of one folder (no hidden ones), at most kMaxNamesPerFolder.
std::vector<FolderEntry> listFolder(const std::string& dir) {
  std::vector<FolderEntry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (out.size() == kMaxNamesPerFolder) break;
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      // Linked folders are not walked, as before.
      isFolder = ::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({e->d_name, isFolder});
  }
  ::closedir(d);
  return out;
}

// The program an Exec line runs, by its file name ("seahorse" for
// "/usr/bin/seahorse %U"), past an "env" with its settings; empty when the
// line does not parse.
std::string execProgram(const std::string& exec) {
  const auto args = expandExec(exec, {});
  if (!args) return {};
  std::size_t i = 0;
  auto base = [&](const std::string& a) { return a.substr(a.rfind('/') + 1); };
  if (i < args->size() && base((*args)[i]) == "env") {
    ++i;
    while (i < args->size() && ((*args)[i].starts_with('-') || (*args)[i].find('=') != std::string::npos)) {
      const std::string& a = (*args)[i++];
      if (a == "-u" || a == "-C" || a == "--unset" || a == "--chdir") ++i;  // followed by its value
    }
  }
  return i < args->size() ? base((*args)[i]) : std::string();
}

std::shared_ptr<const DesktopAppIndex::Table> readTable(const std::vector<std::string>& dirs) {
  auto t = std::make_shared<DesktopAppIndex::Table>();
  // A program several entries run (a wrapper such as flatpak) names none of them.
  std::map<std::string, std::optional<DesktopApp>> byProgram;
  auto add = [&](const std::string& path) {
    if (!path.ends_with(".desktop")) return;
    const std::string id = desktopFileId(path, dirs);
    if (id.empty() || t->byId.count(lower(id))) return;
    auto e = readDesktopEntry(path);
    if (!e || e->type != "Application" || e->hidden) return;
    DesktopApp app{id, e->name, path, e->categories};
    t->byId.emplace(lower(id), app);
    if (!e->startupWmClass.empty()) t->byWmClass.emplace(lower(e->startupWmClass), app);
    const auto dot = id.rfind('.');
    if (dot != std::string::npos) t->byLastPart.emplace(lower(id.substr(dot + 1)), app);
    if (const std::string program = lower(execProgram(e->exec)); !program.empty()) {
      const auto [it, first] = byProgram.emplace(program, app);
      if (!first) it->second.reset();
    }
  };
  // Later folders never override earlier ones: the user's entries win.
  // Entries are read as deep as the application scan reads them, and in as
  // many folders.
  std::size_t subfolders = 0;
  std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
    for (const auto& e : listFolder(dir)) {
      const std::string path = dir + "/" + e.name;
      if (!e.isFolder) {
        add(path);
        continue;
      }
      if (depth >= kApplicationsFolderDepth || subfolders == 0) continue;
      --subfolders;
      walk(path, depth + 1);
    }
  };
  for (const auto& dir : dirs) {
    subfolders = kMaxApplicationsSubfolders;
    walk(dir, 0);
  }
  for (auto& [program, app] : byProgram)
    if (app) t->byExec.emplace(program, std::move(*app));
  return t;
}

bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

const DesktopApp* DesktopAppIndex::Table::find(const std::string& instance, const std::string& klass) const {
  const std::string keys[] = {lower(klass), lower(instance)};
  for (const auto& key : keys) {
    if (key.empty()) continue;
    if (auto it = byWmClass.find(key); it != byWmClass.end()) return &it->second;
    if (auto it = byId.find(key); it != byId.end()) return &it->second;
    if (auto it = byLastPart.find(key); it != byLastPart.end()) return &it->second;
  }
  // Programs whose entry names no class (Seahorse: id org.gnome.seahorse.Application,
  // class "Seahorse") name their windows after the program, as desktops match them.
  for (const auto& key : keys) {
    if (key.empty()) continue;
    if (auto it = byExec.find(key); it != byExec.end()) return &it->second;
  }
  return nullptr;
}

const DesktopApp* DesktopAppIndex::Table::findProgram(const std::string& program) const {
  const std::string key = lower(program);
  if (key.empty()) return nullptr;
  if (auto it = byId.find(key); it != byId.end()) return &it->second;
  if (auto it = byLastPart.find(key); it != byLastPart.end()) return &it->second;
  if (auto it = byExec.find(key); it != byExec.end()) return &it->second;
  return nullptr;
}

DesktopAppIndex::DesktopAppIndex(std::vector<std::string> dirs, Reader reader)
    : dirs_(std::move(dirs)), reader_(reader ? std::move(reader) : Reader(readTable)),
      queue_(std::make_unique<WorkQueue>("desktop-apps")) {
  // The first read starts at once, so that a look-up on the main thread soon
  // has a table.
  refreshInBackground(folderStamps());
}

DesktopAppIndex::~DesktopAppIndex() { queue_.reset(); }  // joins a running read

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

void DesktopAppIndex::refreshInBackground(std::vector<std::int64_t> stamps) {
  {
    std::lock_guard lock(mutex_);
    if (reading_) return;
    reading_ = true;
  }
  queue_->run([this, stamps = std::move(stamps)]() mutable {
    auto table = reader_(dirs_);
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mutex_);
      table_ = std::move(table);
      stamps_ = std::move(stamps);
      reading_ = false;
      waiting.swap(whenRead_);
    }
    for (auto& then : waiting) then();
  });
}

std::shared_ptr<const DesktopAppIndex::Table> DesktopAppIndex::table() {
  // Installing or removing an entry changes its folder's time stamp.
  auto stamps = folderStamps();
  {
    std::lock_guard lock(mutex_);
    if (table_ && stamps == stamps_) return table_;
  }
  if (onMainThread()) {
    // The main thread never reads the folders: it goes on with the table it
    // has (none at first) while the folders are read on the worker.
    refreshInBackground(std::move(stamps));
    std::lock_guard lock(mutex_);
    return table_ ? table_ : std::make_shared<const Table>();
  }
  auto table = reader_(dirs_);
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    table_ = table;
    stamps_ = std::move(stamps);
    waiting.swap(whenRead_);
  }
  for (auto& then : waiting) then();
  return table;
}

std::shared_ptr<const DesktopAppIndex::Table> DesktopAppIndex::tableOnceRead() {
  bool read;
  {
    std::lock_guard lock(mutex_);
    read = table_ != nullptr;
  }
  // The first read started at construction and is bounded; the main
  // thread never waits for it.
  if (!read && !onMainThread()) waitForReads();
  return table();
}

void DesktopAppIndex::whenRead(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (!table_) {
      whenRead_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void DesktopAppIndex::waitForReads() { queue_->waitForDone(); }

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
  stamps_.clear();  // stale, but still at hand for the main thread
}

}  // namespace tessarin::platform
