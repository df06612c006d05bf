#include "tessarin/platform/desktop_apps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/files.h"

namespace tessarin::platform {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string baseName(const std::string& a) { return a.substr(a.rfind('/') + 1); }

// Shells and interpreters run scripts of every kind of application: their
// name says nothing of which one a window or process belongs to.
bool isInterpreter(std::string name) {
  // python3.11, perl5.36, lua5.4: the version says nothing either.
  while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
    name.pop_back();
  static const std::set<std::string> kNames = {"sh",   "bash",   "dash", "zsh",    "ksh",     "mksh", "fish",
                                               "csh",  "tcsh",   "env",  "python", "pypy",    "perl", "ruby",
                                               "lua",  "luajit", "php",  "node",   "nodejs",  "gjs",  "tclsh",
                                               "wish", "java",   "mono", "dotnet", "electron"};
  return kNames.count(name) > 0;
}

// env -S's own splitting: words apart at blanks, quotes and backslashes as a
// shell has them.
std::vector<std::string> splitWords(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (quote) {
      if (ch == quote)
        quote = 0;
      else if (ch == '\\' && quote == '"' && i + 1 < s.size())
        cur += s[++i];
      else
        cur += ch;
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (inWord) out.push_back(cur);
      cur.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (ch == '"' || ch == '\'')
      quote = ch;
    else if (ch == '\\' && i + 1 < s.size())
      cur += s[++i];
    else
      cur += ch;
  }
  if (inWord) out.push_back(cur);
  return out;
}

// Past "env", its options and settings: the index of the program it runs,
// with the words of a split string (-S "prog --a") put in its place.
std::size_t skipEnv(std::vector<std::string>& args, std::size_t i) {
  static const std::set<std::string> kLongWithValue = {"--unset", "--chdir", "--split-string", "--argv0"};
  while (i < args.size()) {
    const std::string a = args[i];
    if (a == "--") return i + 1;
    if (a.starts_with("--")) {
      const auto eq = a.find('=');
      const std::string option = a.substr(0, eq);
      std::optional<std::string> value;
      std::size_t next = i + 1;
      if (eq != std::string::npos)
        value = a.substr(eq + 1);
      else if (kLongWithValue.count(option) && next < args.size())
        value = args[next++];
      if (option == "--split-string" && value) {
        const auto words = splitWords(*value);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(next));
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), words.begin(), words.end());
        continue;
      }
      i = next;
    } else if (a.starts_with('-') && a.size() > 1) {
      // Short options, possibly run together ("-iS prog"); u, C, S and a
      // take a value, the rest of the word or the next one.
      std::size_t next = i + 1;
      for (std::size_t k = 1; k < a.size(); ++k) {
        const char opt = a[k];
        if (opt != 'u' && opt != 'C' && opt != 'S' && opt != 'a') continue;
        std::string value;
        if (k + 1 < a.size())
          value = a.substr(k + 1);
        else if (next < args.size())
          value = args[next++];
        if (opt == 'S') {
          const auto words = splitWords(value);
          args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(next));
          args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), words.begin(), words.end());
          next = i;
        }
        break;
      }
      i = next;
    } else if (a.find('=') != std::string::npos) {
      ++i;  // a setting
    } else {
      break;
    }
  }
  return i;
}

// The options of "flatpak run" that take a value of their own when written
// without "=".
bool flatpakOptionTakesValue(const std::string& option) {
  static const std::set<std::string> kNames = {"--command",
                                               "--branch",
                                               "--arch",
                                               "--runtime",
                                               "--runtime-version",
                                               "--commit",
                                               "--runtime-commit",
                                               "--cwd",
                                               "--env",
                                               "--unset-env",
                                               "--filesystem",
                                               "--nofilesystem",
                                               "--socket",
                                               "--nosocket",
                                               "--device",
                                               "--nodevice",
                                               "--share",
                                               "--unshare",
                                               "--allow",
                                               "--disallow",
                                               "--talk-name",
                                               "--no-talk-name",
                                               "--own-name",
                                               "--system-talk-name",
                                               "--system-no-talk-name",
                                               "--system-own-name",
                                               "--persist",
                                               "--add-policy",
                                               "--remove-policy",
                                               "--app-path",
                                               "--usr-path",
                                               "--instance-id-fd",
                                               "--parent-pid",
                                               "--env-fd"};
  return kNames.count(option) > 0;
}

