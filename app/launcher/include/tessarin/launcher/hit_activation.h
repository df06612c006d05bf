#pragma once
// What choosing a hit does: Return, Alt+Return, Shift+Return, Tab and the
// other keys that act on the selected hit, with the Enter-twice
// confirmation of destructive commands; copying with auto-paste into the
// window the user came from; reporting each choice to the engine. It runs
// actions through the action executor, whose messages, query fills and
// pastes come back here rather than through the shell.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/action_executor.h"
#include "tessarin/launcher/auto_paste.h"
#include "tessarin/launcher/query_state.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class L10n;
class LauncherHost;
class ShellRequests;
namespace platform {
struct Platform;
}

// Confirmation text of a destructive command.
std::string destructiveConfirmationText(const std::string& title, bool english);
bool isDestructiveCommand(const std::string& target);
// Commands after which the panel stays open.
bool keepsPanelOpen(const std::string& target);
// The path query Tab makes of a folder: the home folder as "~" (only at a
// component boundary), always ending in "/".
std::string folderPathQuery(const std::string& folder, const std::string& home);

// What choosing a hit asks of the launcher.
class HitActivationHost {
 public:
  virtual ~HitActivationHost() = default;
  virtual const launcher::QueryState& query() const = 0;
  // The field's text as shown.
  virtual std::string searchText() const = 0;
  // The first Return on a destructive command: the footer asks for the second.
  virtual void awaitConfirmation(const std::string& hitId, const std::string& message) = 0;
  virtual void dropConfirmation() = 0;
  virtual void hidePanel() = 0;
  virtual void switchScope(SearchScope scope, bool keepText, const std::optional<std::string>& text) = 0;
  // When the panel still shows `scope`, its query runs again.
  virtual void requeryScope(SearchScope scope) = 0;
  // An action's status text: the footer while the panel stays up, else the floating toast.
  virtual void tell(const std::string& text, bool warning) = 0;
  // The window that had the keyboard before the panel.
  virtual std::uint32_t previousWindow() const = 0;
  // A window is being minimised or restored: when the panel next hides, the
  // keyboard goes where the window manager puts it, not back to the window
  // the panel came from.
  virtual void skipFocusHandBack() = 0;
  // Ctrl+L and the layout reset.
  virtual void toggleWindowLayout() = 0;
  virtual void resetPanelLayout() = 0;
};

class HitActivation {
 public:
  struct Deps {
    HitActivationHost& host;
    platform::Platform& platform;
    const L10n& l10n;
    platform::Logger logger;
    EngineAccessor engine;
    LauncherHost& launcherHost;
    ShellRequests& requests;
  };
  explicit HitActivation(Deps deps);
  ~HitActivation();

  ActionExecutor& executor() { return *executor_; }
  // The panel shows again: a paste not typed yet is dropped.
  void panelWillShow();
  // The most of the clipboard's text a snippet takes in.
  static constexpr std::size_t kMaxSnippetClipboardText = 1u << 20;

  void activate(int index);
  void reveal(int index);
  // Reports the choice of a hit to the engine with the query as typed.
  void record(const SearchHit& hit);
  // The key commands on hits; true when handled.
  bool handleKeyAction(const SearchTextView::KeyAction& action);

 private:
  // Puts a clipboard item's or snippet's content on the clipboard, hides the
  // panel and pastes it into the previous window when auto-paste is in
  // effect (the setting, inverted by `invertAutoPaste`).
  void copyHit(const SearchHit& hit, bool invertAutoPaste = false);
  void copySnippet(const SearchHit& hit, bool autoPaste, const std::string& pressToPaste);
  // The action panel's copy: the panel hides behind it, the message follows.
  void copySnippetAction(const std::string& snippetTemplate);
  // What the user reads when a snippet went out without the clipboard's
  // text because its owner did not answer in time: copied, or pasted too.
  std::string clipboardDroppedText(bool pasted = false) const;
  // The one expansion of a snippet: the clipboard's text taken in when the
  // template uses it, the result written as our own write, then `written`
  // with the caret's steps back and whether the clipboard's text had to be
  // left out (its owner did not answer in time). A refused expansion is
  // told and nothing is copied. True when the clipboard's owner answers
  // after this returns.
  bool expandSnippet(const std::string& snippetTemplate,
                     std::function<void(int caretSteps, bool clipboardDropped)> written);
  // Shift+Return's plain text is on the clipboard: the panel hides and the
  // text is pasted, whatever the auto-paste setting says.
  void pastePlainText();
  // Alt+Return: copies with auto-paste inverted; other hits as Return.
  void alternateActivate(int index);
  // Tab: a folder becomes a path query, the file-search fallback the file
  // scope, a calculator result the query.
  void tabComplete(int index);
  bool execute(const std::string& actionId, const SearchHit& hit);
  // Pastes what the clipboard holds into the previous window; false when
  // that is not possible now. `fallbackText` is the toast when a scheduled
  // paste is given up.
  bool performAutoPaste(int caretSteps, const std::string& fallbackText);
  void showFloatingToast(const std::string& text);
  bool english() const;

  Deps d_;
  std::unique_ptr<ActionExecutor> executor_;
  std::unique_ptr<AutoPaster> paster_;
  std::unique_ptr<platform::SelectionTextFetcher> clipboardText_;
  int shows_ = 0;  // showings of the panel
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
