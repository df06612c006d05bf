#pragma once
// Turns one action on one target into an effect on the desktop: opening
// applications, files, folders and links, revealing, copying, the trash,
// quitting applications and the built-in commands. What needs the
// launcher goes back through the environment's callbacks, what needs
// another part of the program goes out as a request (ShellRequests); a
// request nobody answers is a no-op.
//
// Safety: nothing runs through a shell; an application's Exec line becomes an
// argument list; links open only for http, https and mailto; editors and the
// opener get absolute paths only; quit and force quit reach only processes
// of this user that the window list names for the application; window keys
// name a real process (pid above 0).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/open_outcome.h"

namespace tessarin {

namespace platform {
enum class OpenOutcome : std::uint8_t;
enum class SessionCommand;
enum class DesktopSwitch;
class Clipboard;
class DesktopSwitches;
class MainDispatcher;
class SessionCommands;
class Workspace;
}  // namespace platform

class ActionExecutor {
 public:
  struct Environment {
    platform::Workspace* workspace = nullptr;
    platform::Clipboard* clipboard = nullptr;
    platform::SessionCommands* session = nullptr;
    platform::DesktopSwitches* switches = nullptr;  // dark mode, hidden files
    platform::MainDispatcher* dispatcher = nullptr;  // main-thread hops of background work
    // The folders holding installed applications' desktop entries; only
    // entries there are launched by their Exec line.
    std::vector<std::string> applicationDirs;
    // A command name's program on PATH; empty when there is none. Default: PATH.
    std::function<std::string(const std::string& command)> findExecutable;
    std::function<bool()> english;  // default: English
    // Reads a whole file off the main thread (copying images); default: the file system.
    std::function<std::optional<std::string>(const std::string& path)> readFile;
    ShellRequests* requests = nullptr;  // default: none answered
    // What starts and ends in the launcher. A status text (`warning` for a
    // failure), default: the shell's floating toast; the search field
    // taking a text; pasting the plain text just put on the clipboard.
    std::function<void(const std::string& text, bool warning)> tell;
    std::function<void(const std::string& text)> fillQuery;
    std::function<void(const std::string& text)> pastePlainText;
    // Expanding a snippet template and copying it; default: nothing.
    std::function<void(const std::string& snippetTemplate)> copySnippet;
    // The clipboard history changed (a pin, a delete, a clear); default: nothing.
    std::function<void()> clipboardChanged;
    // The launcher's side of the window requests, default: nothing. The
    // panel hidden (before a layout is applied or captured, once a window
    // command is done); the keyboard's way back dropped before a minimise;
    // the window list read again a little after a minimise or a close.
    std::function<void()> hidePanel;
    std::function<void()> skipFocusHandBack;
    std::function<void()> windowsChanged;
    // The desktop-file id of the browser that holds an open tab's address;
    // default: none, and tabs open with the default handler.
    std::function<std::optional<std::string>(const std::string& url)> tabOwner;
    platform::Logger logger = uiLogger();
  };

  static constexpr platform::Millis kOpenerPatienceMs = tessarin::kOpenerPatienceMs;
  // The window manager minimises and closes windows in its own time: the
  // window list is read again this long after the request.
  static constexpr platform::Millis kMinimizeRefreshMs = 100;
  static constexpr platform::Millis kCloseRefreshMs = 120;

  explicit ActionExecutor(Environment env);
  ~ActionExecutor();
  ActionExecutor(const ActionExecutor&) = delete;
  ActionExecutor& operator=(const ActionExecutor&) = delete;