// The program an Exec line runs, by its file name ("seahorse" for
// "/usr/bin/seahorse %U"), lower-cased. Wrappers are seen through: "env"
// with its settings, options and split string; "flatpak run" gives the
// command it names (--command=seahorse) or else the application id, never
// "flatpak", which every Flatpak entry runs. A shell or interpreter gives
// the script it runs ("python3 /usr/bin/meld" is "meld"), none for inline
// code or options it cannot read ("sh -c ...", "python3 -m x"). Empty when
// there is no such program or the line does not parse.
std::string execProgram(const std::string& exec) {
  auto parsed = expandExec(exec, {});
  if (!parsed) return {};
  std::vector<std::string> args = std::move(*parsed);
  std::size_t i = 0;
  // Each round unwraps one wrapper; a few are all a real line has.
  for (int round = 0; round < 8 && i < args.size(); ++round) {
    const std::string program = lower(baseName(args[i]));
    if (program == "env") {
      i = skipEnv(args, i + 1);
      continue;
    }
    if (program == "flatpak") {
      if (i + 1 >= args.size() || args[i + 1] != "run") return {};
      std::optional<std::string> command;
      std::size_t k = i + 2;
      for (; k < args.size() && args[k].starts_with('-'); ++k) {
        const auto eq = args[k].find('=');
        const std::string option = args[k].substr(0, eq);
        std::optional<std::string> value;
        if (eq != std::string::npos)
          value = args[k].substr(eq + 1);
        else if (flatpakOptionTakesValue(option) && k + 1 < args.size())
          value = args[++k];
        if (option == "--command") command = value;
      }
      if (k >= args.size()) return {};
      const std::string appId = args[k];
      if (!command) return appId.find('.') != std::string::npos ? lower(appId) : std::string();
      // The command runs with the arguments after the id, past the
      // markers of file forwarding.
      std::vector<std::string> rest{*command};
      for (std::size_t r = k + 1; r < args.size(); ++r)
        if (!args[r].starts_with("@@")) rest.push_back(args[r]);
      args = std::move(rest);
      i = 0;
      continue;
    }
    if (isInterpreter(program)) {
      if (i + 1 < args.size() && !args[i + 1].empty() && !args[i + 1].starts_with('-'))
        return lower(baseName(args[i + 1]));
      return {};
    }
    return program;
  }
  return {};
}

// The last part of an id that says what kind of thing it is, not which
// application (org.gnome.seahorse.Application, com.bitwarden.desktop): no
// window class names an application by it.
bool isGenericLastPart(const std::string& part) {
  static const std::set<std::string> kWords = {"application", "app",     "desktop", "client", "gui",
                                               "devel",       "nightly", "beta",    "main",   "launcher"};
  return kWords.count(lower(part)) > 0;
}

// The application a program's entries stand for, when they stand for one.
// A hidden entry (a URL handler, a settings panel) is a way into what a
// shown entry of the program is, so the shown entries decide when there
// are any. They are one application unless they name different window
// classes or icons: several applications run through one program (a
// browser's web applications, an office suite's parts) are ambiguous.
struct Runner {
  DesktopApp app;
  bool shown;
  std::string wmClass, icon;  // lower-cased class; icon as written
};
const DesktopApp* programsApplication(const std::vector<Runner>& runners) {
  const bool anyShown = std::any_of(runners.begin(), runners.end(), [](const Runner& r) { return r.shown; });
  const Runner* first = nullptr;
  std::string wmClass, icon;
  for (const auto& r : runners) {
    if (anyShown && !r.shown) continue;
    if (!first) first = &r;
    if (!r.wmClass.empty()) {
      if (!wmClass.empty() && wmClass != r.wmClass) return nullptr;
      wmClass = r.wmClass;
    }
    if (!r.icon.empty()) {
      if (!icon.empty() && icon != r.icon) return nullptr;
      icon = r.icon;
    }
  }
  return first ? &first->app : nullptr;
}

std::shared_ptr<const DesktopAppIndex::Table> readTable(const std::vector<std::string>& dirs) {
  auto t = std::make_shared<DesktopAppIndex::Table>();
  // The entries that run each program, in the order read.
  std::map<std::string, std::vector<Runner>> byProgram;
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
    if (dot != std::string::npos && !isGenericLastPart(id.substr(dot + 1)))
      t->byLastPart.emplace(lower(id.substr(dot + 1)), app);
    if (const std::string program = execProgram(e->exec); !program.empty())
      byProgram[program].push_back({app, !e->noDisplay, lower(e->startupWmClass), e->icon});
  };
  // Later folders never override earlier ones: the user's entries win.
  // Entries are read as deep as the application scan reads them, and in as
  // many folders.
  std::size_t subfolders = 0;
  std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
    for (const auto& e : sortedFolderNames(dir, kMaxApplicationsFolderNames)) {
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
  for (auto& [program, runners] : byProgram)
    if (const DesktopApp* app = programsApplication(runners)) t->byExec.emplace(program, *app);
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
