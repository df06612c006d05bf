// The running applications and the opening of things on a freedesktop
// desktop. Children always get argument lists; paths reach xdg-open only in
// absolute form, so that none can pass for an option.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/outside_text.h"
#include "tessarin/platform/trash.h"
#include "tessarin/platform/workspace.h"
#include "x11_connection.h"

namespace tessarin::platform {
namespace {

namespace fs = std::filesystem;

bool ownedByUs(std::int64_t pid) {
  struct stat st {};
  const std::string proc = "/proc/" + std::to_string(pid);
  return ::stat(proc.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

class FreedesktopWorkspace final : public Workspace {
 public:
  FreedesktopWorkspace(const DesktopPaths& paths, WorkspaceChildren children, const char* displayName)
      : paths_(paths),
        spawn_(children.spawn ? std::move(children.spawn) : SpawnFn(spawnDetached)),
        watch_(children.watch ? std::move(children.watch) : WatchFn(startWatchedChild)),
        apps_(applicationDirs(paths)),
        displayName_(displayName ? displayName : "") {}

  ~FreedesktopWorkspace() override {
    lifetime_.end();
    notifier_.reset();
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (c_) xcb_disconnect(c_);
  }

  bool isAvailable() const override { return true; }

  std::vector<RunningApplication> runningApplications() const override {
    auto* self = const_cast<FreedesktopWorkspace*>(this);
    std::vector<RunningApplication> out;
    if (!self->connect()) return out;
    xcb_ewmh_get_windows_reply_t list{};
    if (!xcb_ewmh_get_client_list_reply(&self->ewmh_, xcb_ewmh_get_client_list(&self->ewmh_, screen_), &list, nullptr))
      return out;
    const std::string host = hostName();
    std::set<std::int64_t> seen;
    for (std::uint32_t i = 0; i < list.windows_len; ++i) {
      const xcb_window_t w = list.windows[i];
      std::uint32_t pid = 0;
      if (!xcb_ewmh_get_wm_pid_reply(&self->ewmh_, xcb_ewmh_get_wm_pid(&self->ewmh_, w), &pid, nullptr) || pid == 0)
        continue;
      // A pid is only meaningful for clients of this machine.
      const std::string machine = self->stringProperty(w, XCB_ATOM_WM_CLIENT_MACHINE);
      if (!machine.empty() && !host.empty() && machine != host) continue;
      if (!ownedByUs(pid) || !seen.insert(pid).second) continue;
      const std::string klass = self->stringProperty(w, XCB_ATOM_WM_CLASS);
      const std::string instance = klass.substr(0, klass.find('\0'));
      const std::string className = klass.find('\0') == std::string::npos ? "" : klass.substr(klass.find('\0') + 1);
      RunningApplication app;
      app.pid = pid;
      if (const auto a = self->apps_.forWindowClass(instance, className)) {
        app.appId = a->id;
        app.name = a->name;
      } else {
        app.name = displayText(className.empty() ? instance : className);  // WM_CLASS: any bytes
      }
      out.push_back(std::move(app));
    }
    xcb_ewmh_get_windows_reply_wipe(&list);
    return out;
  }

  int observeLaunchesAndTerminations(std::function<void()> fn) override {
    if (!connect()) return 0;
    if (!notifier_) {
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
      xcb_flush(c_);
      notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    observers_[++nextObserver_] = std::move(fn);
    return nextObserver_;
  }

  void removeObserver(int id) override { observers_.erase(id); }

  bool openUrl(const std::string& url, OpenDone done) override {
    if (url.empty() || url.front() == '-') return false;
    return open(url, std::move(done));
  }

  bool openPath(const std::string& path, OpenDone done) override {
    if (path.empty() || path.front() != '/') return false;
    return open(path, std::move(done));
  }

  bool revealPath(const std::string& path, OpenDone done) override {
    if (path.empty() || path.front() != '/') return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = "org.freedesktop.FileManager1";
    if (bus.isConnected() && bus.interface() &&
        (bus.interface()->isServiceRegistered(service).value() ||
         bus.interface()->activatableServiceNames().value().contains(service))) {
      QDBusMessage m = QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1",
                                                      "org.freedesktop.FileManager1", "ShowItems");
      // Encoded, so that a name that is not UTF-8 keeps its bytes.
      m << QStringList{QString::fromLatin1(QByteArray::fromStdString(fileUrlOfPath(path)))} << QString();
      if (bus.send(m)) return true;
    }
    // No file manager that can select an item: open its folder.
    return openPath(fs::path(path).parent_path().string(), std::move(done));
  }

  bool launch(const std::vector<std::string>& argv, const std::string& workingDir) override {
    if (argv.empty() || argv.front().empty()) return false;
    return spawn_(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), workingDir);
  }

  bool moveToTrash(const std::string& path) override {
    if (path.empty() || path.front() != '/') return false;
    // Qt takes the path as text: one that is not UTF-8 would name another
    // file (the one named with U+FFFD), which must not go instead.
    if (!isValidUtf8(path)) return false;
    QString placed;
    if (!QFile::moveToTrash(QString::fromStdString(path), &placed)) return false;
    // Where no trash folder can be made, Qt puts the item in "files" and
    // "info" folders under the working directory and calls that a success:
    // anything outside the user's trash folders is put back, and fails.
    const std::string where = QFileInfo(placed).absoluteFilePath().toStdString();
    for (const auto& folder : trashFolders())
      if (where.starts_with(folder + "/files/")) return true;
    if (::rename(where.c_str(), path.c_str()) == 0) {
      const fs::path info = fs::path(where).parent_path().parent_path() / "info" /
                            (fs::path(where).filename().string() + ".trashinfo");
      std::error_code ec;
      fs::remove(info, ec);
      fs::remove(fs::path(where).parent_path(), ec);  // only when empty
      fs::remove(info.parent_path(), ec);
    }
    return false;
  }

  std::vector<std::string> trashFolders() const override { return userTrashFolders(paths_); }

  bool terminateProcess(std::int64_t pid, bool force) override {
    if (pid <= 1 || pid == ::getpid()) return false;
    // A pid file descriptor pins the process we checked, so a reused pid
    // cannot receive the signal.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return false;
    bool ok = false;
    if (ownedByUs(pid)) ok = ::syscall(SYS_pidfd_send_signal, fd, force ? SIGKILL : SIGTERM, nullptr, 0) == 0;
    ::close(fd);
    return ok;
  }

 private:
  // The opener's exit status is read: "no method available" is a failure,
  // not an opening.
  bool open(const std::string& target, OpenDone done) {
    return watch_("xdg-open", {target}, lifetime_.guard([done = std::move(done)](int exitCode) {
      if (done) done(xdgOpenOutcome(exitCode));
    }));
  }

  bool connect() {
    if (ewmhReady_) return true;
    if (triedConnect_) return false;
    triedConnect_ = true;
    // A connection of its own: the root window's property changes are
    // selected on it, and read on the main thread.
    const x11::Display d = x11::openDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    c_ = d.c;
    screen_ = d.screen;
    if (!c_) return false;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c_, &ewmh_);
    if (!xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) return false;
    ewmhReady_ = true;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen_ && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    return true;
  }

  std::string stringProperty(xcb_window_t w, xcb_atom_t atom) {
    std::string out;
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom, XCB_ATOM_STRING, 0, 256), nullptr);
    if (r && r->format == 8) {
      const char* v = static_cast<const char*>(xcb_get_property_value(r));
      out.assign(v, static_cast<std::size_t>(xcb_get_property_value_length(r)));
      while (!out.empty() && out.back() == '\0') out.pop_back();
    }
    std::free(r);
    return out;
  }

  void drain() {
    bool changed = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->window == root_ && p->atom == ewmh_._NET_CLIENT_LIST) changed = true;
      }
      std::free(e);
    }
    if (!changed) return;
    apps_.invalidate();
    auto copy = observers_;
    for (auto& [id, fn] : copy)
      if (fn) fn();
  }

  DesktopPaths paths_;
  SpawnFn spawn_;
  WatchFn watch_;
  DesktopAppIndex apps_;
  std::string displayName_;  // empty: $DISPLAY
  xcb_connection_t* c_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  bool triedConnect_ = false;
  int screen_ = 0;
  xcb_window_t root_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 0;
  Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<Workspace> makeFreedesktopWorkspace(const DesktopPaths& paths, WorkspaceChildren children,
                                                    const char* displayName) {
  return std::make_unique<FreedesktopWorkspace>(paths, std::move(children), displayName);
}

}  // namespace tessarin::platform