  // Main thread. Unknown action ids do nothing. False when the action could
  // not be carried out and a toast request has told why; the caller then
  // leaves the message in view rather than hiding the panel over it.
  bool execute(const std::string& actionId, const std::string& target);
  bool runSystemCommand(const std::string& commandId);
  // Opens a file or folder with its default application; a desktop entry of
  // an installed application starts that application. False (and told) when
  // nothing could open it; an opener that ends in failure is told later.
  bool openPath(const std::string& path);
  // Starts a program without waiting for it; launch errors are dropped.
  void runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::string& workingDir = {});
  // Puts an image file on the clipboard once it is read off the main
  // thread; `written` (main thread) tells whether it got there.
  void copyImage(const std::string& path, std::function<void(bool written)> written = {});
  // A file at a line ("path:line") in the first code editor found, else the
  // file alone in its default application.
  bool openContentLine(const std::string& target);
  // "editor entry|project": the project in the editor its entry names, else
  // in the project's default application.
  bool openWorkspace(const std::string& target);

  // ---- pure helpers
  // "pid:window" with two decimal numbers, the pid above 0 (0 and below
  // would signal process groups); none otherwise.
  static std::optional<std::pair<std::int32_t, std::uint32_t>> parseWindowTarget(const std::string& target);
  // http, https and mailto links with something after the scheme.
  static bool isOpenableUrl(const std::string& url);
  // The code editors' command-line tools, in the order they are tried, and
  // whether each takes "-g path:line" (else "path:line" alone).
  struct EditorTool {
    const char* command;
    bool gotoFlag;
  };
  static const std::vector<EditorTool>& editorTools();
  // The argument list that opens an absolute "path:line" in the first editor
  // tool `find` locates; none when the target is not absolute or no tool is there.
  static std::optional<std::vector<std::string>> editorCommandLine(
      const std::string& target, const std::function<std::string(const std::string&)>& find);
  // The path of "path:line" (the whole target when it ends in no line number).
  static std::string pathOfContentLine(const std::string& target);
  // The argument list that starts a desktop entry's application (with the
  // files given), or none when the entry cannot be launched.
  static std::optional<std::vector<std::string>> launchArguments(const std::string& desktopFile,
                                                                 const std::vector<std::string>& files = {});

 private:
  bool english() const;
  void tell(const std::string& text, bool warning = false);
  // Tells the user of a failure; returns false for `return fail(...)`.
  bool fail(const char* englishText, const char* chineseText);
  bool openerFailed();
  // Hears how the opener ended and tells a failure (main thread).
  // `path`: the file or folder opened, checked again if the opener fails.
  std::function<void(platform::OpenOutcome)> openerEnds(bool link, std::string path = {});
  // Starts the browser that holds an open tab of `url` with the address;
  // false when no browser holds it or its entry cannot be launched with it.
  bool openInOwningBrowser(const std::string& url);
  void writeText(const std::string& text);
  void quitApplication(const std::string& appId, bool force);
  bool isInstalledEntry(const std::string& path) const;
  void emptyTrash();
  void runSessionCommand(platform::SessionCommand command);
  void toggleSwitch(platform::DesktopSwitch which);
  bool notAvailable(const std::string& id);

  // What the shell answers to a request is said here, as the launcher's own;
  // `hideWhenDone`: a done request hides the panel before its text.
  OutcomeReport reportOutcome(bool hideWhenDone = false);
  void hidePanel();
  // Runs windowsChanged after `delayMs` (at once without a dispatcher); a
  // newer request restarts the wait.
  void windowsChangedAfter(platform::Millis delayMs);
  // The window requests with their launcher's side.
  void minimizeWindow(std::int32_t pid, std::uint32_t windowNumber);
  void closeWindow(std::int32_t pid, std::uint32_t windowNumber);
  void applyWindowLayout(const std::string& layoutId);
  void captureWindowLayout();
  // Runs the environment's clipboardChanged once the shell has applied a change.
  std::function<void()> clipboardApplied();
  ShellRequests& requests() { return env_.requests ? *env_.requests : none_; }

  Environment env_;
  ShellRequests none_;
  std::unique_ptr<platform::Timer> windowRefresh_;
  platform::WorkQueue files_{"com.tessarin.action-files"};  // image reads; joined on destruction
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
