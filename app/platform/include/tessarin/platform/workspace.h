#pragma once
// Running applications, opening things for the user, session commands and
// child processes. Children always get argument lists; no shell is involved.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

// How the desktop's opener ended: it opened the item, nothing is set up to
// open it, the file is not there, or it failed otherwise.
enum class OpenOutcome : std::uint8_t { opened, noHandler, missing, failed };
// Runs on the main thread once the opener has ended.
using OpenDone = std::function<void(OpenOutcome)>;

struct RunningApplication {
  std::string appId;  // desktop-file id, empty when unknown
  std::string name;
  std::int64_t pid = 0;
  bool terminated = false;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual bool isAvailable() const = 0;
  virtual std::vector<RunningApplication> runningApplications() const = 0;
  // fn runs on the main thread after applications start or end. Returns an
  // observer id for removeObserver; 0 when observing is unavailable.
  virtual int observeLaunchesAndTerminations(std::function<void()> fn) = 0;
  virtual void removeObserver(int id) = 0;
  // Opening runs the desktop's opener without waiting for it; false when it
  // could not be started. `done`, when given, hears later how the opener
  // ended; it never runs once this object is gone.
  virtual bool openUrl(const std::string& url, OpenDone done = {}) = 0;
  virtual bool openPath(const std::string& path, OpenDone done = {}) = 0;
  // Shows the item in the file manager; where none can select it, its
  // folder is opened (and `done` hears how that ended).
  virtual bool revealPath(const std::string& path, OpenDone done = {}) = 0;
  // Starts a program with an argument list (argv[0] is the program, found on
  // PATH when not absolute) in `workingDir` (empty: ours); no shell.
  virtual bool launch(const std::vector<std::string>& argv, const std::string& workingDir) {
    (void)argv, (void)workingDir;
    return false;
  }
  // Moves a file or folder to the user's trash.
  virtual bool moveToTrash(const std::string& path) {
    (void)path;
    return false;
  }
  // The user's trash folders (see trash.h); none where there is no trash.
  virtual std::vector<std::string> trashFolders() const { return {}; }
  // Asks a process of this user to end (SIGTERM), or ends it (SIGKILL);
  // refuses processes of other users, our own process and pid 1.
  virtual bool terminateProcess(std::int64_t pid, bool force) {
    (void)pid, (void)force;
    return false;
  }
};

enum class SessionCommand { LockScreen, LogOut, Sleep, Restart, ShutDown, DisplaySleep };

// How a session command ended: carried out, refused (or not offered), or a
// lock that the system accepted but no screen locker carried out.
enum class SessionOutcome { accepted, refused, noLocker };

class SessionCommands {
 public:
  virtual ~SessionCommands() = default;
  // Whether this desktop has a way to carry the command out at all; asks
  // nothing of the system that could block (answers come from a cache the
  // backend keeps current in the background).
  virtual bool isAvailable(SessionCommand c) const = 0;
  // Asks for the command. `done` runs later on the main thread; it never
  // runs once this object is gone. No command ever falls back to another
  // one: a lock that cannot be had never becomes a dark screen.
  virtual void run(SessionCommand c, std::function<void(SessionOutcome)> done) = 0;
};

// Starts a detached child with an argument list; false when it could not start.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir = {});

using SpawnFn = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workingDir)>;

// Starts a child with an argument list (no shell, found on PATH when not
// absolute) in a session of its own, its standard streams on the null
// device, and runs `ended` on the main thread with its exit code once it
// ends (-1: a signal ended it). The child is never killed, nor waited for
// on the calling thread. Main thread, with a QCoreApplication. False when it
// could not start; `ended` then never runs.
bool startWatchedChild(const std::string& program, const std::vector<std::string>& args,
                       std::function<void(int exitCode)> ended);
using WatchFn = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                   std::function<void(int exitCode)> ended)>;

// What an exit code of xdg-open says about the opening.
OpenOutcome xdgOpenOutcome(int exitCode);

// The children a workspace starts: programs for the user, detached
// (default spawnDetached), and the opener, whose end is read (default
// startWatchedChild). Tests pass their own.
struct WorkspaceChildren {
  SpawnFn spawn;
  WatchFn watch;
};

// The freedesktop desktop: running applications from the X11 window list
// (windows of this host and user, named by desktop-file id through
// StartupWMClass or the id itself), opening through xdg-open, revealing
// through the file manager's D-Bus interface (else the folder is opened),
// the freedesktop trash and signals to processes of this user.
// `displayName` null: $DISPLAY.
std::unique_ptr<Workspace> makeFreedesktopWorkspace(const DesktopPaths& paths, WorkspaceChildren children = {},
                                                    const char* displayName = nullptr);

// logind on the system bus (lock after the session's screen saver where one
// runs; suspend, reboot and power off after logind's Can… answers, asking
// the user to authorise where logind wants that) and the display's power
// management (DPMS) on $DISPLAY where the server has it. Needs a
// QCoreApplication. The second form takes the buses' addresses (tests).
// A lock through logind counts once `screenTaken` is true within `boundMs`
// (default: another client holds the X keyboard, as a screen locker does).
struct LockCheck {
  std::function<bool()> screenTaken;
  int boundMs = 2000;
};
std::unique_ptr<SessionCommands> makeDesktopSessionCommands();
std::unique_ptr<SessionCommands> makeDesktopSessionCommands(const std::string& systemBusAddress,
                                                            const std::string& sessionBusAddress,
                                                            LockCheck check = {});

// Runs a program to its end with an argument list (no shell), reading what
// it writes to its standard output; the child is killed after `timeoutMs`.
// For worker threads: it blocks.
struct ProcessResult {
  bool started = false;
  int exitCode = -1;  // -1 when it did not exit normally
  std::string output;
  bool ok() const { return started && exitCode == 0; }
};
ProcessResult runProcessToEnd(const std::string& program, const std::vector<std::string>& args, int timeoutMs);

// Backends arrive with the features that use them; until then unavailable.
std::unique_ptr<Workspace> makeUnavailableWorkspace();
std::unique_ptr<SessionCommands> makeUnavailableSessionCommands();

}  // namespace tessarin::platform
