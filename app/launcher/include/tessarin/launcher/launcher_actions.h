#pragma once
// The launcher controller's actions: activating and revealing hits with the
// Enter-twice confirmation of destructive commands, the key commands that
// act on hits, where the panel goes on each screen and what the user's moves
// and resizes leave behind, handing the keyboard to the panel and back to
// the window that had it, and the icons of the rows.
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/launcher/action_executor.h"
#include "tessarin/launcher/auto_paste.h"
#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class LauncherController;

namespace platform {
class Timer;
}

// Confirmation text of a destructive command.
std::string destructiveConfirmationText(const std::string& title, bool english);
bool isDestructiveCommand(const std::string& target);
// Commands after which the panel stays open.
bool keepsPanelOpen(const std::string& target);
// The keyboard layout that types plain ASCII among the enabled ones: the
// plain US layout, else a US variant; none when neither is enabled.
std::optional<std::string> asciiInputSourceId(const std::vector<std::string>& enabled);
// The path query Tab makes of a folder: the home folder as "~" (only at a
// component boundary), always ending in "/".
std::string folderPathQuery(const std::string& folder, const std::string& home);

class LauncherActions final : public QObject {
 public:
  explicit LauncherActions(LauncherController& controller);
  ~LauncherActions() override;

  ActionExecutor& executor() { return *executor_; }
  IconPipeline& icons() { return *icons_; }
  // Loads started for rows of a list that is being replaced.
  void cancelIconLoads() {
    if (icons_) icons_->cancelAllLoads();
  }

  // ---- wiring (start-up, after the panel is built)
  void loadScreenPositions();
  void setupActionExecutor();

  // ---- showing and hiding, around the controller's own steps
  void placePanel(double w, double h);  // on the screen under the mouse
  void panelWillShow();
  void selectAsciiInputSource();
  // Brings the panel to the front with the keyboard and fades it in where a
  // compositor shows opacity; elsewhere it appears at full opacity at once.
  void fadeInPanel();
  void stopFade();
  QPropertyAnimation* fadeAnimation() const { return fade_; }
  void panelDidShow();
  void panelWillHide();
  void panelDidHide();

  // ---- hits and keys
  void activateHit(int index);
  void revealHit(int index);
  // Puts a clipboard item's or snippet's content on the clipboard, hides the
  // panel and pastes it into the previous window when auto-paste is in
  // effect (the setting, inverted by `invertAutoPaste`).
  void copyHit(const SearchHit& hit, bool invertAutoPaste = false);
  // Shift+Return's plain text is on the clipboard: the panel hides and the
  // text is pasted, whatever the auto-paste setting says.
  void pastePlainText();
  // Alt+Return: copies with auto-paste inverted; other hits as Return.
  void alternateActivate(int index);
  // Tab: a folder becomes a path query, the file-search fallback the file
  // scope, a calculator result the query.
  void tabComplete(int index);
  // Reports the choice of a hit to the engine with the query as typed.
  void record(const SearchHit& hit);
  // Scope entries that refresh the engine's items first; the query runs
  // again once they are in, while the scope is still shown.
  void pushBrowserEntries();
  void pushWorkspaces();
  void pushWindows();
  // The key commands the controller leaves to the action layer; true when handled.
  bool handleKeyAction(const SearchTextView::KeyAction& action);

  // ---- geometry
  void panelDidUserResize(bool rowsChanged, const Frame& frame);
  void panelDidMove();
  void schedulePanelLayoutPersist();
  void saveScreenPositions();
  void resetPanelLayout();

  launcher::ScreenPositions savedTopLeftByScreen;
  std::uint32_t previousActiveWindow = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<launcher::ScreenGeometry> panelScreen() const;
  std::vector<launcher::ScreenGeometry> screens() const;
  double primaryHeight() const;
  bool execute(const std::string& actionId, const SearchHit& hit);
  std::uint32_t panelWindow() const;
  bool isUserMovingOrResizing() const;
  void scheduleIconRefresh();
  // Pastes what the clipboard holds into the previous window; false when
  // that is not possible now. `fallbackText` is the toast when a scheduled
  // paste is given up.
  bool performAutoPaste(int caretSteps, const std::string& fallbackText);
  bool isOwnWindow(std::uint32_t window) const;
  void showFloatingToast(const std::string& text);

  LauncherController& c_;
  std::unique_ptr<ActionExecutor> executor_;
  std::unique_ptr<IconPipeline> icons_;
  std::unique_ptr<AutoPaster> paster_;
  std::unique_ptr<platform::Timer> idleTrimTimer_;
  std::unique_ptr<platform::Timer> layoutPersistTimer_;
  std::unique_ptr<platform::Timer> iconRefreshTimer_;
  bool panelWasActive_ = false;
  int showCount_ = 0;
  QPointer<QPropertyAnimation> fade_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
